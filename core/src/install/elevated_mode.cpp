#include "elevated_mode.hpp"

#include <fstream>

#include "folders.hpp"
#include "messages.hpp"
#include "placement.hpp"
#include "uninstall.hpp"

namespace tarn::install {

namespace {

std::expected<void, std::string> perform(const std::vector<std::string>& argv) {
  if (argv.size() == 7 && argv[2] == "place") {
    PluginRoot target{argv[4], std::nullopt, false, Scope::system};
    auto bundles = find_bundles(argv[3]);
    // An empty version still writes the marker; it reads back as no version.
    auto placed = place_bundles(argv[3], target, argv[5]);
    // Moved in by rename, the bundles still belong to the user who staged them:
    // that user could change plugin code in a folder only administrators may write.
    if (placed && bundles)
      for (const auto& b : *bundles) platform::adopt_tree(target.vst3 / b.path.filename());
    return placed;
  }
  if (argv.size() == 6 && argv[2] == "remove") {
    PluginRoot target{argv[3], std::nullopt, false, Scope::system};
    auto removed = remove_bundles(target, argv[4]);
    if (!removed) return std::unexpected(removed.error());
    return {};
  }
  return std::unexpected(std::string(messages::invalid_arguments));
}

}  // namespace

int elevated_main(const std::vector<std::string>& argv) {
  auto outcome = perform(argv);
  if (argv.size() >= 3) {
    // The result file is always the last argument; failing to write it is ignored:
    // the exit status still tells the requester.
    std::ofstream out(argv.back(), std::ios::binary | std::ios::trunc);
    if (!outcome) out << outcome.error();
  }
  return outcome ? 0 : 1;
}

}  // namespace tarn::install
