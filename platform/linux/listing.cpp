#include "listing.hpp"

namespace tarn::platform {
namespace fs = std::filesystem;

std::vector<FolderEntry> folder_entries(const fs::path& folder, std::error_code& ec) {
  std::vector<FolderEntry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    auto type = it->symlink_status(type_ec).type();
    EntryKind kind = type == fs::file_type::symlink     ? EntryKind::link
                     : type == fs::file_type::directory ? EntryKind::folder
                                                        : EntryKind::file;
    entries.push_back({it->path(), kind});
  }
  return entries;
}

}  // namespace tarn::platform
