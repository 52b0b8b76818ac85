#include "process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <thread>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace tarn::platform {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() { if (fd >= 0) ::close(fd); }
};

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Spawns with standard input closed; the other streams are inherited.
std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, posix_spawnattr_t* attr) {
  if (argv.empty()) return std::unexpected(std::string(std::strerror(EINVAL)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Open files and sockets of ours (downloads, connections) are none of the child's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  auto args = c_argv(argv);
  int rc = ::posix_spawnp(&pid, args[0], &actions, attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return pid;
}

}  // namespace

std::optional<ProcessOutput> run_capture(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end{fds[0]}, write_end{fds[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDOUT_FILENO);

  pid_t pid = 0;
  auto args = c_argv(argv);
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  ::close(write_end.fd);
  write_end.fd = -1;

  ProcessOutput out{0, {}};
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
    if (n > 0) { out.standard_output.append(buffer, static_cast<std::size_t>(n)); continue; }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  out.exit_code = wait_for(pid);
  return out;
}

std::expected<int, std::string> run_wait(const std::vector<std::string>& argv) {
  auto pid = spawn(argv, nullptr);
  if (!pid) return std::unexpected(pid.error());
  return wait_status(*pid);
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  // A double fork would hide start failures; instead the intermediate child is
  // the program itself and a reaper thread collects it so no zombie remains.
  auto pid = spawn(argv, nullptr);
  if (!pid) return std::unexpected(pid.error());
  std::thread([p = *pid] { wait_status(p); }).detach();
  return {};
}

std::optional<int> run_elevated(const std::vector<std::string>& launcher, const std::string& program,
                                const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = launcher;
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto status = run_wait(argv);
  if (!status || *status == 126 || *status == 127) return std::nullopt;
  return *status;
}

void set_prompt_owner(void*) {}

std::optional<int> open_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
  // Downloads are written without execute permission; the caller has verified this one.
  std::error_code ec;
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, ec);
  std::vector<std::string> argv{std::filesystem::absolute(program).string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto status = run_wait(argv);
  if (!status) return std::nullopt;
  return *status;
}

std::expected<void, std::string> launch_application(const std::string& path) {
  return spawn_detached({std::filesystem::absolute(path).string()});
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

void end_abruptly() {
  ::raise(SIGKILL);
  std::_Exit(137);
}

std::expected<std::string, std::string> own_executable_path() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return self.string();
}

}  // namespace tarn::platform
