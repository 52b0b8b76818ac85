#pragma once
// Shared pieces of the engine tests: temporary folders, environment overrides,
// files, fixtures made by real tools (python's zipfile and plistlib, zip) and a
// loopback HTTP server.
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "folders.hpp"
#include "install/engine_setup.hpp"
#include "install/locations.hpp"
#include "install/path_text.hpp"
#include "loopback_server.hpp"
#include "process.hpp"
#include "test_support.hpp"
#include "tools.hpp"

namespace tarn::test {
namespace fs = std::filesystem;

// A temporary folder standing in for every folder the engine finds through the
// environment: data (downloads), settings, home and the common VST3 folder. The local
// data folder is $XDG_DATA_HOME on Linux; Windows expands it from USERPROFILE.
struct EngineFolders {
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", install::display_text(dir / "data")};
  ScopedEnv appdata{"APPDATA", install::display_text(dir / "appdata")};
  ScopedEnv common{"CommonProgramW6432", install::display_text(dir / "common")};
  ScopedEnv home{"HOME", install::display_text(dir / "home")};  // the user's own plugin folder is under it

  // Where plugins go while no folder is chosen: the user's own folder where the
  // system has one (Linux), else the common folder (Windows).
  fs::path default_vst3() const { return platform::user_vst3_folder().value_or(dir / "common" / "VST3"); }
  install::Scope default_scope() const {
    return platform::user_vst3_folder() ? install::Scope::user : install::Scope::system;
  }

  // The program's data folder as the host would hand it to the engine.
  fs::path data_folder() const { return dir / "data" / "com.mervantoaudio.tarn"; }
  install::EngineSetup setup() const { return {data_folder(), {}, install::system_locations()}; }
};

// Runs a program (no shell) and returns its exit status; -1 when it could not start.
inline int run(const std::vector<std::string>& argv) {
  auto status = platform::run_wait(argv);
  return status ? *status : -1;
}

// The digest as the system tool computes it.
inline std::string sha256_of(const fs::path& f) {
  auto out = run_tool({"sha256sum", tool_path(f)});
  return out ? out->standard_output.substr(0, 64) : "";
}

// Runs a fixture tool; its exit status, -1 when it could not start.
inline int run_fixture_tool(const std::vector<std::string>& argv) {
  auto out = run_tool(argv);
  return out ? out->exit_code : -1;
}

// Marks a file or folder immutable (ext4's flag, which even root obeys) for the
// object's life: the closest this system has to a file held open on Windows.
class Immutable {
 public:
  explicit Immutable(fs::path p) : path_(std::move(p)) { ok_ = run({"chattr", "+i", path_.string()}) == 0; }
  ~Immutable() { release(); }
  void release() {
    if (ok_) run({"chattr", "-i", path_.string()});
    ok_ = false;
  }
  bool ok() const { return ok_; }
  void moved_to(fs::path p) { path_ = std::move(p); }

 private:
  fs::path path_;
  bool ok_ = false;
};

// Every file and folder below `root`, as relative paths, sorted.
inline std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (const auto& e : platform::tree_entries(root))
    out.push_back(install::display_text(e.path.lexically_relative(root).generic_string<fs::path::value_type>()));
  std::sort(out.begin(), out.end());
  return out;
}

// One entry of an archive made by python's zipfile. A link is written as a Unix
// symbolic link (mode 0120777 in the external attributes).
struct ZipEntry {
  std::string name;
  std::string data;  // without NUL bytes: they separate the fields on the way to python
  bool link = false;
};

using ZipSpec = std::pair<fs::path, std::vector<ZipEntry>>;

// Several archives in one python run (starting python is the slow part).
inline void make_zips(const std::vector<ZipSpec>& archives) {
  if (archives.empty()) return;
  fs::path spec = archives.front().first.string() + ".spec";
  {
    std::ofstream out(spec, std::ios::binary);
    for (const auto& [archive, entries] : archives) {
      out << 'A' << tool_path(archive) << '\0' << '\0';
      for (const auto& e : entries) out << (e.link ? "L" : "F") << e.name << '\0' << e.data << '\0';
    }
  }
  static const char* script = R"(
import sys, zipfile
raw = open(sys.argv[1], 'rb').read().split(b'\0')
z = None
for i in range(0, len(raw) - 1, 2):
    kind, name, data = raw[i][:1], raw[i][1:].decode('utf-8', 'surrogateescape'), raw[i + 1]
    if kind == b'A':
        if z: z.close()
        z = zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED)
        continue
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    if kind == b'L':
        info.external_attr = 0o120777 << 16
    elif name.endswith('/') or name.endswith('\\'):
        info.external_attr = (0o40755 << 16) | 0x10
    else:
        info.external_attr = 0o100644 << 16
    z.writestr(info, data)
if z: z.close()
)";
  int rc = run_fixture_tool({"python3", "-c", script, tool_path(spec)});
  fs::remove(spec);
  if (rc != 0) throw std::runtime_error("python3 could not write the archives");
}

inline void make_zip(const fs::path& archive, const std::vector<ZipEntry>& entries) { make_zips({{archive, entries}}); }

// Info.plist written by python's plistlib, binary or XML.
inline void make_plist(const fs::path& file, const std::string& version, bool binary) {
  fs::create_directories(file.parent_path());
  const char* script = R"(
import sys, plistlib
fmt = plistlib.FMT_BINARY if sys.argv[3] == 'binary' else plistlib.FMT_XML
with open(sys.argv[1], 'wb') as f:
    plistlib.dump({'CFBundleShortVersionString': sys.argv[2], 'CFBundleName': 'x'}, f, fmt=fmt)
)";
  if (run_fixture_tool({"python3", "-c", script, tool_path(file), version, binary ? "binary" : "xml"}) != 0)
    throw std::runtime_error("python3 could not write " + tool_path(file));
}

}  // namespace tarn::test
