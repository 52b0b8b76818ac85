#include "folder_lock.hpp"

#include "files.hpp"
#include "wide.hpp"

namespace tarn::platform {
namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

std::expected<std::optional<FolderLock>, std::string> FolderLock::take(const std::filesystem::path& folder, bool wait,
                                                                       LockKind kind) {
  const auto file = folder / folder_lock_name;
  const std::wstring name = system_path(file).native();
  // DELETE access keeps a user out of a lock file of the administrator in a
  // folder only administrators may change. Not deleted on close: once any one
  // handle opened that way is closed, the file takes no new handle at all until
  // every other holder has gone, so a third run would fail where it should wait.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (;;) {
    h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    DWORD error = ::GetLastError();
    // The last holder is taking the file away (release, below): for a moment only.
    if (error != ERROR_SHARING_VIOLATION) return std::unexpected(win::last_error_text(error));
    ::Sleep(1);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::CloseHandle(h);
    return std::unexpected(win::last_error_text(ERROR_CANT_ACCESS_FILE));
  }
  OVERLAPPED at{};
  DWORD flags = (kind == LockKind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(h, flags, 0, 1, 0, &at)) {
    DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::nullopt;
    return std::unexpected(win::last_error_text(error));
  }
  return FolderLock(file, reinterpret_cast<std::intptr_t>(h), kind);
}

void FolderLock::release() {
  if (handle_ == -1) return;
  ::CloseHandle(as_handle(handle_));  // the lock goes with the handle
  handle_ = -1;
  // The last holder takes the file away: opened sharing nothing, it can be had
  // only when no one else has it open (a holder, or a run waiting for it), and
  // while it is, no one can open it, so the file is gone the moment it closes
  // and the next run makes a new one.
  HANDLE last = ::CreateFileW(system_path(file_).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (last != INVALID_HANDLE_VALUE) ::CloseHandle(last);
}

}  // namespace tarn::platform
