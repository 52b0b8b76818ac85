#pragma once
// The file operations of the engine. Each hands the system its path in the form
// that works at any length, and rides out a moment's hold by another program.
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace tarn::platform {

// The path as the system is given it. On Windows the "\\?\" form ("\\?\UNC\"
// for a share), absolute, with "\" separators and no "." or "..", since that
// form is taken as it stands: without it a path longer than 260 characters fails
// wherever LongPathsEnabled is 0, the system's default, whatever the program's
// manifest says. A path already in that form is left alone. Elsewhere the path
// itself.
std::filesystem::path system_path(const std::filesystem::path& path);

// Creates the folder and its missing ancestors; a folder already there is no error.
void make_folders(const std::filesystem::path& folder, std::error_code& ec);

// Renames a file or folder; a file standing at `to` is replaced.
void rename_entry(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// Deletes a file, a link (never what it names) or an empty folder; nothing
// there is no error.
void remove_entry(const std::filesystem::path& path, std::error_code& ec);

// The size of the file at `path`.
std::uintmax_t file_size(const std::filesystem::path& path, std::error_code& ec);

// Whether a folder, or a link to one, stands at `path`.
bool is_folder(const std::filesystem::path& path);

// The bytes this user may still write on the volume of `folder`.
std::uintmax_t available_space(const std::filesystem::path& folder, std::error_code& ec);

// Whether the failure is another program holding the entry or a file inside it
// open (a plugin host that loaded the plugin): the user can close that program.
// On Windows such a hold that ends within about a second (a virus scanner
// reading what was just written) never reaches the caller of the operations
// above or of open_file: they try again meanwhile.
bool held_by_another_program(const std::error_code& ec);

}  // namespace tarn::platform
