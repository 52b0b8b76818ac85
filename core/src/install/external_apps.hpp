#pragma once
// What the front end asks about the maker's apps (and plugins listed with them):
// installed or not, which version, and the latest one announced; and starting
// an installed app.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/text.hpp"

namespace tarn::install {

struct ExternalRef {
  std::string kind, name;
  std::optional<std::string> win_uninstall_key, latest_url;
};

struct ExternalAppState {
  bool installed = false;
  std::optional<std::string> version, latest;
};

// Registry entry first; a plugin without one by its bundles (highest version);
// anything else is not installed. `latest_hosts` may announce versions.
ExternalAppState detect_external(const ExternalRef& item, const std::vector<std::string>& latest_hosts);

// {installed, version, latest} in that order.
nlohmann::ordered_json to_json(const ExternalAppState& s);

// Finds the app's executable from its uninstall entry and starts it without waiting.
std::expected<void, text::Text> open_external_app(const std::string& name,
                                                   const std::optional<std::string>& uninstall_key);

// The DisplayIcon text reduced to a path: icon index and quotes removed.
std::string icon_path(std::string_view display_icon);

}  // namespace tarn::install
