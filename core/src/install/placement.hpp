#pragma once
// Moving plugin bundles into a plugin folder without ever leaving a half-replaced
// plugin: a replaced bundle is renamed aside first and put back on any failure.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "locations.hpp"

namespace tarn::install {

struct FoundBundle {
  Format format;
  std::filesystem::path path;
};

inline constexpr const char* version_marker = "Contents/mervanto-tarn-version.txt";
inline constexpr const char* backup_suffix = ".mervanto-old";

// Direct children of `staging` named *.vst3 / *.component (case-sensitive) that
// are folders, sorted by path; the no-plugin text when there is none.
std::expected<std::vector<FoundBundle>, std::string> find_bundles(const std::filesystem::path& staging);

// Places every bundle of `staging` into `target`, writing the version marker when
// a version is given. On failure everything already moved is undone.
std::expected<void, std::string> place_bundles(const std::filesystem::path& staging, const PluginRoot& target,
                                               const std::optional<std::string>& version);

// Copies a folder tree, skipping symbolic links; the first failure's text.
std::expected<void, std::string> copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether files can be created in `folder` (created first when missing).
bool folder_writable(const std::filesystem::path& folder);

// Deletes a file or a folder tree, ignoring failures (cleanup of our own leftovers).
void remove_quietly(const std::filesystem::path& p);

// A name part unique to this operation in this process ("<pid>-<n>"), so that two
// installs running together never share a staging folder or a result file.
std::string unique_token();

}  // namespace tarn::install
