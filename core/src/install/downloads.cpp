#include "downloads.hpp"

#include "folders.hpp"
#include "path_text.hpp"

namespace tarn::install {

std::expected<std::filesystem::path, std::string> downloads_folder() {
  auto base = platform::local_app_data();
  if (!base) return std::unexpected(base.error());
  auto folder = *base / "com.mervantoaudio.tarn" / "downloads";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(error_text(ec));
  return folder;
}

}  // namespace tarn::install
