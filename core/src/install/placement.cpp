#include "placement.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>

#include "folders.hpp"
#include "messages.hpp"
#include "path_text.hpp"
#include "process.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

namespace {

struct Placed {
  fs::path target;
  std::optional<fs::path> backup;
};

bool exists_at(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::expected<void, std::string> remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return std::unexpected(error_text(ec));
  return {};
}

std::expected<void, std::string> rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(error_text(ec));
  return {};
}

std::expected<void, std::string> write_marker(const fs::path& bundle, const std::string& version) {
  std::ofstream out(bundle / version_marker, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(platform::error_text(errno));
  out << version;  // exactly as received: no line end
  out.close();
  if (!out) return std::unexpected(platform::error_text(errno));
  return {};
}

// One bundle into its folder; appends to the undo log as soon as something moved.
std::expected<void, std::string> place_one(const FoundBundle& bundle, const fs::path& folder,
                                           const std::optional<std::string>& version, std::vector<Placed>& log) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(error_text(ec));
  fs::path target = folder / bundle.path.filename();
  Placed placed{target, std::nullopt};
  if (exists_at(target)) {
    fs::path backup = folder / ("." + target.filename().string() + backup_suffix);
    if (exists_at(backup))  // left by an interrupted earlier run
      if (auto r = remove_tree(backup); !r) return r;
    if (auto r = rename_path(target, backup); !r) return r;
    placed.backup = backup;
  }
  log.push_back(placed);
  if (!rename_path(bundle.path, target)) {
    // Renaming fails across volumes: copy, then drop the staged copy.
    if (auto r = copy_tree(bundle.path, target); !r) return r;
    if (auto r = remove_tree(bundle.path); !r) return r;
  }
  if (version)
    if (auto r = write_marker(target, *version); !r) return r;
  return {};
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Byte for byte with the system's own error text: the library's copy reports a
// full disk as a plain input/output error.
std::expected<void, std::string> copy_file_contents(const fs::path& from, const fs::path& to) {
  std::unique_ptr<std::FILE, FileCloser> in(platform::open_file(from, "rb"));
  if (!in) return std::unexpected(platform::error_text(errno));
  std::unique_ptr<std::FILE, FileCloser> out(platform::open_file(to, "wb"));
  if (!out) return std::unexpected(platform::error_text(errno));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0 && std::fwrite(buffer.data(), 1, n, out.get()) != n) return std::unexpected(platform::error_text(errno));
    if (n < buffer.size()) {
      if (std::ferror(in.get())) return std::unexpected(platform::error_text(errno));
      break;
    }
  }
  if (std::fclose(out.release()) != 0) return std::unexpected(platform::error_text(errno));
  return {};
}

void roll_back(const std::vector<Placed>& log) {
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    remove_quietly(it->target);
    if (it->backup) {
      std::error_code ec;
      fs::rename(*it->backup, it->target, ec);
    }
  }
}

}  // namespace

std::expected<std::vector<FoundBundle>, std::string> find_bundles(const fs::path& staging) {
  std::vector<FoundBundle> found;
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    auto ext = it->path().extension().string();
    if (ext == ".vst3") found.push_back({Format::vst3, it->path()});
    else if (ext == ".component") found.push_back({Format::au, it->path()});
  }
  if (found.empty()) return std::unexpected(std::string(messages::no_plugin));
  // Component by component in byte order; all children share the parent, so the
  // names decide.
  std::sort(found.begin(), found.end(),
            [](const FoundBundle& a, const FoundBundle& b) { return a.path.filename().native() < b.path.filename().native(); });
  return found;
}

std::expected<void, std::string> place_bundles(const fs::path& staging, const PluginRoot& target,
                                               const std::optional<std::string>& version) {
  auto found = find_bundles(staging);
  if (!found) return std::unexpected(found.error());
  std::erase_if(*found, [&](const FoundBundle& b) { return b.format == Format::au && !target.au; });
  if (found->empty()) return std::unexpected(std::string(messages::no_plugin));

  std::vector<Placed> log;
  for (const auto& bundle : *found) {
    const fs::path& folder = bundle.format == Format::vst3 ? target.vst3 : *target.au;
    if (auto r = place_one(bundle, folder, version, log); !r) {
      roll_back(log);
      return r;
    }
  }
  for (const auto& placed : log)
    if (placed.backup) remove_quietly(*placed.backup);
  return {};
}

std::expected<void, std::string> copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return std::unexpected(error_text(ec));
  for (fs::directory_iterator it(from, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(status)) continue;  // links are never copied into a plugin folder
    const auto dest = to / it->path().filename();
    if (fs::is_directory(status)) {
      if (auto r = copy_tree(it->path(), dest); !r) return r;
    } else if (auto r = copy_file_contents(it->path(), dest); !r) {
      return r;
    }
  }
  if (ec) return std::unexpected(error_text(ec));
  return {};
}

bool folder_writable(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return false;
  fs::path probe = folder / (".mervanto-tarn-probe-" + unique_token());
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
  }
  fs::remove(probe, ec);
  return true;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

std::string unique_token() {
  static std::atomic<unsigned long> next{0};
  return std::to_string(platform::process_id()) + "-" + std::to_string(++next);
}

}  // namespace tarn::install
