#pragma once
// Paths as display text: what the front end receives must be valid UTF-8, so bytes
// that do not form UTF-8 become U+FFFD.
#include <filesystem>
#include <string>
#include <string_view>

namespace tarn::install {

std::string lossy_utf8(std::string_view bytes);
std::string display_text(const std::filesystem::path& p);

// Paths equal component by component: redundant or trailing separators do not
// matter, letter case does.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Paths to and from the UTF-8 texts that cross our interfaces (command lines,
// journals, archive names), without loss on either system for valid text. Every
// std::string becomes a path through path_of: on Windows the standard library
// would read it in the ANSI code page.
std::string utf8_of(const std::filesystem::path& p);
std::filesystem::path path_of(std::string_view utf8);

}  // namespace tarn::install
