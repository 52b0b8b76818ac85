#pragma once
// Walking folders. With MinGW, std::filesystem lists a folder through the C
// runtime's opendir, which copies the folder's full path into a MAX_PATH buffer:
// beyond 260 characters it silently lists the current folder instead, and
// remove_all then never ends. A user may choose a plugin folder that deep, so
// every walk of one goes through these.
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace tarn::platform {

enum class EntryKind { file, folder, link };

struct FolderEntry {
  std::filesystem::path path;  // the folder joined with the entry's name
  EntryKind kind;              // of the entry itself: a link is never followed
};

// The kind of `path` itself, a link never followed (on Windows a junction is a
// link too, which the C++ library of that build does not tell); nullopt when
// nothing stands there.
std::optional<EntryKind> kind_of(const std::filesystem::path& path);

// What `folder` holds, "." and ".." left out, in no particular order; ec says why
// it could not be read.
std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder, std::error_code& ec);

// Everything below `root` (not `root` itself), each folder before what it holds;
// links are reported, never entered, and a `root` that is a link holds nothing.
// Folders that cannot be read are skipped.
std::vector<FolderEntry> tree_entries(const std::filesystem::path& root);

// Deletes `path` and, when it is a folder (not a link to one), everything in it.
// Best effort: what cannot be deleted stays, and the last failure is in ec.
void remove_tree(const std::filesystem::path& path, std::error_code& ec);

}  // namespace tarn::platform
