#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace tarn::install {

// <data_folder>/downloads, created if missing: the release files, staging
// folders and elevated result files live there.
std::expected<std::filesystem::path, std::string> downloads_folder(const std::filesystem::path& data_folder);

}  // namespace tarn::install
