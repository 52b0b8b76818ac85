#pragma once
// Deleting a plugin's bundles from a plugin folder without ever leaving half a
// bundle under its real name.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "locations.hpp"

#include "text/text.hpp"

namespace tarn::install {

// Takes <name>.vst3 (and <name>.component with an AU folder) out of `target`:
// each is renamed aside in one step, then deleted; what cannot be deleted yet (a
// file held open) stays under the aside name until a later sweep. The name must
// be one plain name: it comes from outside and must never reach another folder.
// Returns the paths taken out, or — when a rename fails, and then nothing of
// that bundle changed — the sentence saying so.
std::expected<std::vector<std::filesystem::path>, text::Text> remove_bundles(const PluginRoot& target,
                                                                              const std::string& name);

}  // namespace tarn::install
