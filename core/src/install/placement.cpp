#include "placement.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "disk.hpp"
#include "error_text.hpp"
#include "fault_point.hpp"
#include "files.hpp"
#include "folder_lock.hpp"
#include "journal.hpp"
#include "listing.hpp"
#include "messages.hpp"
#include "open_file.hpp"
#include "ownership.hpp"
#include "path_text.hpp"
#include "recovery.hpp"
#include "renames_lock.hpp"
#include "work_path.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

namespace {

std::expected<void, std::error_code> rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  platform::rename_entry(from, to, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

// A plugin host that loaded the plugin keeps its files open, and the bundle
// cannot take its backup name: the user is told what to close.
text::Text cannot_place(const std::string& bundle, const std::error_code& ec) {
  const text::Text reason = platform::error_text(ec);
  return platform::held_by_another_program(ec) ? messages::cannot_place_held(bundle, reason)
                                               : messages::cannot_place(bundle, reason);
}

std::expected<void, text::Text> write_marker(const fs::path& bundle, const std::string& version) {
  std::FILE* out = platform::open_file(bundle / version_marker, "wb");
  if (!out) return std::unexpected(platform::error_text(errno));
  bool written = std::fwrite(version.data(), 1, version.size(), out) == version.size();  // no line end
  int saved = errno;
  if (std::fclose(out) != 0 || !written) return std::unexpected(platform::error_text(written ? errno : saved));
  return {};
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Byte for byte with the system's own error text: the library's copy reports a
// full disk as a plain input/output error.
std::expected<void, text::Text> copy_file_contents(const fs::path& from, const fs::path& to) {
  std::unique_ptr<std::FILE, FileCloser> in(platform::open_file(from, "rb"));
  if (!in) return std::unexpected(platform::error_text(errno));
  std::unique_ptr<std::FILE, FileCloser> out(platform::open_file(to, "wb"));
  if (!out) return std::unexpected(platform::error_text(errno));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0 && std::fwrite(buffer.data(), 1, n, out.get()) != n) return std::unexpected(platform::error_text(errno));
    if (n < buffer.size()) {
      if (std::ferror(in.get())) return std::unexpected(platform::error_text(errno));
      break;
    }
  }
  if (std::fclose(out.release()) != 0) return std::unexpected(platform::error_text(errno));
  return {};
}

// The new copy under its hidden name in the plugin folder: renamed there from
// the staging folder when both lie on one volume, copied otherwise; then marked
// with its version, so that it is complete before it takes the real name.
std::expected<void, text::Text> prepare_incoming(const fs::path& staged, const fs::path& incoming,
                                                  const std::optional<std::string>& version, Ownership ownership) {
  remove_quietly(incoming);
  if (!rename_path(staged, incoming)) {
    fault_point("copying across volumes");
    if (auto r = copy_tree(staged, incoming); !r) return r;
    remove_quietly(staged);
  }
  fault_point("new copy beside the old one");
  if (version) {
    if (auto r = write_marker(incoming, *version); !r) return r;
    fault_point("version marker written");
  }
  // Moved in by rename, the bundle still belongs to the user who staged it: that
  // user could change plugin code in a folder only administrators may write.
  if (ownership == Ownership::adopt) platform::adopt_tree(incoming);
  return {};
}

// The renames that give the new copies their real names, in order; the caller
// holds the renames lock.
std::expected<void, text::Text> swap_in(const fs::path& folder, const std::string& token, const Journal& journal) {
  for (const auto& b : journal.bundles) {
    fs::path target = folder / path_of(b.name);
    if (b.replaces) {
      if (auto r = rename_path(target, backup_path(folder, b.name)); !r)
        return std::unexpected(cannot_place(b.name, r.error()));
      fault_point("old copy renamed aside");
    }
    if (auto r = rename_path(incoming_path(folder, b.name, token), target); !r)
      return std::unexpected(cannot_place(b.name, r.error()));
    fault_point("new copy renamed into place");
  }
  platform::flush_entry(folder);
  return {};
}

std::expected<void, text::Text> place_in_folder(const std::vector<FoundBundle>& bundles, const fs::path& folder,
                                                const std::optional<std::string>& version, Ownership ownership) {
  // Every failure names the bundle it stopped, in the user's words around the system's.
  const std::string first = utf8_of(bundles.front().path.filename());
  std::error_code ec;
  platform::make_folders(folder, ec);
  if (ec) return std::unexpected(messages::cannot_place(first, platform::error_text(ec)));
  // Held to the end: another install or an uninstall of the same plugin, in
  // this process or another, waits instead of renaming under our feet. What an
  // interrupted run left here is repaired first, now that none can be at work.
  auto folder_lock = platform::FolderLock::take(folder, true);
  if (!folder_lock) return std::unexpected(messages::cannot_place(first, folder_lock.error()));
  repair_plugin_folder(folder);
  WorkToken token;
  Journal journal;
  for (const auto& b : bundles) {
    auto name = utf8_of(b.path.filename());
    bool replaces = exists_at(folder / path_of(name));
    // A backup left by an interrupted run of an older version, while a copy
    // stands under the real name: that copy is the one to keep. Deleted before
    // the journal is written, so that any backup seen later is this run's.
    if (replaces) {
      fs::path stale = backup_path(folder, name);
      delete_backup(folder, name, token.text());
      if (exists_at(stale))
        return std::unexpected(
            messages::cannot_place(name, platform::error_text(std::make_error_code(std::errc::directory_not_empty))));
    }
    journal.bundles.push_back({name, replaces});
  }
  if (auto w = write_journal(folder, token.text(), journal); !w) return std::unexpected(messages::cannot_place(first, w.error()));
  fault_point("journal written");

  auto roll_back = [&](const text::Text& why) -> std::expected<void, text::Text> {
    auto lock = renames_lock();
    undo_placement(folder, token.text(), journal);  // when it cannot finish, the journal stays for the next start
    return std::unexpected(why);
  };
  for (const auto& b : bundles) {
    const auto name = utf8_of(b.path.filename());
    auto r = prepare_incoming(b.path, incoming_path(folder, name, token.text()), version, ownership);
    if (!r) return roll_back(messages::cannot_place(name, r.error()));
  }
  // The new copies only: on Windows each file is flushed by itself, and the
  // folder holds every other plugin of the computer too.
  for (const auto& b : journal.bundles) platform::flush_tree(incoming_path(folder, b.name, token.text()));
  fault_point("new copies on the disk");
  {
    auto lock = renames_lock();
    if (auto r = swap_in(folder, token.text(), journal); !r) {
      undo_placement(folder, token.text(), journal);
      return r;
    }
    journal.committed = true;
    if (auto w = write_journal(folder, token.text(), journal); !w) {
      undo_placement(folder, token.text(), journal);
      return std::unexpected(messages::cannot_place(first, w.error()));
    }
    fault_point("journal committed");
  }
  finish_placement(folder, token.text(), journal);
  fault_point("backups deleted");
  return {};
}

}  // namespace

