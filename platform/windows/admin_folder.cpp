#include "admin_folder.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>

#include "files.hpp"
#include "listing.hpp"
#include "wide.hpp"

namespace tarn::platform {

std::expected<void, std::string> AdminFolder::random_bytes(std::span<unsigned char> out) {
  NTSTATUS status =
      ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) {
    char text[96];
    std::snprintf(text, sizeof text, "The system's random number generator failed (0x%08lx).",
                  static_cast<unsigned long>(status));
    return std::unexpected(std::string(text));
  }
  return {};
}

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
    auto fresh = fresh_name("mervanto-tarn-");
    if (!fresh) {
      ::LocalFree(descriptor);
      return std::unexpected(fresh.error());
    }
    auto path = base / win::widen(*fresh);
    if (::CreateDirectoryW(system_path(path).c_str(), &attributes)) {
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
