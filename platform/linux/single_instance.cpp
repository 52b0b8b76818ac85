// Linux single instance: flock on a lock file + a Unix-domain socket, both in the
// user's runtime folder. Only a peer of the same user is listened to.
#include "single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

#include "folders.hpp"
#include "forwarded_start.hpp"

namespace tarn::platform {
namespace {

namespace fs = std::filesystem;

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept { std::swap(fd, o.fd); return *this; }
  ~Fd() { if (fd >= 0) ::close(fd); }
};

bool fill_address(sockaddr_un& addr, const fs::path& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const auto& s = path.native();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string read_line(int fd, std::size_t limit) {
  std::string line;
  char c;
  while (line.size() < limit) {
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

void set_timeout(int fd, std::chrono::milliseconds ms) {
  timeval tv{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

class LinuxInstanceGuard final : public InstanceGuard {
 public:
  LinuxInstanceGuard(Fd lock, Fd listener, fs::path socket_path)
      : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}

  ~LinuxInstanceGuard() override {
    ::shutdown(listener_.fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::unlink(socket_path_.c_str());
  }

  void listen(std::function<void(ForwardedStart)> receive) override {
    thread_ = std::thread([this, receive = std::move(receive)] {
      for (;;) {
        Fd peer(::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;  // the listener was shut down
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(peer.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) continue;
        set_timeout(peer.fd, std::chrono::milliseconds(10'000));
        auto start = decode_forwarded_start(read_line(peer.fd, 1 << 20));
        if (!start) continue;
        receive(std::move(*start));
        write_all(peer.fd, "ok\n");
      }
    });
  }

 private:
  Fd lock_;
  Fd listener_;
  fs::path socket_path_;
  std::thread thread_;
};

Forwarded forward(const fs::path& socket_path, const ForwardedStart& self) {
  sockaddr_un addr;
  if (!fill_address(addr, socket_path)) return Forwarded::target_not_found;
  // The running instance may still be starting: look for it for up to 1000 ms.
  for (int attempt = 0; attempt < 40; ++attempt) {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd >= 0 && ::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      set_timeout(s.fd, std::chrono::milliseconds(10'000));
      if (write_all(s.fd, encode_forwarded_start(self))) read_line(s.fd, 16);
      return Forwarded::delivered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::cerr << "single_instance detected an existing instance mutex, but the target window was not found within 1000ms\n";
  return Forwarded::target_not_found;
}

}  // namespace

std::expected<InstanceClaim, std::string> claim_single_instance(const std::string& name, const ForwardedStart& self) {
  auto folder = runtime_folder(name);
  if (!folder) return std::unexpected(folder.error().fr);
  const fs::path lock_path = *folder / (name + ".lock");
  const fs::path socket_path = *folder / (name + ".sock");

  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.fd < 0) return std::unexpected(lock_path.string() + ": " + std::strerror(errno));
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(lock_path.string() + ": " + std::strerror(errno));
    return InstanceClaim{forward(socket_path, self)};
  }

  // We hold the lock: any socket file left there belongs to a process that has ended.
  ::unlink(socket_path.c_str());
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr;
  if (listener.fd < 0 || !fill_address(addr, socket_path) ||
      ::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener.fd, 8) != 0)
    return std::unexpected(socket_path.string() + ": " + std::strerror(errno));
  return InstanceClaim{std::make_unique<LinuxInstanceGuard>(std::move(lock), std::move(listener), socket_path)};
}

}  // namespace tarn::platform
