#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "text/text.hpp"

namespace tarn::commands {

// The program's own folder in the per-user local application data: downloads
// and the web view's storage live there. The text says why it cannot be found.
std::expected<std::filesystem::path, text::Text> program_data_folder();

}  // namespace tarn::commands
