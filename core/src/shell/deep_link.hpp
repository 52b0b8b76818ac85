#pragma once
// Deep links of the program's URL scheme "mervantotarn".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::shell {

inline constexpr std::string_view deep_link_scheme = "mervantotarn";

// The link carried by an argument list (program path first): only when exactly one
// argument follows the program path and it is a URL of the program's scheme.
std::optional<std::string> deep_link_from(const std::vector<std::string>& args);

// The scheme of an absolute URL, lower-cased, or nullopt when the text is not one.
std::optional<std::string> url_scheme(std::string_view url);

}  // namespace tarn::shell
