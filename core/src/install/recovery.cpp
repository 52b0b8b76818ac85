#include "recovery.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "downloads.hpp"
#include "journal.hpp"
#include "inventory.hpp"
#include "listing.hpp"
#include "work_path.hpp"
#include "path_text.hpp"

namespace tarn::install {
namespace fs = std::filesystem;
namespace {

// Two recoveries of one process (the start and an install begun at once) must
// not repair the same journal together.
std::mutex recovery_mutex;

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
  constexpr std::string_view suffix = ".mervanto-old";
  if (!name.starts_with('.') || !name.ends_with(suffix) || name.size() <= suffix.size() + 1) return {};
  auto bundle = name.substr(1, name.size() - suffix.size() - 1);
  return bundle.ends_with(".vst3") || bundle.ends_with(".component") ? bundle : std::string_view{};
}

}  // namespace

void recover_plugin_folder(const fs::path& folder) {
  std::lock_guard guard(recovery_mutex);
  // Journals first: they say which hidden copies and backups are whose.
  std::set<std::string> journal_tokens, journaled_bundles;
  for (const auto& name : names_in(folder)) {
    if (!name.starts_with(journal_prefix) || !name.ends_with(journal_suffix)) continue;
    std::string token = name.substr(journal_prefix.size(), name.size() - journal_prefix.size() - journal_suffix.size());
    auto journal = read_journal(folder / path_of(name));
    bool done = false;
    if (token_abandoned(token)) {
      if (!journal) {
        // Written whole by a rename, so never torn: this is not one of ours.
        continue;
      }
      auto lock = renames_lock();
      done = journal->committed ? finish_placement(folder, token, *journal) : undo_placement(folder, token, *journal);
    }
    if (!done) {
      journal_tokens.insert(token);
      if (journal)
        for (const auto& b : journal->bundles) journaled_bundles.insert(b.name);
    }
  }
  for (const auto& name : names_in(folder)) {
    fs::path p = folder / path_of(name);
    if (abandoned(name, probe_prefix) || abandoned(name, journal_prefix, ".json.tmp")) {
      remove_quietly(p);
    } else if (auto token = token_after(name, incoming_infix); !token.empty()) {
      if (token_abandoned(token) && !journal_tokens.contains(std::string(token))) remove_quietly(p);
    } else if (auto aside = token_after(name, aside_infix); !aside.empty()) {
      if (token_abandoned(aside)) remove_quietly(p);
    } else if (auto bundle = backed_up_bundle(name); !bundle.empty()) {
      // No journal owns it: left by an older version of the program. When its
      // bundle is gone, it is the only copy, and goes back under the real name.
      std::string real(bundle);
      if (!journaled_bundles.contains(real) && !exists_at(folder / real)) {
        auto lock = renames_lock();
        std::error_code ec;
        fs::rename(p, folder / real, ec);
      }
    }
  }
}

void sweep_downloads(const fs::path& downloads) {
  for (const auto& name : names_in(downloads))
    if (abandoned(name, "staging-") || abandoned(name, "elevated-", ".txt")) remove_quietly(downloads / path_of(name));
}

void recover_interrupted(const fs::path& data_folder) {
  if (auto downloads = downloads_folder(data_folder)) sweep_downloads(*downloads);
  for (const auto& root : inventory_roots()) {
    recover_plugin_folder(root.vst3);
    if (root.au) recover_plugin_folder(*root.au);
  }
}

}  // namespace tarn::install
