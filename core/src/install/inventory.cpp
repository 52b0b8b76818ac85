#include "inventory.hpp"

#include "trim.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "file_text.hpp"
#include "files.hpp"
#include "path_text.hpp"
#include "placement.hpp"
#include "version_order.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

namespace {

struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};

std::optional<std::string> plist_version(const fs::path& file) {
  auto data = read_file_text(file);
  if (!data || data->empty() || data->size() > 0x7fffffff) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &raw);
  std::unique_ptr<void, PlistDeleter> root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  plist_t item = plist_dict_get_item(root.get(), "CFBundleShortVersionString");
  if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (!value) return std::nullopt;
  std::string version(value);
  std::free(value);
  return version;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& s) {
  if (!s) return nullptr;
  return lossy_utf8(*s);
}

}  // namespace

nlohmann::ordered_json to_json(const InstalledProduct& p) {
  auto bundles = nlohmann::ordered_json::array();
  for (const auto& b : p.bundles)
    bundles.push_back({{"format", format_name(b.format)},
                       {"scope", scope_name(b.scope)},
                       {"path", display_text(b.path)},
                       {"version", optional_text(b.version)}});
  return {{"version", optional_text(p.version)},
          {"bundles", std::move(bundles)},
          {"has_legacy_system_copy", p.has_legacy_system_copy}};
}

std::optional<std::string> bundle_version(const fs::path& bundle) {
  if (auto v = plist_version(bundle / "Contents" / "Info.plist")) return v;
  if (auto marker = read_file_text(bundle / version_marker)) {
    auto v = trim(*marker);
    if (!v.empty()) return std::string(v);
  }
  return std::nullopt;
}

std::vector<PluginRoot> inventory_roots(const Locations& locations) {
  std::vector<PluginRoot> roots{current_target(locations)};
  for (auto& r : plugin_roots(locations))
    if (std::none_of(roots.begin(), roots.end(), [&](const PluginRoot& x) { return same_root(x, r); }))
      roots.push_back(std::move(r));
  return roots;
}

std::vector<PluginRoot> inventory_roots() { return inventory_roots(system_locations()); }

InstalledProduct inventory_of(const std::string& name, const std::vector<PluginRoot>& roots) {
  InstalledProduct product;
  std::vector<std::string> primary, known;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const auto& root = roots[i];
    for (Format format : {Format::vst3, Format::au}) {
      auto path = bundle_path(root, format, name);
      if (!path || !platform::is_folder(*path)) continue;
      auto version = bundle_version(*path);
      product.bundles.push_back({format, root.scope, *path, version});
      if (root.legacy) product.has_legacy_system_copy = true;
      if (version) {
        known.push_back(*version);
        if (i == 0 && !root.legacy) primary.push_back(*version);
      }
    }
  }
  product.version = lowest_version(primary.empty() ? known : primary);
  return product;
}

std::optional<std::string> lowest_version(const std::vector<std::string>& versions) {
  if (versions.empty()) return std::nullopt;
  return *std::min_element(versions.begin(), versions.end(),
                           [](const std::string& a, const std::string& b) { return compare_versions(a, b) < 0; });
}

std::optional<std::string> highest_version(const std::vector<std::string>& versions) {
  if (versions.empty()) return std::nullopt;
  return *std::max_element(versions.begin(), versions.end(),
                           [](const std::string& a, const std::string& b) { return compare_versions(a, b) < 0; });
}

}  // namespace tarn::install
