#include "uninstall.hpp"

#include "trim.hpp"

#include <charconv>
#include <cstdint>

#include "downloads.hpp"
#include "messages.hpp"
#include "path_text.hpp"
#include "placement.hpp"
#include "process.hpp"
#include "registry.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

namespace {

bool plain_folder_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// An icon index: optional sign, decimal digits, within the 32-bit signed range.
bool is_int32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  else if (!s.empty() && s.front() == '-' && s.size() > 1 && s[1] == '+') return false;
  if (s.empty() || s.back() < '0' || s.back() > '9') return false;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string s) {
  for (auto& c : s) c = lower(c);
  return s;
}

bool launchable(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  if (lowered(p.extension().string()) != ".exe") return false;
  return !lowered(p.filename().string()).starts_with("unins");  // the uninstaller, never the app
}

std::expected<void, std::string> launch(const fs::path& p) {
  auto started = platform::launch_application(p.string());
  if (!started) return std::unexpected(started.error());
  return {};
}

}  // namespace

std::expected<std::vector<fs::path>, std::string> remove_bundles(const PluginRoot& target, const std::string& name) {
  if (!plain_folder_name(name)) return std::unexpected(std::string(messages::unexpected_plugin_name));
  std::vector<fs::path> removed;
  for (Format format : {Format::vst3, Format::au}) {
    auto path = bundle_path(target, format, name);
    if (!path) continue;
    std::error_code ec;
    if (fs::symlink_status(*path, ec).type() == fs::file_type::not_found) continue;
    fs::remove_all(*path, ec);
    if (ec) return std::unexpected(error_text(ec));
    removed.push_back(*path);
  }
  return removed;
}

std::expected<InstalledProduct, std::string> uninstall_product(const std::string& name, const Elevation& elevation) {
  auto target = current_target();
  if (folder_writable(target.vst3)) {
    if (auto r = remove_bundles(target, name); !r) return std::unexpected(r.error());
  } else {
    // Checked here too, so that a bad name never costs an administrator prompt.
    if (!plain_folder_name(name)) return std::unexpected(std::string(messages::unexpected_plugin_name));
    auto downloads = downloads_folder();
    if (!downloads) return std::unexpected(downloads.error());
    if (auto r = request_elevated({"remove", target.vst3.string(), name}, *downloads, elevation); !r)
      return std::unexpected(r.error());
  }
  return inventory_of(name);
}

std::expected<InstalledProduct, std::string> remove_legacy_copy(const std::string& name) {
  bool ok = !name.empty();
  for (char c : name)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-');
  if (!ok) return std::unexpected(std::string(messages::unexpected_plugin_name));
  return inventory_of(name);  // no root is legacy on this platform: nothing to delete
}

std::string icon_path(std::string_view display_icon) {
  auto text = trim(display_icon);
  if (auto comma = text.rfind(','); comma != std::string_view::npos && is_int32(trim(text.substr(comma + 1))))
    text = trim(text.substr(0, comma));
  return std::string(strip_quotes(text));
}

std::expected<void, std::string> open_external_app(const std::string& name, const std::optional<std::string>& key) {
  if (name.empty() || name.find_first_of("/:\\") != std::string::npos || name.find("..") != std::string::npos)
    return std::unexpected(messages::invalid_app_name(name));
  if (!key) return std::unexpected(messages::not_installed(name));
  if (auto location = registry_value(*key, "InstallLocation")) {
    fs::path candidate = fs::path(std::string(strip_quotes(*location))) / (name + ".exe");
    if (launchable(candidate)) return launch(candidate);
  }
  auto icon = registry_value(*key, "DisplayIcon");
  if (!icon) return std::unexpected(messages::not_installed(name));
  fs::path candidate = icon_path(*icon);
  if (!launchable(candidate)) return std::unexpected(messages::not_installed(name));
  return launch(candidate);
}

}  // namespace tarn::install
