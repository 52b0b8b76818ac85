#pragma once
// Application releases: the product's own installer, run silently.
#include <expected>
#include <filesystem>
#include <string>

#include "text/text.hpp"

namespace tarn::install {

// Verifies the installer's digest, runs it with the silent switches and waits.
// Success on exit status 0; otherwise the declined or the stopped-installer text.
std::expected<void, text::Text> run_installer(const std::filesystem::path& installer, const std::string& sha256,
                                               const std::string& display_name);

}  // namespace tarn::install
