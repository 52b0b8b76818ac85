#include "folder_lock.hpp"

#include "wide.hpp"

namespace tarn::platform {
namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

std::expected<std::optional<FolderLock>, std::string> FolderLock::take(const std::filesystem::path& folder, bool wait,
                                                                       LockKind kind) {
  const auto file = folder / folder_lock_name;
  // Every holder opens the file to be deleted on close, sharing deletion: the
  // system deletes it when the last handle goes, so no one ever locks a file
  // that is no longer under the name. DELETE access also keeps a user out of a
  // lock file of the administrator in a folder only administrators may change.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(win::last_error_text());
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
}

}  // namespace tarn::platform
