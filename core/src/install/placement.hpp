#pragma once
// Moving plugin bundles into a plugin folder so that, as seen from that folder,
// each bundle is complete under its real name or absent: the new copy is
// prepared under a hidden name beside it, the old copy is renamed aside, the
// new one renamed in. A journal lets the next start finish or undo the work
// of a run that was interrupted.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "locations.hpp"

#include "text/text.hpp"

namespace tarn::install {

struct FoundBundle {
  Format format;
  std::filesystem::path path;
};

inline constexpr const char* version_marker = "Contents/mervanto-tarn-version.txt";

// Direct children of `staging` named *.vst3 / *.component (case-sensitive) that
// are folders, sorted by path; the no-plugin text when there is none.
std::expected<std::vector<FoundBundle>, text::Text> find_bundles(const std::filesystem::path& staging);

enum class Ownership {
  keep,   // the bundles stay the staging user's
  adopt,  // the elevated copy: they become the administrator's before they are exposed
};

// Places every bundle of `staging` into `target`, writing the version marker when
// a version is given. On failure everything already moved is undone.
std::expected<void, text::Text> place_bundles(const std::filesystem::path& staging, const PluginRoot& target,
                                               const std::optional<std::string>& version,
                                               Ownership ownership = Ownership::keep);

// Copies a folder tree, skipping symbolic links; the first failure's text.
std::expected<void, text::Text> copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether files can be created in `folder` (created first when missing).
bool folder_writable(const std::filesystem::path& folder);

}  // namespace tarn::install
