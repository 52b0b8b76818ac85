/*
 * Runs Deno as a child process and keeps it running, so that callers can ask for the port it
 * listens on. start() launches a supervisor thread and blocks until the first run has reported a
 * port or ended. supervise() calls run_once() in a loop; run_once() forks the child, takes the
 * port from its ready line and copies its other output to stderr until it exits. mutex_ guards the
 * port, the pid and the flags the threads share, and changed_ wakes those waiting for a port or
 * for the stop.
 */
#include "functions_host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace devsvc {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kReady = "tarn-functions ready on ";

// The variables the handlers may read; every other one stays out of reach.
constexpr const char* kAllowedEnv =
    "SUPABASE_URL,SUPABASE_ANON_KEY,SUPABASE_SERVICE_ROLE_KEY,SUPABASE_DB_URL,TARN_DOWNLOAD_EXPIRY,TARN_CORS_LOOPBACK,"
    // postgres.js looks for its settings in PG* and for a user name; none is set in the
    // host's environment.
    "PG*,USER,USERNAME,LOGNAME";

}  // namespace

std::expected<std::unique_ptr<FunctionsHost>, std::string> FunctionsHost::start(Options options) {
  fs::path deno = options.top / "devservice" / "functions" / "node_modules" / ".bin" / "deno";
  if (access(deno.c_str(), X_OK) != 0) return std::unexpected(deno.string() + " is missing: run scripts/setup");
  std::unique_ptr<FunctionsHost> host(new FunctionsHost(std::move(options)));
  host->supervisor_ = std::thread([h = host.get()] { h->supervise(); });
  std::unique_lock lock(host->mutex_);
  host->changed_.wait(lock, [&] { return host->first_done_; });
  // The reason is copied and the lock released before reset(): the destructor takes the same
  // mutex, so holding it here would deadlock.
  if (host->port_ == 0) {
    std::string why = host->failure_;
    lock.unlock();
    host.reset();
    return std::unexpected("the function host did not start: " + why);
  }
  return host;
}

// run_once() tests stopping_ and forks under this same mutex, so either pid_ is already set and
// gets the SIGTERM, or no new child is started. The child's exit ends the supervisor's read loop,
// which lets join() return.
FunctionsHost::~FunctionsHost() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  changed_.notify_all();
  if (supervisor_.joinable()) supervisor_.join();
}

int FunctionsHost::port(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, patience, [this] { return port_ != 0 || stopping_; });
  return port_;
}

int FunctionsHost::port_after(int failed, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  // The supervisor may not have noticed the death yet: with failed = 40001 and port_ still 40001
  // this keeps waiting, and a timeout then gives 0 instead of the dead port.
  changed_.wait_for(lock, patience, [&] { return (port_ != 0 && port_ != failed) || stopping_; });
  return port_ == failed ? 0 : port_;
}

void FunctionsHost::supervise() {
  auto pause = std::chrono::milliseconds(100);
  while (true) {
    auto began = std::chrono::steady_clock::now();
    bool started = run_once();
    std::unique_lock lock(mutex_);
    if (!first_done_) {
      // The service does not start without its functions.
      first_done_ = true;
      changed_.notify_all();
      if (!started) return;
    }
    if (stopping_) return;
    // A host that dies at once is not restarted in a tight loop.
    pause = std::chrono::steady_clock::now() - began > std::chrono::seconds(10) ? std::chrono::milliseconds(100)
                                                                                : std::min(pause * 2, std::chrono::milliseconds(3000));
    std::fprintf(stderr, "tarn-devservice: the function host stopped; starting it again\n");
    changed_.wait_for(lock, pause, [this] { return stopping_; });
    if (stopping_) return;
  }
}

bool FunctionsHost::run_once() {
  const fs::path functions = options_.top / "devservice" / "functions";
  const std::vector<std::string> argv_text = {
      (functions / "node_modules" / ".bin" / "deno").string(), "run", "--quiet", "--no-prompt", "--no-lock",
      "--cached-only", "--config=" + (functions / "deno.json").string(),
      // Loopback only: the service's own APIs and its database.
      "--allow-net=127.0.0.1", std::string("--allow-env=") + kAllowedEnv,
      "--allow-read=" + functions.string() + "," + (options_.top / "supabase" / "functions").string(),
      (functions / "serve.ts").string(), "0"};
  std::vector<std::string> env_text = {"DENO_DIR=" + options_.deno_dir.string(), "NO_COLOR=1",
                                       "DENO_NO_UPDATE_CHECK=1", "PATH=/usr/bin:/bin"};
  if (const char* home = std::getenv("HOME")) env_text.push_back(std::string("HOME=") + home);
  for (const auto& [k, v] : options_.env) env_text.push_back(k + "=" + v);
  // These pointers lead into args and env_text, so neither may change before execve(). They are
  // built ahead of fork() because the child of a threaded process should not allocate memory.
  std::vector<char*> argv, envp;
  std::vector<std::string> args = argv_text;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    failure_ = "no pipe";
    return false;
  }
  pid_t parent = getpid();
  pid_t pid;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(out[0]);
      close(out[1]);
      return false;
    }
    pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      setpgid(0, 0);
      // main() blocks SIGINT and SIGTERM, and a signal mask survives execve(): without this reset
      // the destructor's SIGTERM would stay pending.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGPIPE, SIG_DFL);
      // Ends with the supervising thread, should the service die without stopping it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Had the parent died before prctl() took effect, no death signal would come; the changed
      // parent pid shows it.
      if (getppid() != parent) _exit(1);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    pid_ = pid;
  }
  // While this copy of the write end is open, read() would not report the end of the output after
  // the child's death.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    failure_ = "fork failed";
    return false;
  }

  // Reads the ready line, then passes the host's output on to the service's log.
  bool ready = false;
  std::string line;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        line += buf[i];
        continue;
      }
      if (!ready && line.starts_with(kReady)) {
        int port = std::atoi(line.c_str() + kReady.size());
        std::lock_guard lock(mutex_);
        port_ = port;
        ready = port > 0;
        // Set while the host is still running: supervise() does it only once run_once() has
        // returned, and start() would wait until then.
        if (!first_done_) first_done_ = true;
        changed_.notify_all();
      } else {
        std::fprintf(stderr, "functions: %s\n", line.c_str());
      }
      line.clear();
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::lock_guard lock(mutex_);
  pid_ = -1;
  port_ = 0;
  // A child ended by a signal has no exit status and is reported as -1; 127 is what the child
  // returns when execve() fails.
  if (!ready) failure_ = "Deno exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return ready;
}

}  // namespace devsvc
