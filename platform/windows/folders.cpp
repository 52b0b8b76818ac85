#include "folders.hpp"
#include "platform_messages.hpp"

#include <shlobj.h>

#include "error_text.hpp"
#include "files.hpp"
#include "wide.hpp"

namespace tarn::platform {

std::expected<std::filesystem::path, text::Text> local_app_data() {
  PWSTR folder = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder);
  if (FAILED(hr)) {
    ::CoTaskMemFree(folder);
    return std::unexpected(win::last_error_text(static_cast<DWORD>(hr)));
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

// The user's profile is closed to other users already; a folder made inside it
// inherits that. A reparse point (link or junction) is refused all the same.
std::expected<std::filesystem::path, text::Text> private_folder(const std::filesystem::path& path) {
  std::error_code ec;
  make_folders(path, ec);
  if (ec) return std::unexpected(win::narrow(path.native()) + ": " + error_text(ec));
  DWORD attributes = ::GetFileAttributesW(system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(win::narrow(path.native()) + ": " + win::last_error_text());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return std::unexpected(messages::not_private(win::narrow(path.native())));
  return path;
}

std::expected<std::filesystem::path, text::Text> runtime_folder(std::string_view name) {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return std::unexpected(win::last_error_text());
  return private_folder(std::filesystem::path(std::wstring(buffer, n)) / std::string(name));
}

std::filesystem::path fallback_common_vst3_folder() { return L"C:\\Program Files\\Common Files\\VST3"; }

std::optional<std::filesystem::path> user_vst3_folder() { return std::nullopt; }

}  // namespace tarn::platform
