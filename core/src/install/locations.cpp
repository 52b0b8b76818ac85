#include "locations.hpp"

#include "trim.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "disk.hpp"
#include "environment.hpp"
#include "error_text.hpp"
#include "fault_point.hpp"
#include "file_text.hpp"
#include "folders.hpp"
#include "files.hpp"
#include "open_file.hpp"
#include "system_info.hpp"
#include "path_text.hpp"
#include "text/utf8.hpp"
#include "work_path.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

const char* scope_name(Scope s) {
  switch (s) {
    case Scope::user: return "user";
    case Scope::system: return "system";
    case Scope::custom: return "custom";
  }
  return "system";
}

const char* format_name(Format f) { return f == Format::vst3 ? "vst3" : "au"; }

bool same_root(const PluginRoot& a, const PluginRoot& b) {
  if (a.legacy != b.legacy || a.scope != b.scope || !same_path(a.vst3, b.vst3)) return false;
  if (a.au.has_value() != b.au.has_value()) return false;
  return !a.au || same_path(*a.au, *b.au);
}

fs::path settings_file() {
  std::optional<std::string> base;
  for (const char* name : {"APPDATA", "HOME", "USERPROFILE"})
    if ((base = platform::environment(name))) break;
  return path_of(base.value_or(".")) / "Mervanto Audio" / "Tarn" / "settings.json";
}

fs::path common_vst3_folder() {
  for (const char* name : {"CommonProgramW6432", "CommonProgramFiles"})
    if (auto v = platform::environment(name)) return path_of(*v) / "VST3";
  return platform::fallback_common_vst3_folder();
}

Locations system_locations() { return {settings_file(), common_vst3_folder(), platform::user_vst3_folder()}; }

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The settings document, or nothing when the text is not UTF-8 or not JSON.
std::optional<nlohmann::json> parse_settings(const std::string& text) {
  if (!tarn::text::is_valid_utf8(text)) return std::nullopt;
  // The JSON reader would skip a byte-order mark; JSON itself does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

// The same from the file; nothing when it is missing.
std::optional<nlohmann::json> read_settings(const fs::path& file) {
  auto read = read_file_text(file);
  if (!read) return std::nullopt;
  return parse_settings(*read);
}

}  // namespace

std::optional<fs::path> read_chosen_folder(const fs::path& settings) {
  auto read = read_file_text(settings);
  if (!read) return std::nullopt;
  return chosen_folder_in(*read);
}

std::optional<fs::path> chosen_folder_in(const std::string& settings_text) {
  auto doc = parse_settings(settings_text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find("vst3_dir");
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  const auto& folder = it->get_ref<const std::string&>();
  if (is_blank(folder)) return std::nullopt;
  return path_of(folder);
}

std::expected<void, std::string> write_chosen_folder(const fs::path& settings, const std::optional<fs::path>& folder) {
  // nlohmann::json (not ordered_json) keeps members in ascending key order, nested ones too.
  auto doc = read_settings(settings).value_or(nlohmann::json::object());
  if (!doc.is_object()) doc = nlohmann::json::object();
  if (folder) doc["vst3_dir"] = display_text(*folder);
  else doc.erase("vst3_dir");

  std::error_code ec;
  platform::make_folders(settings.parent_path(), ec);
  if (ec) return std::unexpected(platform::error_text(ec));
  // Written beside the file and renamed over it once it is on the disk: a crash or
  // a power cut while saving leaves the settings from before, never a cut file.
  // The name is unique, so that two saves at once never write into one file.
  WorkPath temporary(settings.parent_path(), utf8_of(settings.filename()) + ".", ".tmp");
  {
    std::unique_ptr<std::FILE, FileCloser> out(platform::open_file(temporary.path(), "wb"));
    if (!out) return std::unexpected(platform::error_text(errno));
    const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || std::fclose(out.release()) != 0)
      return std::unexpected(platform::error_text(errno));
  }
  platform::flush_entry(temporary.path());
  fault_point("settings written");
  platform::rename_entry(temporary.path(), settings, ec);
  if (ec) return std::unexpected(platform::error_text(ec));
  platform::flush_entry(settings);
  return {};
}

PluginRoot target_of(const std::optional<fs::path>& chosen, const fs::path& common, const std::optional<fs::path>& user) {
  if (chosen) return PluginRoot{*chosen, std::nullopt, false, Scope::custom};
  if (user) return PluginRoot{*user, std::nullopt, false, Scope::user};
  return PluginRoot{common, std::nullopt, false, Scope::system};
}

PluginRoot current_target(const Locations& locations) {
  return target_of(read_chosen_folder(locations.settings_file), locations.common_vst3, locations.user_vst3);
}

PluginRoot current_target() { return current_target(system_locations()); }

std::vector<PluginRoot> plugin_roots(const Locations& locations) {
  std::vector<PluginRoot> roots{{locations.common_vst3, std::nullopt, false, Scope::system}};
  auto add = [&](const fs::path& folder, Scope scope) {
    for (const auto& r : roots)
      if (same_path(folder, r.vst3)) return;
    roots.push_back({folder, std::nullopt, false, scope});
  };
  if (locations.user_vst3) add(*locations.user_vst3, Scope::user);
  if (auto chosen = read_chosen_folder(locations.settings_file)) add(*chosen, Scope::custom);
  return roots;
}

std::vector<PluginRoot> plugin_roots() { return plugin_roots(system_locations()); }

std::optional<fs::path> bundle_path(const PluginRoot& root, Format format, const std::string& name) {
  if (format == Format::vst3) return root.vst3 / path_of(name + ".vst3");
  if (!root.au) return std::nullopt;
  return *root.au / path_of(name + ".component");
}

nlohmann::ordered_json install_location(const Locations& locations) {
  auto target = current_target(locations);
  nlohmann::ordered_json record{{"platform", std::string(platform::os_name())},
                                {"vst3", display_text(target.vst3)},
                                {"au", nullptr},
                                {"custom", target.scope == Scope::custom}};
  if (locations.user_vst3) record["system"] = display_text(locations.common_vst3);
  return record;
}

nlohmann::ordered_json install_location() { return install_location(system_locations()); }

}  // namespace tarn::install
