#pragma once
// Removing plugins, the legacy-copy request, and starting installed apps.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "elevation.hpp"
#include "inventory.hpp"
#include "locations.hpp"

namespace tarn::install {

// Deletes <name>.vst3 (and <name>.component with an AU folder) from `target`.
// The name must be one plain folder name: it comes from outside and must never
// reach another folder. Returns the deleted paths.
std::expected<std::vector<std::filesystem::path>, std::string> remove_bundles(const PluginRoot& target,
                                                                              const std::string& name);

// Removes the plugin from the current target, through the elevated copy when the
// folder is protected, and answers the inventory afterwards.
std::expected<InstalledProduct, std::string> uninstall_product(const std::string& name, const Elevation& elevation);

std::expected<InstalledProduct, std::string> remove_legacy_copy(const std::string& name);

// Finds the app's executable from its uninstall entry and starts it without waiting.
std::expected<void, std::string> open_external_app(const std::string& name,
                                                   const std::optional<std::string>& uninstall_key);

// The DisplayIcon text reduced to a path: icon index and quotes removed.
std::string icon_path(std::string_view display_icon);

}  // namespace tarn::install
