#include "deep_link.hpp"

#include <algorithm>
#include <cctype>

namespace tarn::shell {

std::optional<std::string> url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // Control characters and spaces never belong in a URL.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  std::string lower(scheme);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

std::optional<std::string> deep_link_from(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  if (url_scheme(args[1]) != deep_link_scheme) return std::nullopt;
  return args[1];
}

}  // namespace tarn::shell
