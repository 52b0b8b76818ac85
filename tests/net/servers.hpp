#pragma once
// Servers on 127.0.0.1 and a free port, for the life of the object: the recording
// HTTP server every suite uses, and a raw one for what no well-behaved server sends.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.hpp"
#include "test_support.hpp"

namespace tarn::test {

// Answers each connection with the bytes `reply` makes of the request's head, then
// closes it: whatever a server or proxy may send, however wrong.
class RawServer {
 public:
  explicit RawServer(std::function<std::string(const std::string& head)> reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void serve() {
    while (!stopping_) {
      int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      std::string head;
      char c;
      while (!head.ends_with("\r\n\r\n") && ::recv(peer, &c, 1, 0) == 1) head += c;
      {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
      }
      const std::string out = reply_(head);
      for (std::size_t sent = 0; sent < out.size();) {
        auto n = ::send(peer, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(peer, SHUT_RDWR);
      ::close(peer);
    }
  }

  std::function<std::string(const std::string&)> reply_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
};

// The proxy variables libcurl reads, all unset for the scope of the object, so that
// the machine's own settings do not reach the tests.
struct NoProxyEnvironment {
  ScopedEnv a{"http_proxy", std::nullopt}, b{"https_proxy", std::nullopt}, c{"HTTPS_PROXY", std::nullopt},
      d{"all_proxy", std::nullopt}, e{"ALL_PROXY", std::nullopt}, f{"no_proxy", std::nullopt},
      g{"NO_PROXY", std::nullopt};
};

// Bytes that differ at every position, so that a misplaced splice shows.
inline std::string pattern(std::size_t size, unsigned seed = 7) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
  return s;
}

}  // namespace tarn::test
