#include "external_apps.hpp"

#include <charconv>
#include <cstdint>

#include "inventory.hpp"
#include "latest_version.hpp"
#include "messages.hpp"
#include "path_names.hpp"
#include "path_text.hpp"
#include "process.hpp"
#include "registry.hpp"
#include "trim.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

namespace {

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
  if (lowered(utf8_of(p.extension())) != ".exe") return false;
  return !lowered(utf8_of(p.filename())).starts_with("unins");  // the uninstaller, never the app
}

std::expected<void, text::Text> launch(const fs::path& p) {
  auto started = platform::launch_application(utf8_of(p));
  if (!started) return std::unexpected(started.error());
  return {};
}

}  // namespace

ExternalAppState detect_external(const ExternalRef& item, const std::vector<std::string>& latest_hosts) {
  ExternalAppState state;
  if (item.win_uninstall_key) {
    auto found = detect_in_registry(*item.win_uninstall_key);
    state.installed = found.installed;
    state.version = found.version;
  } else if (item.kind == "plugin") {
    auto product = inventory_of(item.name);
    state.installed = !product.bundles.empty();
    std::vector<std::string> known;
    for (const auto& b : product.bundles)
      if (b.version) known.push_back(*b.version);
    // The highest here, where the inventory's own version takes the lowest.
    state.version = highest_version(known);
  }
  if (state.installed && item.latest_url) state.latest = fetch_latest_version(*item.latest_url, latest_hosts);
  return state;
}

nlohmann::ordered_json to_json(const ExternalAppState& s) {
  auto text = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(lossy_utf8(*v)) : nlohmann::ordered_json(nullptr);
  };
  return {{"installed", s.installed}, {"version", text(s.version)}, {"latest", text(s.latest)}};
}

std::string icon_path(std::string_view display_icon) {
  auto text = trim(display_icon);
  if (auto comma = text.rfind(','); comma != std::string_view::npos && is_int32(trim(text.substr(comma + 1))))
    text = trim(text.substr(0, comma));
  return std::string(strip_quotes(text));
}

std::expected<void, text::Text> open_external_app(const std::string& name, const std::optional<std::string>& key) {
  if (!is_plain_name(name) || name.find("..") != std::string::npos)
    return std::unexpected(messages::invalid_app_name(lossy_utf8(name)));
  if (!key) return std::unexpected(messages::not_installed(lossy_utf8(name)));
  if (auto location = registry_value(*key, "InstallLocation")) {
    fs::path candidate = path_of(strip_quotes(*location)) / path_of(name + ".exe");
    if (launchable(candidate)) return launch(candidate);
  }
  auto icon = registry_value(*key, "DisplayIcon");
  if (!icon) return std::unexpected(messages::not_installed(lossy_utf8(name)));
  fs::path candidate = icon_path(*icon);
  if (!launchable(candidate)) return std::unexpected(messages::not_installed(lossy_utf8(name)));
  return launch(candidate);
}

}  // namespace tarn::install
