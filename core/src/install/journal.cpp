#include "journal.hpp"

#include <nlohmann/json.hpp>

#include "disk.hpp"
#include "error_text.hpp"
#include "fault_point.hpp"
#include "file_text.hpp"
#include "files.hpp"
#include "listing.hpp"
#include "open_file.hpp"
#include "path_names.hpp"
#include "path_text.hpp"
#include "work_path.hpp"

namespace tarn::install {
namespace fs = std::filesystem;
namespace {

bool renamed(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  platform::rename_entry(from, to, ec);
  return !ec;
}

bool removed(const fs::path& file) {
  std::error_code ec;
  platform::remove_entry(file, ec);
  return !ec || !exists_at(file);
}

}  // namespace

fs::path journal_path(const fs::path& folder, const std::string& token) {
  return folder / (std::string(journal_prefix) + token + std::string(journal_suffix));
}

fs::path backup_path(const fs::path& folder, const std::string& bundle) {
  return folder / path_of("." + bundle + std::string(backup_suffix));
}

fs::path incoming_path(const fs::path& folder, const std::string& bundle, const std::string& token) {
  return folder / path_of("." + bundle + std::string(incoming_infix) + token);
}

fs::path aside_path(const fs::path& folder, const std::string& bundle, const std::string& token) {
  return folder / path_of("." + bundle + std::string(aside_infix) + token);
}

std::expected<void, std::string> write_journal(const fs::path& folder, const std::string& token, const Journal& journal) {
  nlohmann::ordered_json doc = {{"committed", journal.committed}, {"bundles", nlohmann::ordered_json::array()}};
  for (const auto& b : journal.bundles) doc["bundles"].push_back({{"name", b.name}, {"replaces", b.replaces}});
  fs::path file = journal_path(folder, token);
  fs::path temporary = file;
  temporary += ".tmp";
  {
    std::FILE* out = platform::open_file(temporary, "wb");
    if (!out) return std::unexpected(platform::error_text(errno));
    std::string text = doc.dump();
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    int saved = errno;
    if (std::fclose(out) != 0 || !written) {
      remove_quietly(temporary);
      return std::unexpected(platform::error_text(written ? errno : saved));
    }
  }
  platform::flush_entry(temporary);
  std::error_code ec;
  platform::rename_entry(temporary, file, ec);
  if (ec) {
    remove_quietly(temporary);
    return std::unexpected(platform::error_text(ec));
  }
  platform::flush_entry(file);
  return {};
}

std::optional<Journal> read_journal(const fs::path& file) {
  auto text = read_file_text(file);
  if (!text) return std::nullopt;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array()) return std::nullopt;
  Journal journal;
  journal.committed = doc.value("committed", false) == true;
  for (const auto& b : doc["bundles"]) {
    if (!b.is_object() || !b.contains("name") || !b["name"].is_string()) return std::nullopt;
    auto name = b["name"].get<std::string>();
    if (!is_plain_name(name)) return std::nullopt;
    journal.bundles.push_back({name, b.value("replaces", false) == true});
  }
  return journal;
}

namespace {

std::expected<fs::path, std::string> move_to_aside(const fs::path& path, const fs::path& aside) {
  remove_quietly(aside);  // left by an interrupted earlier attempt
  std::error_code ec;
  platform::rename_entry(path, aside, ec);
  if (ec) return std::unexpected(platform::error_text(ec));
  fault_point("moved aside");
  platform::flush_entry(path.parent_path());
  return aside;
}

}  // namespace

std::expected<fs::path, std::string> move_aside(const fs::path& path, const std::string& token) {
  return move_to_aside(path, aside_path(path.parent_path(), utf8_of(path.filename()), token));
}

void delete_backup(const fs::path& folder, const std::string& bundle, const std::string& token) {
  fs::path backup = backup_path(folder, bundle);
  if (!exists_at(backup)) return;
  if (auto aside = move_to_aside(backup, aside_path(folder, bundle, token))) delete_aside(*aside);
  else remove_quietly(backup);
}

void delete_aside(const fs::path& aside) {
  // File by file, so that an interruption half-way is a real possibility the
  // fault-injection tests reach; what stays is under the aside name only.
  std::vector<fs::path> files;
  for (const auto& e : platform::tree_entries(aside))
    if (e.kind != platform::EntryKind::folder) files.push_back(e.path);
  std::error_code ec;
  for (const auto& f : files) {
    platform::remove_entry(f, ec);
    fault_point("deleting aside copy");
  }
  remove_quietly(aside);
}

bool undo_placement(const fs::path& folder, const std::string& token, const Journal& journal) {
  for (auto it = journal.bundles.rbegin(); it != journal.bundles.rend(); ++it) {
    fs::path target = folder / path_of(it->name), backup = backup_path(folder, it->name);
    remove_quietly(incoming_path(folder, it->name, token));
    // A new copy stands under the real name when there was none before, or when
    // the old one already waits under its backup name.
    bool new_copy_in_place = exists_at(target) && (!it->replaces || exists_at(backup));
    if (new_copy_in_place) {
      auto aside = move_aside(target, token);
      if (!aside) return false;
      delete_aside(*aside);
    }
    if (it->replaces && exists_at(backup) && !renamed(backup, target)) return false;
  }
  platform::flush_entry(folder);
  return removed(journal_path(folder, token));
}

bool finish_placement(const fs::path& folder, const std::string& token, const Journal& journal) {
  for (const auto& b : journal.bundles) {
    remove_quietly(incoming_path(folder, b.name, token));
    if (b.replaces) delete_backup(folder, b.name, token);
  }
  return removed(journal_path(folder, token));
}

}  // namespace tarn::install
