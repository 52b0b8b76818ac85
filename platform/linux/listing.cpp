#include "listing.hpp"

namespace tarn::platform {
namespace fs = std::filesystem;

namespace {

EntryKind kind_of_type(fs::file_type type) {
  return type == fs::file_type::symlink     ? EntryKind::link
         : type == fs::file_type::directory ? EntryKind::folder
                                            : EntryKind::file;
}

}  // namespace

std::optional<EntryKind> kind_of(const fs::path& path) {
  std::error_code ec;
  auto type = fs::symlink_status(path, ec).type();
  if (type == fs::file_type::not_found || type == fs::file_type::none) return std::nullopt;
  return kind_of_type(type);
}

std::vector<FolderEntry> folder_entries(const fs::path& folder, std::error_code& ec) {
  std::vector<FolderEntry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    entries.push_back({it->path(), kind_of_type(it->symlink_status(type_ec).type())});
  }
  return entries;
}

}  // namespace tarn::platform
