#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "folder_lock.hpp"

#include "text/text.hpp"

namespace tarn::install {

// <data_folder>/downloads, created if missing: the release files, staging
// folders and elevated result files live there.
std::expected<std::filesystem::path, text::Text> downloads_folder(const std::filesystem::path& data_folder);

// Held by a run for as long as it keeps working files (a staging folder, a result
// file) in the downloads folder, in any process: a sweep deletes such files only
// when no run holds it (recovery.hpp). The French text when it cannot be had.
std::expected<platform::FolderLock, text::Text> downloads_in_use(const std::filesystem::path& downloads);

}  // namespace tarn::install
