#pragma once
// The uninstall and legacy-copy commands: a plugin's bundle taken out of the
// current plugin folder, through the elevated copy when that folder is protected.
#include <expected>
#include <string>

#include "engine_setup.hpp"
#include "inventory.hpp"

#include "text/text.hpp"

namespace tarn::install {

// Removes the plugin from the current target and answers the inventory afterwards.
std::expected<InstalledProduct, text::Text> uninstall_product(const std::string& name, const EngineSetup& setup);

std::expected<InstalledProduct, text::Text> remove_legacy_copy(const std::string& name);

}  // namespace tarn::install
