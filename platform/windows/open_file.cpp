#include "open_file.hpp"

#include <fcntl.h>
#include <io.h>

#include "wide.hpp"

namespace tarn::platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return ::_wfopen(path.c_str(), win::widen(mode).c_str());
}

std::FILE* open_answer_file(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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
