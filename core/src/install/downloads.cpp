#include "downloads.hpp"

#include "error_text.hpp"
#include "files.hpp"
#include "messages.hpp"
#include "path_text.hpp"

namespace tarn::install {

std::expected<std::filesystem::path, text::Text> downloads_folder(const std::filesystem::path& data_folder) {
  // Without it the folder would be made relative to wherever the process started.
  if (data_folder.empty()) return std::unexpected(messages::no_data_folder);
  auto folder = data_folder / "downloads";
  std::error_code ec;
  platform::make_folders(folder, ec);
  if (ec) return std::unexpected(platform::error_text(ec));
  return folder;
}

std::expected<platform::FolderLock, text::Text> downloads_in_use(const std::filesystem::path& downloads) {
  std::error_code ec;
  platform::make_folders(downloads, ec);
  if (ec) return std::unexpected(messages::cannot_use_downloads(platform::error_text(ec)));
  // Waits only while a sweep holds it alone, which is short.
  auto lock = platform::FolderLock::take(downloads, true, platform::LockKind::shared);
  if (!lock) return std::unexpected(messages::cannot_use_downloads(lock.error()));
  return std::move(**lock);
}

}  // namespace tarn::install
