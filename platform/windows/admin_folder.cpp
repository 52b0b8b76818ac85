#include "admin_folder.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>

#include "listing.hpp"
#include "wide.hpp"

namespace tarn::platform {
namespace {

std::wstring random_name() {
  unsigned char bytes[16] = {};
  ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  static constexpr wchar_t digits[] = L"0123456789abcdef";
  std::wstring name = L"mervanto-tarn-";
  for (unsigned char b : bytes) {
    name += digits[b >> 4];
    name += digits[b & 15];
  }
  return name;
}

}  // namespace

std::expected<AdminFolder, std::string> AdminFolder::make() {
  PWSTR found = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &found))) {
    if (found) ::CoTaskMemFree(found);
    return std::unexpected(win::last_error_text(ERROR_PATH_NOT_FOUND));
  }
  std::filesystem::path base(found);
  ::CoTaskMemFree(found);
  // Users may make folders in the program-data folder and would own them: this
  // one is made with its own protected list, inheriting nothing, under a name no
  // one can have made before (making fails when anything stands there, a
  // junction included).
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
    return std::unexpected(win::last_error_text());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  for (;;) {
    auto path = base / random_name();
    if (::CreateDirectoryW(path.c_str(), &attributes)) {
      ::LocalFree(descriptor);
      return AdminFolder(path, 0);
    }
    DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      ::LocalFree(descriptor);
      return std::unexpected(win::last_error_text(error));
    }
  }
}

void AdminFolder::release() {
  if (handle_ < 0) return;
  std::error_code ec;
  remove_tree(path_, ec);
  handle_ = -1;
}

}  // namespace tarn::platform
