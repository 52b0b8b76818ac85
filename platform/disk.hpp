#pragma once
// Making a placement survive a power cut: what was written and renamed must be
// on the disk before the next step counts on it.
#include <filesystem>

namespace tarn::platform {

// Writes the file's (or folder's) content and its entry in its parent folder to
// the disk, and waits. Best effort: failures are ignored.
void flush_entry(const std::filesystem::path& path);

// Writes every file of the tree to the disk, and waits. Best effort.
void flush_tree(const std::filesystem::path& root);

}  // namespace tarn::platform
