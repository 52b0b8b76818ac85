/*
 * Creates, copies, starts and stops a PostgreSQL cluster by running initdb and postgres as child
 * processes. Each operation first settles which account the server uses; as root, the folders are
 * opened and handed to that account before the child needs them. start launches the server, polls
 * until it answers and returns an object that owns the process, whose destructor stops it. Server
 * and initdb output goes to log files in the cluster folder, and their tails become the error
 * texts.
 */
#include "pg_cluster.hpp"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "crypto.hpp"
#include "files.hpp"

namespace devsvc {
namespace fs = std::filesystem;
namespace {

fs::path bin_dir() {
  const char* dir = std::getenv("TARN_PG_BIN");
  // An empty variable counts as unset.
  return dir && *dir ? fs::path(dir) : fs::path("/usr/lib/postgresql/15/bin");
}

// The account the server runs as: "postgres" when we are root, else ourselves.
struct Account {
  bool switch_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The effective user decides, as that is what PostgreSQL looks at when it refuses root. getpwnam
// returns shared static storage, so the ids are copied out at once.
std::expected<Account, std::string> server_account() {
  if (geteuid() != 0) return Account{false, geteuid(), getegid()};
  struct passwd* pw = getpwnam("postgres");
  if (!pw) return std::unexpected(std::string("no system user postgres: install postgresql-15 (scripts/setup)"));
  return Account{true, pw->pw_uid, pw->pw_gid};
}

// Keeps the last 2000 bytes, where the reason for a failure usually stands. A log that cannot be
// read gives an empty text, so error reports still go out.
std::string log_tail(const fs::path& file) {
  std::string text = read_file(file).value_or("");
  if (text.size() > 2000) text = text.substr(text.size() - 2000);
  return text;
}

// Every folder above `dir` must let the server's account through (a temporary folder of a
// test is 0700 root): the search right for others is added where it is missing.
std::expected<void, std::string> open_path_to(const fs::path& dir) {
  for (fs::path p = fs::absolute(dir).parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st{};
    if (stat(p.c_str(), &st) != 0) return std::unexpected(p.string() + ": cannot read");
    // Adds search rights only, for group and others, and keeps the other bits: 0700 becomes 0711,
    // so the folder can be passed through but not listed.
    if ((st.st_mode & S_IXOTH) == 0 && chmod(p.c_str(), (st.st_mode & 07777) | S_IXGRP | S_IXOTH) != 0)
      return std::unexpected(p.string() + ": cannot let the postgres user through");
    // The parent path of "/" is "/" again, so without this the loop would not end.
    if (p == p.root_path()) break;
  }
  return {};
}

std::expected<void, std::string> chown_tree(const fs::path& dir, const Account& account) {
  if (!account.switch_user) return {};
  std::error_code ec;
  // lchown changes a symbolic link itself and not its target, so files outside the tree keep their
  // owner.
  if (lchown(dir.c_str(), account.uid, account.gid) != 0) return std::unexpected(dir.string() + ": cannot chown");
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (lchown(it->path().c_str(), account.uid, account.gid) != 0)
      return std::unexpected(it->path().string() + ": cannot chown");
  if (ec) return std::unexpected(dir.string() + ": " + ec.message());
  return {};
}

// Starts `argv` as the server's account with its output in `log`; the child gets SIGINT
// (PostgreSQL's fast shutdown) should this thread end without stopping it.
std::expected<pid_t, std::string> spawn_as(const Account& account, const std::vector<std::string>& argv,
                                           const fs::path& log) {
  // Opened before the change of user, so the child can write to a log its account could not open
  // itself. O_CLOEXEC drops this descriptor at exec, while the dup2 copies on stdout and stderr
  // stay open.
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) return std::unexpected(log.string() + ": cannot open");
  std::vector<char*> args;
  // The pointers refer to the strings of argv, which outlive the fork. The array is built before
  // fork because the child of a threaded process should not allocate memory.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(out);
    return std::unexpected(std::string("fork failed"));
  }
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    // Own process group: a terminal's Ctrl-C reaches the service, which stops us in order.
    setpgid(0, 0);
    // A blocked-signal mask survives exec. A thread that blocks SIGINT would otherwise pass that
    // on to the server, which could then miss its shutdown signal.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec as well, so the default is restored.
    signal(SIGPIPE, SIG_DFL);
    if (account.switch_user) {
      // The order matters: once setuid has given up root, the groups can no longer be changed.
      if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) _exit(126);
    }
    // Set after the change of user, which clears it.
    prctl(PR_SET_PDEATHSIG, SIGINT);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent id
    // reveals that.
    if (getppid() != parent) _exit(1);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the parent.
    _exit(127);
  }
  close(out);
  return pid;
}

