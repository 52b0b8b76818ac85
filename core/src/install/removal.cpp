#include "removal.hpp"

#include "folder_lock.hpp"
#include "journal.hpp"
#include "listing.hpp"
#include "messages.hpp"
#include "path_names.hpp"
#include "path_text.hpp"
#include "recovery.hpp"
#include "renames_lock.hpp"
#include "work_path.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

std::expected<std::vector<fs::path>, text::Text> remove_bundles(const PluginRoot& target, const std::string& name) {
  if (!is_plain_name(name)) return std::unexpected(messages::unexpected_plugin_name);
  std::vector<fs::path> removed;
  for (Format format : {Format::vst3, Format::au}) {
    auto path = bundle_path(target, format, name);
    if (!path) continue;
    // An install of the same plugin finishes first (see place_bundles); a folder
    // that does not exist holds nothing to remove.
    if (!exists_at(path->parent_path())) continue;
    auto folder_lock = platform::FolderLock::take(path->parent_path(), true);
    if (!folder_lock) return std::unexpected(messages::cannot_uninstall(lossy_utf8(name), folder_lock.error()));
    repair_plugin_folder(path->parent_path());
    if (!platform::kind_of(*path)) continue;
    // One rename is the whole change under the real name, so it needs no
    // journal: the aside name itself tells a later sweep what is left to delete.
    WorkToken token;
    std::expected<fs::path, text::Text> aside;
    {
      auto lock = renames_lock();
      aside = move_aside(*path, token.text());
    }
    if (!aside) return std::unexpected(messages::cannot_uninstall(lossy_utf8(name), aside.error()));
    delete_aside(*aside);
    removed.push_back(*path);
  }
  return removed;
}

}  // namespace tarn::install
