#include "requester_files.hpp"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "token_user.hpp"
#include "wide.hpp"

namespace tarn::platform {
namespace {

// The user this process runs as: an administrator's elevated copy keeps the
// user of the account that asked; a prompt answered with another account's
// password runs as that account, whose files these are not.
bool owned_by_this_user(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
    return false;
  auto me = win::user_of(::GetCurrentProcess());
  bool same = owner && !me.empty() && ::EqualSid(owner, me.data());
  ::LocalFree(descriptor);
  return same;
}

}  // namespace

std::FILE* open_requester_file(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  int why = 0;
  if (!::GetFileInformationByHandle(h, &info) || ::GetFileType(h) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    why = EINVAL;
  else if (!owned_by_this_user(h))
    why = EACCES;
  int fd = why ? -1 : ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    errno = why ? why : EBADF;
    return nullptr;
  }
  std::FILE* f = ::_fdopen(fd, "rb");
  if (!f) ::_close(fd);
  return f;
}

}  // namespace tarn::platform
