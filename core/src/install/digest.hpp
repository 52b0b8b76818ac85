#pragma once
// SHA-256 of downloaded files.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace tarn::install {

// 64 lower-case hexadecimal digits, or the system's text when the file cannot be read.
std::expected<std::string, text::Text> file_sha256(const std::filesystem::path& file);

// Success when the file's digest equals `expected` (trimmed, any letter case);
// otherwise the digest-mismatch text or the system's text.
std::expected<void, text::Text> verify_digest(const std::filesystem::path& file, std::string_view expected);

}  // namespace tarn::install
