#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace tarn::commands {

// The program's own folder in the per-user local application data: downloads
// and the web view's storage live there. The text says why it cannot be found.
std::expected<std::filesystem::path, std::string> program_data_folder();

}  // namespace tarn::commands
