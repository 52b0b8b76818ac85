#include "disk.hpp"

#include "files.hpp"
#include "listing.hpp"
#include "wide.hpp"

namespace tarn::platform {
namespace {

void flush_one(const std::filesystem::path& p) {
  // Folders open only with backup semantics; flushing one commits its entries.
  win::Handle file{::CreateFileW(system_path(p).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr)};
  if (file.h != INVALID_HANDLE_VALUE) ::FlushFileBuffers(file.h);
}

}  // namespace

void flush_entry(const std::filesystem::path& path) {
  flush_one(path);
  if (path.has_parent_path()) flush_one(path.parent_path());
}

void flush_tree(const std::filesystem::path& root) {
  for (const auto& e : tree_entries(root))
    if (e.kind == EntryKind::file) flush_one(e.path);
  flush_one(root);
}

}  // namespace tarn::platform
