#include "recovery.hpp"

#include <set>
#include <string>
#include <vector>

#include "downloads.hpp"
#include "folder_lock.hpp"
#include "inventory.hpp"
#include "journal.hpp"
#include "listing.hpp"
#include "path_text.hpp"
#include "renames_lock.hpp"
#include "files.hpp"
#include "work_path.hpp"

namespace tarn::install {
namespace fs = std::filesystem;
namespace {

// Whether `name` is "<prefix>…<suffix>", whoever made it.
bool is_named(std::string_view name, std::string_view prefix, std::string_view suffix = "") {
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : platform::folder_entries(folder, ec)) names.push_back(utf8_of(e.path.filename()));
  return names;
}

// The token after `infix` in a hidden copy's name ".<bundle><infix><token>".
std::string_view token_after(std::string_view name, std::string_view infix) {
  auto at = name.rfind(infix);
  if (!name.starts_with('.') || at == std::string_view::npos) return {};
  return name.substr(at + infix.size());
}

// The bundle name of a backup ".<bundle>.mervanto-old", or empty.
std::string_view backed_up_bundle(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(backup_suffix) || name.size() <= backup_suffix.size() + 1) return {};
  auto bundle = name.substr(1, name.size() - backup_suffix.size() - 1);
  return bundle.ends_with(".vst3") || bundle.ends_with(".component") ? bundle : std::string_view{};
}

}  // namespace

void repair_plugin_folder(const fs::path& folder) {
  // Journals first: they say which hidden copies and backups are whose. Under
  // the folder's lock every one of them belongs to a run that has ended, even
  // when the number of its process is in use again (after a reboot).
  std::set<std::string> journal_tokens, journaled_bundles;
  for (const auto& name : names_in(folder)) {
    if (!name.starts_with(journal_prefix) || !name.ends_with(journal_suffix)) continue;
    std::string token = name.substr(journal_prefix.size(), name.size() - journal_prefix.size() - journal_suffix.size());
    // Written whole by a rename, so never torn: one we cannot read is not ours.
    auto journal = read_journal(folder / path_of(name));
    if (!journal) continue;
    bool done;
    {
      auto lock = renames_lock();
      done = journal->committed ? finish_placement(folder, token, *journal) : undo_placement(folder, token, *journal);
    }
    if (!done) {
      journal_tokens.insert(token);
      for (const auto& b : journal->bundles) journaled_bundles.insert(b.name);
    }
  }
  for (const auto& name : names_in(folder)) {
    fs::path p = folder / path_of(name);
    if (is_named(name, probe_prefix) || is_named(name, journal_prefix, ".json.tmp")) {
      remove_quietly(p);
    } else if (auto token = token_after(name, incoming_infix); !token.empty()) {
      if (!journal_tokens.contains(std::string(token))) remove_quietly(p);
    } else if (!token_after(name, aside_infix).empty()) {
      remove_quietly(p);
    } else if (auto bundle = backed_up_bundle(name); !bundle.empty()) {
      // No journal owns it: left by an older version of the program. When its
      // bundle is gone, it is the only copy, and goes back under the real name.
      std::string real(bundle);
      if (!journaled_bundles.contains(real) && !exists_at(folder / real)) {
        auto lock = renames_lock();
        std::error_code ec;
        platform::rename_entry(p, folder / real, ec);
      }
    }
  }
}

void recover_plugin_folder(const fs::path& folder) {
  auto lock = platform::FolderLock::take(folder, false);
  if (lock && *lock) repair_plugin_folder(folder);
}

void sweep_downloads(const fs::path& downloads) {
  // Every run that keeps working files here holds the folder's lock shared: had
  // alone, it says that each one left is from a run that has ended, whatever the
  // number of its process and whether that number is in use again.
  auto alone = platform::FolderLock::take(downloads, false);
  if (!alone || !*alone) return;
  for (const auto& name : names_in(downloads))
    if (is_work_name(name, staging_prefix) || is_work_name(name, result_prefix, result_suffix))
      remove_quietly(downloads / path_of(name));
}

void recover_interrupted(const fs::path& data_folder, const Locations& locations) {
  if (auto downloads = downloads_folder(data_folder)) sweep_downloads(*downloads);
  for (const auto& root : inventory_roots(locations)) {
    recover_plugin_folder(root.vst3);
    if (root.au) recover_plugin_folder(*root.au);
  }
}

}  // namespace tarn::install
