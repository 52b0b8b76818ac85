#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tarn::install {

// The whole content of a small file (settings, markers, property lists, result
// files); nothing when it is missing or cannot be read.
std::optional<std::string> read_file_text(const std::filesystem::path& file);

}  // namespace tarn::install
