#pragma once
#include <cstddef>
#include <string_view>

namespace tarn::text {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// The strict UTF-8 sequence starting at `at`: its length (1 to 4) with its code
// point in `cp`, or 0 when the bytes there do not start one.
std::size_t decode_at(std::string_view s, std::size_t at, char32_t& cp);

}  // namespace tarn::text
