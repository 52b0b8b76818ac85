#pragma once
// The record of one placement in a plugin folder, on the disk before the first
// change there and gone after the last, so that a run interrupted by a crash, a
// quit or a power cut is finished or undone by the next start. It lies beside
// the bundles: the elevated copy then trusts only a folder that administrators
// alone can write, never the user's downloads folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::install {

struct JournalBundle {
  std::string name;  // the bundle's folder name, "Orvane.vst3"
  bool replaces;     // a copy stood under that name before
};

struct Journal {
  std::vector<JournalBundle> bundles;
  // Every new copy stands under its real name: the next start only deletes the
  // backups. Before that, it puts the old copies back.
  bool committed = false;
};

inline constexpr std::string_view probe_prefix = ".mervanto-tarn-probe-";
inline constexpr std::string_view journal_prefix = ".mervanto-tarn-journal-";
inline constexpr std::string_view journal_suffix = ".json";
inline constexpr std::string_view incoming_infix = ".mervanto-new-";
inline constexpr std::string_view aside_infix = ".mervanto-removed-";
inline constexpr std::string_view backup_suffix = ".mervanto-old";

std::filesystem::path journal_path(const std::filesystem::path& folder, const std::string& token);
// ".<bundle>.mervanto-old", the backup of a replaced bundle.
std::filesystem::path backup_path(const std::filesystem::path& folder, const std::string& bundle);
// ".<bundle>.mervanto-new-<token>", the new copy until it takes the real name.
std::filesystem::path incoming_path(const std::filesystem::path& folder, const std::string& bundle, const std::string& token);
// ".<bundle>.mervanto-removed-<token>", a copy on its way out.
std::filesystem::path aside_path(const std::filesystem::path& folder, const std::string& bundle, const std::string& token);

// Writes the journal whole or not at all (a temporary file renamed over it), and
// waits until it is on the disk.
std::expected<void, std::string> write_journal(const std::filesystem::path& folder, const std::string& token,
                                               const Journal& journal);

// nullopt when the file is missing or not a journal of ours (only plain bundle
// names are accepted: a journal never reaches outside its folder).
std::optional<Journal> read_journal(const std::filesystem::path& file);

// Puts every old copy back under its real name and drops the new ones; true
// when the folder is as before and the journal is gone. Each step checks what is
// on the disk, so running it again after an interruption is safe.
bool undo_placement(const std::filesystem::path& folder, const std::string& token, const Journal& journal);

// Deletes the backups and the journal of a committed placement; true when done.
bool finish_placement(const std::filesystem::path& folder, const std::string& token, const Journal& journal);

// Takes `path` away in one rename to its aside name; the rename's failure text
// when it fails, and then nothing changed.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path, const std::string& token);

// Deletes a copy taken aside; what cannot be deleted now stays under the aside
// name for a later sweep.
void delete_aside(const std::filesystem::path& aside);

// Deletes the bundle's backup, by way of an aside name: what cannot be deleted
// yet (a file held open, a folder made read-only) is left for the next repair to
// delete, never under the backup name, which would stop every later update of
// the bundle and which a repair puts back when the bundle itself is gone.
void delete_backup(const std::filesystem::path& folder, const std::string& bundle, const std::string& token);

}  // namespace tarn::install
