#include "requester_files.hpp"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files.hpp"
#include "parent_process.hpp"
#include "token_user.hpp"
#include "wide.hpp"

namespace tarn::platform {
namespace {

std::string bytes_of(const std::vector<unsigned char>& sid) { return {sid.begin(), sid.end()}; }

bool owned_by(HANDLE file, const Requester& requester) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
    return false;
  bool found = false;
  if (owner && ::IsValidSid(owner)) {
    const std::string owner_bytes(static_cast<const char*>(owner), ::GetLengthSid(owner));
    for (const auto& user : requester.users) found = found || user == owner_bytes;
  }
  ::LocalFree(descriptor);
  return found;
}

}  // namespace

// An administrator's elevated copy keeps the user of the account that asked; a
// prompt answered with another account's password runs as that account, and
// the files are those of the parent's user.
Requester find_requester(unsigned long claimed_process) {
  Requester requester;
  auto me = win::user_of(::GetCurrentProcess());
  if (!me.empty()) requester.users.push_back(bytes_of(me));
  auto asker = win::requesting_user(static_cast<DWORD>(claimed_process));
  if (!asker.empty() && asker != me) requester.users.push_back(bytes_of(asker));
  return requester;
}

std::FILE* open_requester_file(const std::filesystem::path& path, const Requester& requester) {
  HANDLE h = ::CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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
  else if (!owned_by(h, requester))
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
