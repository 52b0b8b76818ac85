#pragma once
// Where plugins go: the shared VST3 folder, the folder the user chose (kept in the
// settings file), and the record the settings screen shows.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarn::install {

enum class Scope { user, system, custom };
enum class Format { vst3, au };

const char* scope_name(Scope s);
const char* format_name(Format f);

struct PluginRoot {
  std::filesystem::path vst3;
  std::optional<std::filesystem::path> au;  // never set on this platform
  bool legacy = false;
  Scope scope = Scope::system;
};

bool same_root(const PluginRoot& a, const PluginRoot& b);

// Mervanto Audio/Tarn/settings.json under APPDATA, else HOME, else USERPROFILE, else ".".
std::filesystem::path settings_file();
// CommonProgramW6432, else CommonProgramFiles, plus "VST3"; else the system's fallback.
std::filesystem::path common_vst3_folder();

// Where the engine finds the user's settings and the shared plugin folder: found
// by the host once and handed in, so that the engine asks the system for neither.
struct Locations {
  std::filesystem::path settings_file;
  std::filesystem::path common_vst3;
  // Where plugins go when the user chose no folder, on a system whose default is
  // the user's own folder (Linux); absent where it is the common folder (Windows).
  std::optional<std::filesystem::path> user_vst3 = {};
};
// All as this process's environment gives them (settings_file(), common_vst3_folder(),
// the system's user folder).
Locations system_locations();

// The folder stored under "vst3_dir", when it is a non-blank string.
std::optional<std::filesystem::path> read_chosen_folder(const std::filesystem::path& settings);
// The same, from the settings file's text.
std::optional<std::filesystem::path> chosen_folder_in(const std::string& settings_text);
// Stores (or, with nullopt, removes) "vst3_dir", keeping every other member.
std::expected<void, std::string> write_chosen_folder(const std::filesystem::path& settings,
                                                     const std::optional<std::filesystem::path>& folder);

// The chosen folder when there is one, else the user's folder when the system has
// one, else the common folder.
PluginRoot target_of(const std::optional<std::filesystem::path>& chosen, const std::filesystem::path& common,
                     const std::optional<std::filesystem::path>& user = std::nullopt);
// The same, the settings file read afresh each call.
PluginRoot current_target(const Locations& locations);
PluginRoot current_target();  // of system_locations()
// The common folder, then the user's folder and the chosen folder, each unless it
// is the same path as one before it.
std::vector<PluginRoot> plugin_roots(const Locations& locations);
std::vector<PluginRoot> plugin_roots();  // of system_locations()
// <folder>/<name>.vst3 or <au folder>/<name>.component; nullopt for AU without an AU folder.
std::optional<std::filesystem::path> bundle_path(const PluginRoot& root, Format format, const std::string& name);

// InstallLocation {platform, vst3, au, custom} for the current target; where the
// default is the user's folder, also "system": the common folder, which the
// settings offer as a choice that asks for an administrator.
nlohmann::ordered_json install_location(const Locations& locations);
nlohmann::ordered_json install_location();  // of system_locations()

}  // namespace tarn::install
