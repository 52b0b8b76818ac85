#pragma once
// The service's own PostgreSQL cluster, a child process it starts and stops: its own
// folder, 127.0.0.1 on a free port, its socket inside the folder, never a system cluster.
// Run as root, the server and initdb run as the system user "postgres" (PostgreSQL refuses
// root); as anyone else, as that user.
//
// A cluster folder holds `pgdata/` (the data), `socket/` (unless its path is too long for a
// socket: then a private folder in /tmp), `password` (of the role postgres,
// which the server functions connect with over TCP) and `postgres.log`.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace devsvc {

class PgCluster {
 public:
  // Makes an empty cluster in `dir` (which must not exist yet).
  static std::expected<void, std::string> create(const std::filesystem::path& dir);
  // Starts the cluster of `dir`; `tcp` false listens on its socket only.
  static std::expected<std::unique_ptr<PgCluster>, std::string> start(const std::filesystem::path& dir, bool tcp = true);
  // Copies a stopped cluster folder (a template) to `to`, owned as `create` would make it.
  static std::expected<void, std::string> copy(const std::filesystem::path& from, const std::filesystem::path& to);
  static bool exists(const std::filesystem::path& dir);

  ~PgCluster();  // a fast shutdown, waited for
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;
  std::expected<void, std::string> stop();

  int port() const { return port_; }
  // For the service itself: the socket, no password.
  std::string conninfo() const;
  // For the server functions and the release desk: TCP with the password.
  std::string url() const;

 private:
  PgCluster() = default;
  std::filesystem::path dir_;
  std::filesystem::path socket_dir_;  // dir_/socket, or a short folder of ours in /tmp
  bool own_socket_dir_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string password_;
};

}  // namespace devsvc