std::expected<std::vector<FoundBundle>, text::Text> find_bundles(const fs::path& staging) {
  std::vector<FoundBundle> found;
  std::error_code ec;
  for (const auto& e : platform::folder_entries(staging, ec)) {
    if (e.kind != platform::EntryKind::folder) continue;
    auto ext = utf8_of(e.path.extension());
    if (ext == ".vst3") found.push_back({Format::vst3, e.path});
    else if (ext == ".component") found.push_back({Format::au, e.path});
  }
  if (found.empty()) return std::unexpected(messages::no_plugin);
  // Component by component in byte order; all children share the parent, so the
  // names decide.
  std::sort(found.begin(), found.end(),
            [](const FoundBundle& a, const FoundBundle& b) { return a.path.filename().native() < b.path.filename().native(); });
  return found;
}

std::expected<void, text::Text> place_bundles(const fs::path& staging, const PluginRoot& target,
                                               const std::optional<std::string>& version, Ownership ownership) {
  auto found = find_bundles(staging);
  if (!found) return std::unexpected(found.error());
  std::erase_if(*found, [&](const FoundBundle& b) { return b.format == Format::au && !target.au; });
  if (found->empty()) return std::unexpected(messages::no_plugin);

  // On this platform every bundle goes to the VST3 folder; with an AU folder the
  // two kinds are placed one folder after the other, each with its own journal.
  for (Format format : {Format::vst3, Format::au}) {
    std::vector<FoundBundle> here;
    for (const auto& b : *found)
      if (b.format == format) here.push_back(b);
    if (here.empty()) continue;
    const fs::path& folder = format == Format::vst3 ? target.vst3 : *target.au;
    if (auto r = place_in_folder(here, folder, version, ownership); !r) return r;
  }
  return {};
}

std::expected<void, text::Text> copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  platform::make_folders(to, ec);
  if (ec) return std::unexpected(platform::error_text(ec));
  auto entries = platform::folder_entries(from, ec);
  if (ec) return std::unexpected(platform::error_text(ec));
  for (const auto& e : entries) {
    if (e.kind == platform::EntryKind::link) continue;  // links are never copied into a plugin folder
    const auto dest = to / e.path.filename();
    if (e.kind == platform::EntryKind::folder) {
      if (auto r = copy_tree(e.path, dest); !r) return r;
    } else if (auto r = copy_file_contents(e.path, dest); !r) {
      return r;
    }
  }
  return {};
}

bool folder_writable(const fs::path& folder) {
  std::error_code ec;
  platform::make_folders(folder, ec);
  if (ec) return false;
  WorkPath probe(folder, probe_prefix);
  std::FILE* out = platform::open_file(probe.path(), "wb");
  if (!out) return false;
  std::fclose(out);
  return true;
}

}  // namespace tarn::install
