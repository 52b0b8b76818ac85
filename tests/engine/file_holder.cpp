// Holds a file or folder open for a while, as a plugin host holds the plugin it
// loaded or a virus scanner the file it reads (Windows):
//   file_holder <path> <milliseconds> <ready file>
// opens <path> for reading, sharing reading only, makes <ready file> once it is
// held, waits, then lets go. Exit 0, or 2 when <path> could not be opened.
#include <windows.h>

#include <shellapi.h>

#include <string>

int main() {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!args || count != 4) return 3;
  HANDLE held = ::CreateFileW(args[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  HANDLE ready = ::CreateFileW(args[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready != INVALID_HANDLE_VALUE) ::CloseHandle(ready);
  ::Sleep(static_cast<DWORD>(std::stoul(args[2])));
  ::CloseHandle(held);
  return 0;
}
