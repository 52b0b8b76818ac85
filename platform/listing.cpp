#include "listing.hpp"

#include "files.hpp"

namespace tarn::platform {
namespace fs = std::filesystem;

namespace {

// Everything below `root`, which the caller knows to be a folder.
std::vector<FolderEntry> entries_below(const fs::path& root) {
  std::vector<FolderEntry> all;
  // An explicit stack: an archive may nest folders far deeper than the call stack.
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    fs::path folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    for (auto& e : folder_entries(folder, ec)) {
      if (e.kind == EntryKind::folder) pending.push_back(e.path);
      all.push_back(std::move(e));
    }
  }
  return all;
}

}  // namespace

std::vector<FolderEntry> tree_entries(const fs::path& root) {
  // Below a link is someone else's folder: a bundle linked into the plugin
  // folder is removed as a link, and what it points at stays.
  if (kind_of(root) != EntryKind::folder) return {};
  return entries_below(root);
}

void remove_tree(const fs::path& path, std::error_code& ec) {
  ec.clear();
  auto kind = kind_of(path);
  if (!kind) return;
  if (*kind == EntryKind::folder) {
    auto below = entries_below(path);
    // Deepest first: a folder is empty by the time its turn comes.
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
      std::error_code one;
      remove_entry(it->path, one);
      if (one) ec = one;
    }
  }
  std::error_code one;
  remove_entry(path, one);
  if (one) ec = one;
}

}  // namespace tarn::platform
