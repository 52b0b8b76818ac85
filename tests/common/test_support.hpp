#pragma once
// What every C++ suite shares: a private temporary folder, environment variables
// set for one scope, and whole-file reads and writes.
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "environment.hpp"
#include "install/path_text.hpp"
#include "listing.hpp"

namespace tarn::test {
namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // create_directory answers false when the name is taken: then try another.
    std::random_device seed;
    std::mt19937_64 random(seed());
    do path_ = fs::temp_directory_path() / ("tarn-test-" + std::to_string(random() % 1000000000));
    while (!fs::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ec;
    platform::remove_tree(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  // The text is UTF-8, also where paths are UTF-16.
  fs::path operator/(const std::string& s) const { return path_ / install::path_of(s); }

 private:
  fs::path path_;
};

// Sets (or, with nullopt, unsets) a variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    old_ = platform::environment(name_.c_str());
    platform::set_environment(name_.c_str(), value);
  }
  ~ScopedEnv() { platform::set_environment(name_.c_str(), old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes `content` as the whole file, making its folder when needed.
inline void write_file(const fs::path& p, std::string_view content) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace tarn::test
