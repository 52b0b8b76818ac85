#pragma once
// What is installed: plugin bundles found by name in the plugin folders, each
// with the version the bundle itself reports.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "locations.hpp"

namespace tarn::install {

struct InstalledBundle {
  Format format;
  Scope scope;
  std::filesystem::path path;
  std::optional<std::string> version;
};

struct InstalledProduct {
  std::optional<std::string> version;
  std::vector<InstalledBundle> bundles;
  bool has_legacy_system_copy = false;
};

// Fields in the order the front end reads them.
nlohmann::ordered_json to_json(const InstalledProduct& p);

// CFBundleShortVersionString of Contents/Info.plist (binary or XML), else the
// trimmed version marker, else nothing.
std::optional<std::string> bundle_version(const std::filesystem::path& bundle);

// The roots an inventory walks: the current target first, then the other plugin roots.
std::vector<PluginRoot> inventory_roots(const Locations& locations);
std::vector<PluginRoot> inventory_roots();  // of system_locations()

InstalledProduct inventory_of(const std::string& name, const std::vector<PluginRoot>& roots);
inline InstalledProduct inventory_of(const std::string& name) { return inventory_of(name, inventory_roots()); }

// The lowest (or highest) of the versions by the host's version order.
std::optional<std::string> lowest_version(const std::vector<std::string>& versions);
std::optional<std::string> highest_version(const std::vector<std::string>& versions);

}  // namespace tarn::install
