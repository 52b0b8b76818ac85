// tarn-package-check: reads a release package as the program's engine will, before the
// maker publishes it. A plugin package must unpack with the engine's own archive reader
// and hold at least one bundle; an app's installer must be a non-empty file. Prints
// {"sha256", "size_bytes", "bundles": [{"name", "version"}]} and exits 0, or prints
// {"error"} and exits 1.
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "install/archive.hpp"
#include "install/digest.hpp"
#include "install/inventory.hpp"
#include "install/placement.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A private folder for the unpacked copy, removed whatever happens.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarn-package-check-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

int fail(const std::string& text) {
  std::cout << Json{{"error", text}}.dump() << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind = argc == 3 ? argv[1] : "";
  if (kind != "plugin" && kind != "installer") {
    std::cerr << "usage: tarn-package-check plugin|installer FILE\n";
    return 2;
  }
  fs::path file = argv[2];
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return fail(file.string() + " is not a file");
  auto size = fs::file_size(file, ec);
  if (ec) return fail(file.string() + ": " + ec.message());
  if (size == 0) return fail(file.string() + " is empty");

  Json bundles = Json::array();
  if (kind == "plugin") {
    ScratchFolder scratch;
    if (scratch.path().empty()) return fail("cannot make a temporary folder");
    auto staging = scratch.path() / "staging";
    if (auto unpacked = tarn::install::unpack_zip(file, staging); !unpacked) return fail(unpacked.error().en);
    auto found = tarn::install::find_bundles(staging);
    if (!found) return fail(found.error().en);
    for (const auto& bundle : *found) {
      auto version = tarn::install::bundle_version(bundle.path);
      bundles.push_back({{"name", bundle.path.filename().string()}, {"version", version ? Json(*version) : Json()}});
    }
  }
  auto digest = tarn::install::file_sha256(file);
  if (!digest) return fail(digest.error().en);
  std::cout << Json{{"sha256", *digest}, {"size_bytes", size}, {"bundles", bundles}}.dump() << std::endl;
  return 0;
}
