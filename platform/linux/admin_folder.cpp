#include "admin_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "listing.hpp"

namespace tarn::platform {
namespace {

constexpr const char* base_path = "/var/lib/com.mervantoaudio.tarn";
constexpr std::string_view work_prefix = "work-";

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

std::unexpected<std::string> failure(int error_number) { return std::unexpected(std::string(std::strerror(error_number))); }

// Only root can make a folder in /var/lib; one found there is still checked to
// be root's own folder, not a link, and closed to everyone else.
std::expected<int, std::string> open_base() {
  if (::mkdir(base_path, 0700) != 0 && errno != EEXIST) return failure(errno);
  Fd base{::open(base_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (base.fd < 0) return failure(errno);
  struct stat st{};
  if (::fstat(base.fd, &st) != 0) return failure(errno);
  if (st.st_uid != 0 || ::geteuid() != 0) return failure(EPERM);
  if ((st.st_mode & 07777) != 0700 && ::fchmod(base.fd, 0700) != 0) return failure(errno);
  return base.release();
}

// Each folder in use is locked by its elevated copy, which the system lets go
// when that copy ends however it ends: a folder whose lock is free is left over.
// The caller holds the base's lock, so none is between being made and locked.
void sweep_left_over(int base) {
  Fd listing{::dup(base)};
  if (listing.fd < 0) return;
  DIR* dir = ::fdopendir(listing.fd);
  if (!dir) return;
  listing.release();
  std::vector<std::string> abandoned;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(work_prefix)) continue;
    Fd work{::openat(base, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (work.fd >= 0 && ::flock(work.fd, LOCK_EX | LOCK_NB) == 0) abandoned.emplace_back(name);
  }
  ::closedir(dir);
  for (const auto& name : abandoned) {
    std::error_code ec;
    remove_tree(std::filesystem::path(base_path) / name, ec);
  }
}

}  // namespace

std::expected<void, std::string> AdminFolder::random_bytes(std::span<unsigned char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) return failure(errno);
  }
  return {};
}

std::expected<AdminFolder, std::string> AdminFolder::make() {
  auto opened = open_base();
  if (!opened) return std::unexpected(opened.error());
  Fd base{*opened};
  while (::flock(base.fd, LOCK_EX) != 0)
    if (errno != EINTR) return failure(errno);
  sweep_left_over(base.fd);
  for (;;) {
    auto fresh = fresh_name(work_prefix);
    if (!fresh) return std::unexpected(fresh.error());
    const std::string& name = *fresh;
    if (::mkdirat(base.fd, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return failure(errno);
    }
    Fd work{::openat(base.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (work.fd < 0 || ::flock(work.fd, LOCK_EX) != 0) {
      int saved = errno;
      ::unlinkat(base.fd, name.c_str(), AT_REMOVEDIR);
      return failure(saved);
    }
    return AdminFolder(std::filesystem::path(base_path) / name, work.release());
  }
}

void AdminFolder::release() {
  if (handle_ < 0) return;
  std::error_code ec;
  remove_tree(path_, ec);
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace tarn::platform
