#include "open_file.hpp"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>

#include "files.hpp"
#include "held.hpp"
#include "wide.hpp"

namespace tarn::platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  const std::wstring name = system_path(path).native(), how = win::widen(mode);
  std::FILE* f = nullptr;
  // The C runtime keeps the system's own code beside errno: a sharing violation
  // is a holder, which the plain EACCES does not tell from a refusal.
  win::patiently(
      [&]() -> DWORD {
        _doserrno = 0;
        f = ::_wfopen(name.c_str(), how.c_str());
        return f ? 0 : (_doserrno ? static_cast<DWORD>(_doserrno) : ERROR_GEN_FAILURE);
      });
  return f;
}

std::FILE* open_answer_file(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(system_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  bool plain = ::GetFileInformationByHandle(h, &info) &&
               !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
               info.nNumberOfLinks == 1 && ::GetFileType(h) == FILE_TYPE_DISK && ::SetEndOfFile(h);
  int fd = plain ? ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY) : -1;
  if (fd < 0) {
    ::CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = ::_fdopen(fd, "wb");
  if (!f) ::_close(fd);
  return f;
}

}  // namespace tarn::platform
