#pragma once
// One release from its download address to the plugin folder (or through its
// installer), reporting progress as it goes.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine_setup.hpp"
#include "inventory.hpp"

#include "text/text.hpp"

namespace tarn::install {

struct InstallArgs {
  std::string product_id;
  std::string name;
  std::string url;
  std::string sha256;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> version;
  std::optional<std::string> kind;  // "installer" for an app; anything else is a plugin archive
};

// Reads the record the command layer has already checked.
InstallArgs install_args_from(const nlohmann::ordered_json& json);

// Receives each "install-progress" payload {product_id, phase, received, total}.
using ProgressSink = std::function<void(const nlohmann::ordered_json&)>;

// Downloads, verifies and installs; answers the product's inventory afterwards.
std::expected<InstalledProduct, text::Text> install_release(const InstallArgs& args, const ProgressSink& progress,
                                                             const EngineSetup& setup);

// Verifies and unpacks a plugin archive, then places its bundles in `target`
// (through the elevated copy when the folder is protected).
std::expected<void, text::Text> place_archive(const std::filesystem::path& archive, const std::string& sha256,
                                               const std::filesystem::path& downloads, const PluginRoot& target,
                                               const std::optional<std::string>& version, const EngineSetup& setup);

}  // namespace tarn::install
