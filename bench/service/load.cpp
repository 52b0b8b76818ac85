// Starts tarn-devservice on a free loopback port with a fresh data folder, then runs many
// concurrent clients for a bounded time: each signs in with a password (a slow hash on the
// service side) and then asks for the catalogue a number of times before signing in again.
// Prints requests per second and latency percentiles per kind of request, and how long a
// service takes from its start to its first answer on a fresh data folder.
//
// `--service BIN` (repeatable) measures other builds of the service in the same run, one
// after the other, for a comparison on the same machine at the same time.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int clients = 32;
  int seconds = 10;
  int catalogue_per_sign_in = 9;
  int starts = 5;
  std::vector<std::string> services;
};

struct Samples {
  std::mutex mutex;
  std::vector<double> sign_in_ms, catalogue_ms;
  std::atomic<long> failures{0};
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// A child process that is stopped and reaped when this goes out of scope.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// A temporary folder removed when this goes out of scope.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

int run(const std::vector<std::string>& args, pid_t* keep = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  if (keep) {
    *keep = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void client_loop(const nlohmann::json& info, const Options& options, Clock::time_point stop, Samples& samples) {
  std::string url = info["url"];
  httplib::Client http(url);
  http.set_keep_alive(true);
  http.set_tcp_nodelay(true);
  http.set_read_timeout(30, 0);
  httplib::Headers key = {{"apikey", info["anon_key"].get<std::string>()}};
  nlohmann::json credentials = {{"email", info["demo_email"]}, {"password", info["demo_password"]},
                                {"gotrue_meta_security", nlohmann::json::object()}};
  std::vector<double> sign_in, catalogue;
  long failures = 0;
  auto ms_since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
  while (Clock::now() < stop) {
    auto t0 = Clock::now();
    auto res = http.Post("/auth/v1/token?grant_type=password", key, credentials.dump(), "application/json");
    if (!res || res->status != 200) {
      if (++failures <= 3)
        std::fprintf(stderr, "sign-in failed: %s\n", res ? std::to_string(res->status).c_str() : httplib::to_string(res.error()).c_str());
      continue;
    }
    sign_in.push_back(ms_since(t0));
    std::string token = nlohmann::json::parse(res->body)["access_token"];
    httplib::Headers auth = key;
    auth.emplace("Authorization", "Bearer " + token);
    for (int i = 0; i < options.catalogue_per_sign_in && Clock::now() < stop; ++i) {
      auto t1 = Clock::now();
      auto cat = http.Post("/functions/v1/tarn-catalog", auth, R"({"platform":"windows","apps":true})", "application/json");
      if (!cat || cat->status != 200) {
        if (++failures <= 3)
          std::fprintf(stderr, "catalogue failed: %s\n", cat ? std::to_string(cat->status).c_str() : httplib::to_string(cat.error()).c_str());
        continue;
      }
      catalogue.push_back(ms_since(t1));
    }
  }
  std::lock_guard lock(samples.mutex);
  samples.sign_in_ms.insert(samples.sign_in_ms.end(), sign_in.begin(), sign_in.end());
  samples.catalogue_ms.insert(samples.catalogue_ms.end(), catalogue.begin(), catalogue.end());
  samples.failures += failures;
}

bool number_option(const char* arg, const char* value, int& out) {
  auto [end, ec] = std::from_chars(value, value + std::char_traits<char>::length(value), out);
  if (ec != std::errc() || out < 1) {
    std::fprintf(stderr, "%s: bad value %s\n", arg, value);
    return false;
  }
  return true;
}

struct Started {
  Child child;
  nlohmann::json info;
  double seconds = 0;  // from the start to service.json, written once it answers
};

// One service on a fresh data folder under `home`; its start timed.
bool start_service(const fs::path& binary, const fs::path& home, const fs::path& secrets, int threads, Started& out) {
  fs::path data = home / "data";
  auto t0 = Clock::now();
  if (run({binary.string(), "--port", "0", "--quiet", "--data", data.string(), "--secrets", secrets.string(), "--threads",
           std::to_string(threads)},
          &out.child.pid) != 0)
    return false;
  for (int i = 0; i < 12000 && out.info.is_null(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (waitpid(out.child.pid, nullptr, WNOHANG) == out.child.pid) {
      out.child.pid = -1;
      return false;
    }
    std::ifstream in(data / "service.json");
    if (in) out.info = nlohmann::json::parse(in, nullptr, false);
    if (out.info.is_discarded()) out.info = nullptr;
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return !out.info.is_null();
}

int measure(const fs::path& binary, const Options& options) {
  TempDir temp;
  fs::path secrets = temp.path / "secrets";
  if (run({(fs::path(TARN_SOURCE_DIR) / "scripts" / "dev-secrets").string(), secrets.string()}) != 0) {
    std::fprintf(stderr, "cannot make the secrets\n");
    return 1;
  }
  int threads = std::max(16, 2 * options.clients);
  std::printf("%s\n", binary.string().c_str());
  // The first start of a build may prepare what later starts copy; the others are what a
  // test suite waits for.
  std::vector<double> starts;
  for (int i = 0; i <= options.starts; ++i) {
    fs::path home = temp.path / ("start-" + std::to_string(i));
    Started s;
    if (!start_service(binary, home, secrets, threads, s)) {
      std::fprintf(stderr, "%s did not start\n", binary.string().c_str());
      return 1;
    }
    if (i == 0) std::printf("  first start %6.2f s\n", s.seconds);
    else starts.push_back(s.seconds * 1000);
  }
  if (!starts.empty())
    std::printf("  start      %7zu starts    median %6.2f s  max %6.2f s\n", starts.size(), percentile(starts, 50) / 1000,
                *std::max_element(starts.begin(), starts.end()) / 1000);

  Started service;
  if (!start_service(binary, temp.path / "load", secrets, threads, service)) {
    std::fprintf(stderr, "%s did not start\n", binary.string().c_str());
    return 1;
  }
  const nlohmann::json& info = service.info;
  Samples samples;
  auto start = Clock::now();
  auto stop = start + std::chrono::seconds(options.seconds);
  std::vector<std::thread> clients;
  for (int i = 0; i < options.clients; ++i)
    clients.emplace_back([&] { client_loop(info, options, stop, samples); });
  for (auto& t : clients) t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all = samples.sign_in_ms;
  all.insert(all.end(), samples.catalogue_ms.begin(), samples.catalogue_ms.end());
  std::printf("  load: %d clients, %d catalogue calls per sign-in, %.1f s, %u cores\n", options.clients,
              options.catalogue_per_sign_in, elapsed, std::thread::hardware_concurrency());
  auto line = [&](const char* kind, const std::vector<double>& v) {
    std::printf("  %-10s %7zu requests  %8.1f req/s  p50 %7.1f ms  p99 %7.1f ms\n", kind, v.size(),
                static_cast<double>(v.size()) / elapsed, percentile(v, 50), percentile(v, 99));
  };
  line("sign-in", samples.sign_in_ms);
  line("catalogue", samples.catalogue_ms);
  line("all", all);
  std::printf("  failures   %ld\n", samples.failures.load());
  std::fflush(stdout);
  return samples.failures.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const char* usage =
      "usage: bench-service-load [--clients N] [--seconds S] [--catalogue-per-sign-in K] [--starts N]"
      " [--service BIN]...\n";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--service") {
      options.services.push_back(argv[i + 1]);
      continue;
    }
    int* target = arg == "--clients"   ? &options.clients
                  : arg == "--seconds" ? &options.seconds
                  : arg == "--starts"  ? &options.starts
                  : arg == "--catalogue-per-sign-in" ? &options.catalogue_per_sign_in
                                       : nullptr;
    if (!target || !number_option(argv[i], argv[i + 1], *target)) {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fputs(usage, stderr);
    return 2;
  }
  options.seconds = std::min(options.seconds, 120);  // a load check stops by itself
  if (options.services.empty())
    options.services.push_back((fs::canonical("/proc/self/exe").parent_path() / "tarn-devservice").string());
  int failed = 0;
  for (const auto& binary : options.services) failed |= measure(binary, options);
  return failed;
}
