#include "disk.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tarn::platform {
namespace {

void fsync_path(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void flush_entry(const std::filesystem::path& path) {
  fsync_path(path);
  fsync_path(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

void flush_tree(const std::filesystem::path& root) {
  // One call for the whole volume: far cheaper than one fsync per file of a
  // bundle of thousands, and the bundle's files are most of what is pending.
  int fd = ::open(root.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

}  // namespace tarn::platform
