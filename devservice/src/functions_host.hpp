#pragma once
// The local host of the project's server functions: Deno from the pinned npm package
// (devservice/functions), running devservice/functions/serve.ts with the same handlers the
// hosted platform runs. No network but loopback, no module fetched at run time, only the
// platform's variables in its environment. Started with the service, restarted when it dies.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace devsvc {

class FunctionsHost {
 public:
  struct Options {
    std::filesystem::path top;  // the repository: devservice/functions and supabase/functions
    std::map<std::string, std::string> env;  // SUPABASE_URL, SUPABASE_DB_URL, …
    std::filesystem::path deno_dir;  // Deno's cache of compiled modules
  };
  static std::expected<std::unique_ptr<FunctionsHost>, std::string> start(Options options);
  ~FunctionsHost();
  FunctionsHost(const FunctionsHost&) = delete;
  FunctionsHost& operator=(const FunctionsHost&) = delete;

  // The port the host listens on, waiting up to `patience` while it (re)starts; 0 if not up.
  int port(std::chrono::milliseconds patience);
  // After `failed` refused a connection: the port of the host started in its place.
  int port_after(int failed, std::chrono::milliseconds patience);

 private:
  explicit FunctionsHost(Options options) : options_(std::move(options)) {}
  void supervise();
  bool run_once();  // one life of the host; false when it could not even start

  Options options_;
  std::thread supervisor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string failure_;  // why the first start failed
  bool first_done_ = false;
};

}  // namespace devsvc