// Binding to port 0 lets the kernel choose a port, which is read back and released. The result is
// 0 on failure, and nothing reserves the port afterwards.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// Quotes a value for a libpq connection string, where a backslash escapes quotes and backslashes:
// it's becomes 'it\'s'.
std::string quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

// Both files are needed, since create writes the password before initdb runs: a password alone
// does not make a cluster. The error_code overloads turn an unreadable folder into false instead
// of an exception.
bool PgCluster::exists(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "pgdata" / "PG_VERSION", ec) && fs::is_regular_file(dir / "password", ec);
}

std::expected<void, std::string> PgCluster::create(const fs::path& dir) {
  auto account = server_account();
  if (!account) return std::unexpected(account.error());
  std::error_code ec;
  // Creating the socket folder also creates `dir` and any missing parents.
  fs::create_directories(dir / "socket", ec);
  if (ec) return std::unexpected(dir.string() + ": " + ec.message());
  fs::permissions(dir, fs::perms::owner_all, ec);
  fs::permissions(dir / "socket", fs::perms::owner_all, ec);
  {
    std::ofstream pw(dir / "password", std::ios::trunc);
    pw << random_hex(24) << "\n";
    if (!pw) return std::unexpected((dir / "password").string() + ": cannot write");
  }
  fs::permissions(dir / "password", fs::perms::owner_read | fs::perms::owner_write, ec);
  if (account->switch_user) {
    // This has to come before initdb, which runs as the other account and must reach the folder,
    // read the password file and create pgdata.
    if (auto r = open_path_to(dir); !r) return r;
    if (auto r = chown_tree(dir, *account); !r) return r;
  }
  // Trust on the socket, which only the cluster's owner can reach; a password over TCP.
  auto pid = spawn_as(*account,
                      {(bin_dir() / "initdb").string(), "-D", (dir / "pgdata").string(), "-U", "postgres",
                       "--auth-local=trust", "--auth-host=scram-sha-256", "--pwfile=" + (dir / "password").string(),
                       "-E", "UTF8", "--no-locale", "--no-sync", "--no-instructions"},
                      dir / "initdb.log");
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  waitpid(*pid, &status, 0);
  // Also catches a child that never became initdb: spawn_as exits with 126 when the change of user
  // fails and 127 when the program cannot be run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected("initdb failed in " + dir.string() + ":\n" + log_tail(dir / "initdb.log"));
  return {};
}

