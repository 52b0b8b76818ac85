#include "requester_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace tarn::platform {
namespace {

// A process whose real user is root was started by the elevation program (or by
// root itself): pkexec and sudo build its environment afresh and name there the
// user who asked. Any other process answers for its own user.
uid_t requesting_user() {
  const uid_t real = ::getuid();
  if (real != 0) return real;
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    const char* value = std::getenv(name);
    if (!value) continue;
    std::string_view text = value;
    unsigned long uid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty() &&
        uid < std::numeric_limits<uid_t>::max())
      return static_cast<uid_t>(uid);
  }
  return real;
}

}  // namespace

Requester find_requester(unsigned long) { return {{std::to_string(requesting_user())}}; }

std::FILE* open_requester_file(const std::filesystem::path& path, const Requester& requester) {
  // Non-blocking: a fifo planted under the name must not hold the copy forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  int why = 0;
  if (::fstat(fd, &st) != 0) why = errno;
  else if (!S_ISREG(st.st_mode)) why = EINVAL;
  else if (std::ranges::find(requester.users, std::to_string(st.st_uid)) == requester.users.end()) why = EACCES;
  std::FILE* f = why ? nullptr : ::fdopen(fd, "rb");
  if (!f) {
    if (!why) why = errno;
    ::close(fd);
    errno = why;
  }
  return f;
}

}  // namespace tarn::platform
