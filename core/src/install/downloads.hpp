#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace tarn::install {

// <local application data>/com.mervantoaudio.tarn/downloads, created if missing:
// the release files, staging folders and elevated result files live there.
std::expected<std::filesystem::path, std::string> downloads_folder();

}  // namespace tarn::install
