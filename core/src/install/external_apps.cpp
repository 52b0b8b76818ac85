#include "external_apps.hpp"

#include "inventory.hpp"
#include "latest_version.hpp"
#include "path_text.hpp"
#include "registry.hpp"

namespace tarn::install {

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

}  // namespace tarn::install
