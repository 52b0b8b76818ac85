#pragma once
// One process at a time changing a folder's plugins: an exclusive lock on a file
// in that folder, which the system releases when the process ends however it
// ends (a crash, a kill, a power cut). Whoever holds it knows that nothing else
// is working there, so whatever an earlier run left half-done is abandoned.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tarn::platform {

// Exclusive: one holder at a time. Shared: any number of holders together, while
// no one holds it exclusively (runs at work side by side in one folder, which a
// sweep holding it exclusively knows to be all gone).
enum class LockKind { exclusive, shared };

class FolderLock {
 public:
  // The lock file in `folder`, made when missing and gone again once no one
  // holds it; never opened
  // through a link. With `wait`, blocks until the lock can be had; without,
  // answers nullopt when another holds it. The system's text when the file
  // cannot be opened (the folder is missing, or this process may not change it).
  static std::expected<std::optional<FolderLock>, std::string> take(const std::filesystem::path& folder, bool wait,
                                                                    LockKind kind = LockKind::exclusive);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  FolderLock(std::filesystem::path file, std::intptr_t handle, LockKind kind)
      : file_(std::move(file)), handle_(handle), kind_(kind) {}
  void release();

  std::filesystem::path file_;
  std::intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows
  LockKind kind_ = LockKind::exclusive;
};

// The lock file's name: hidden, and like none of the other working files, so
// that no sweep of a folder ever takes it for one of them.
inline constexpr const char* folder_lock_name = ".mervanto-tarn.lock";

}  // namespace tarn::platform
