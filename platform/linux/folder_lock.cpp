#include "folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn::platform {

std::expected<std::optional<FolderLock>, std::string> FolderLock::take(const std::filesystem::path& folder, bool wait,
                                                                       LockKind kind) {
  const auto file = folder / folder_lock_name;
  for (;;) {
    // Read-write, so that a lock file of the administrator in a folder this
    // process may not change is refused rather than waited on.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    int rc;
    const int operation = kind == LockKind::shared ? LOCK_SH : LOCK_EX;
    while ((rc = ::flock(fd, operation | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      int saved = errno;
      ::close(fd);
      if (saved == EWOULDBLOCK) return std::nullopt;
      return std::unexpected(std::string(std::strerror(saved)));
    }
    // The holder before us deletes the file as it lets go: a lock on that
    // deleted file orders nothing, so start again on the one the name holds now.
    struct stat held{}, named{};
    if (::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return FolderLock(file, fd, kind);
    ::close(fd);
  }
}

void FolderLock::release() {
  if (handle_ < 0) return;
  // Deleted while still held, so that no one can lock this file after us. A
  // shared holder deletes it only when it can have it alone, so the last to go
  // does (the others waiting start again on a new file, as above).
  const int fd = static_cast<int>(handle_);
  if (kind_ == LockKind::exclusive || ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(file_.c_str());
  ::close(fd);
  handle_ = -1;
}

}  // namespace tarn::platform