std::expected<std::unique_ptr<PgCluster>, std::string> PgCluster::start(const fs::path& dir, bool tcp) {
  auto account = server_account();
  if (!account) return std::unexpected(account.error());
  if (!exists(dir)) return std::unexpected("no cluster in " + dir.string());
  if (account->switch_user)
    if (auto r = open_path_to(dir); !r) return std::unexpected(r.error());
  // A unix socket's path has room for about a hundred bytes: a deep data folder (a test's,
  // named after the test) gets its socket in a short private folder of its own instead.
  fs::path socket = fs::absolute(dir / "socket");
  bool own_socket_dir = false;
  // The server appends a name such as "/.s.PGSQL.54321", 15 bytes, so a folder of 90 gives 105,
  // within the 107 that Linux allows.
  if (socket.string().size() > 90) {
    // mkdtemp writes the chosen name into this array, so it cannot be a string constant. It
    // creates the folder with mode 0700.
    char name[] = "/tmp/tarn-pg-XXXXXX";
    if (!mkdtemp(name)) return std::unexpected(std::string("cannot make a folder for the cluster's socket in /tmp"));
    socket = name;
    own_socket_dir = true;
    if (account->switch_user && chown(name, account->uid, account->gid) != 0) {
      fs::remove(socket);
      return std::unexpected(socket.string() + ": cannot chown");
    }
  }
  auto drop_socket_dir = [&] {
    std::error_code ec;
    if (own_socket_dir) fs::remove_all(socket, ec);
  };
  std::string password = read_file(dir / "password").value_or("");
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();

  std::string last_failure;
  // A free port may be taken between our look and the server's bind: a few tries.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The constructor is private, which rules out make_unique. From here on, leaving the loop body
    // by any path but success runs the destructor, which stops a server still running.
    std::unique_ptr<PgCluster> cluster(new PgCluster());
    cluster->dir_ = fs::absolute(dir);
    cluster->socket_dir_ = socket;
    cluster->password_ = password;
    // Without TCP the number only becomes part of the socket's file name, so a fixed one will do.
    cluster->port_ = tcp ? free_port() : 5432;
    if (cluster->port_ == 0) return std::unexpected(std::string("no free port on 127.0.0.1"));
    auto pid = spawn_as(*account,
                        {(bin_dir() / "postgres").string(), "-D", (cluster->dir_ / "pgdata").string(),
                         "-p", std::to_string(cluster->port_),
                         "-c", std::string("listen_addresses=") + (tcp ? "127.0.0.1" : ""),
                         "-c", "unix_socket_directories=" + socket.string(),
                         // A development and test cluster: speed over surviving a power cut.
                         "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off",
                         "-c", "max_connections=60", "-c", "logging_collector=off"},
                        cluster->dir_ / "postgres.log");
    if (!pid) return std::unexpected(pid.error());
    cluster->pid_ = *pid;
    std::string conninfo = cluster->conninfo();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
      // PQping only asks whether the server accepts connections; it needs no valid login.
      if (PQping(conninfo.c_str()) == PQPING_OK) {
        // The cluster takes over the temporary folder only on success. Set earlier, the destructor
        // of a failed attempt would delete the folder the next attempt uses.
        cluster->own_socket_dir_ = own_socket_dir;
        return cluster;
      }
      int status = 0;
      // WNOHANG returns at once while the server runs, so an early exit is noticed within about 20
      // ms instead of after the full minute.
      if (waitpid(cluster->pid_, &status, WNOHANG) == cluster->pid_) {
        exited = true;
        // The process is already reaped, and its number may be reused; -1 keeps stop from
        // signalling a stranger.
        cluster->pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    last_failure = log_tail(cluster->dir_ / "postgres.log");
    if (!exited) {
      drop_socket_dir();
      return std::unexpected("PostgreSQL did not start in " + dir.string() + ":\n" + last_failure);
    }
    // Only a taken port is worth another try with a new one. Other failures, such as damaged data,
    // would repeat, so they end the loop.
    if (last_failure.find("could not bind") == std::string::npos &&
        last_failure.find("could not create any TCP/IP sockets") == std::string::npos)
      break;
  }
  drop_socket_dir();
  return std::unexpected("PostgreSQL stopped at start in " + dir.string() + ":\n" + last_failure);
}

std::expected<void, std::string> PgCluster::copy(const fs::path& from, const fs::path& to) {
  auto account = server_account();
  if (!account) return std::unexpected(account.error());
  std::error_code ec;
  // Without an overwrite option, a file that already exists in the target makes the copy fail.
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (ec) return std::unexpected("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
  // Logs and the lock of the running template stay behind.
  for (const char* left : {"postgres.log", "initdb.log", "pgdata/postmaster.pid", "pgdata/postmaster.opts"})
    fs::remove(to / left, ec);
  fs::permissions(to, fs::perms::owner_all, ec);
  if (account->switch_user) {
    if (auto r = open_path_to(to); !r) return r;
    // Copied files belong to whoever copies them, here root, so they are handed to the server's
    // account.
    if (auto r = chown_tree(to, *account); !r) return r;
  }
  return {};
}

std::expected<void, std::string> PgCluster::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop.
  if (pid_ <= 0) return {};
  kill(pid_, SIGINT);
  int status = 0;
  for (int i = 0; i < 1500; ++i) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    // A negative result means there is no such child left to wait for, which also counts as
    // stopped.
    if (done == pid_ || done < 0) {
      pid_ = -1;
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Fifteen seconds of a fast shutdown: the immediate one.
  kill(pid_, SIGQUIT);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // The server is down at this point too; the error only tells that the fast shutdown was not
  // enough.
  return std::unexpected("PostgreSQL needed an immediate shutdown in " + dir_.string());
}

PgCluster::~PgCluster() {
  (void)stop();
  std::error_code ec;
  // Comes after stop, because the running server keeps its socket in this folder.
  if (own_socket_dir_) fs::remove_all(socket_dir_, ec);
}

std::string PgCluster::conninfo() const {
  // The fixed time zone and date style make times come back as the same text whatever the server's
  // own settings are.
  return "host=" + quoted(socket_dir_.string()) + " port=" + std::to_string(port_) +
         " user=postgres dbname=postgres connect_timeout=10 options='-c TimeZone=UTC -c DateStyle=ISO'";
}

std::string PgCluster::url() const {
  // The password goes in without URL escaping, so the file must hold plain characters, as the
  // random_hex text from create does. The address answers only if the cluster was started with
  // `tcp`.
  return "postgresql://postgres:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

}  // namespace devsvc
