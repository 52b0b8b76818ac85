#pragma once
// Folders the system decides: the per-user data folder, the folder for files
// that live only while the program runs, private folders made in them, and the
// system's fallback for shared plugin folders, and the user's own one.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace tarn::platform {

// The per-user folder for application data that stays on this computer
// (Windows: the local application-data folder; Linux: $XDG_DATA_HOME, else
// ~/.local/share). The text says why when it cannot be found.
std::expected<std::filesystem::path, text::Text> local_app_data();

// A per-user folder for sockets, locks and other files that live only while the
// program runs (Linux: $XDG_RUNTIME_DIR when it is a folder of ours, else
// /tmp/<name>-<uid>, made private; Windows: the user's temporary folder joined
// with <name>). The text says why when no safe folder can be had.
std::expected<std::filesystem::path, text::Text> runtime_folder(std::string_view name);

// Makes `path` (and its parent folders) when missing and checks that it is a
// folder, not a link, that only this user can enter; others could otherwise
// plant or swap what we put there. The text says why it is refused.
std::expected<std::filesystem::path, text::Text> private_folder(const std::filesystem::path& path);

// The common program-files folder used when neither CommonProgramW6432 nor
// CommonProgramFiles is set, already joined with "VST3".
std::filesystem::path fallback_common_vst3_folder();

// The user's own VST3 folder, where plugins go unless the user chose another:
// Linux hosts look first in ~/.vst3, which needs no administrator. Windows has
// none: its plugins go to the common folder. Nullopt also when there is no home.
std::optional<std::filesystem::path> user_vst3_folder();

}  // namespace tarn::platform
