#pragma once
// White space at both ends of texts read from files, the registry and the network.
#include <string_view>

namespace tarn::install {

inline constexpr std::string_view white_space = " \t\r\n\f\v";

inline std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(white_space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(white_space) - first + 1);
}

inline bool is_blank(std::string_view s) { return trim(s).empty(); }

}  // namespace tarn::install
