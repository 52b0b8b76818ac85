#include "uninstall.hpp"

#include "downloads.hpp"
#include "messages.hpp"
#include "path_names.hpp"
#include "placement.hpp"
#include "recovery.hpp"
#include "removal.hpp"

namespace tarn::install {

std::expected<InstalledProduct, text::Text> uninstall_product(const std::string& name, const EngineSetup& setup) {
  recover_interrupted(setup.data_folder, setup.locations);
  auto target = current_target(setup.locations);
  if (folder_writable(target.vst3)) {
    if (auto r = remove_bundles(target, name); !r) return std::unexpected(r.error());
  } else {
    // Checked here too, so that a bad name never costs an administrator prompt.
    if (!is_plain_name(name)) return std::unexpected(messages::unexpected_plugin_name);
    auto downloads = downloads_folder(setup.data_folder);
    if (!downloads) return std::unexpected(downloads.error());
    if (auto r = request_elevated(RemoveRequest{target.vst3, name}, setup.locations.settings_file, *downloads,
                                  setup.elevation);
        !r)
      return std::unexpected(r.error());
  }
  return inventory_of(name, inventory_roots(setup.locations));
}

std::expected<InstalledProduct, text::Text> remove_legacy_copy(const std::string& name) {
  bool ok = !name.empty();
  for (char c : name)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-');
  if (!ok) return std::unexpected(messages::unexpected_plugin_name);
  return inventory_of(name);  // no root is legacy on this platform: nothing to delete
}

}  // namespace tarn::install
