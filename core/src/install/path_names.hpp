#pragma once
// Names that become paths: product identifiers, plugin and app names, archive
// entries. One rule for every system, so that a package or an identifier that
// would escape or misbehave on Windows is refused here too, where it would
// have worked by accident.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::install {

// One plain file or folder name: not empty, not "." or "..", no separator, no
// ":" (drive letters, drive-relative paths, alternate streams), no control
// character, no trailing dot or space, not a device name (CON, NUL, COM1, LPT1…,
// with or without an extension, in any letter case).
bool is_plain_name(std::string_view name);

// A relative path inside a folder, split at "/" and "\": "." and empty
// components are dropped, every other component must be a plain name. nullopt
// for a root, a share, ".." or any component that is not plain.
std::optional<std::vector<std::string>> relative_components(std::string_view path);

// The paths of one archive: two of them, or two of their folders, that differ
// only by letter case would be one file on Windows and two elsewhere.
class CaseClashes {
 public:
  // False when `components` (or one of its folders) differs only by case from
  // something added before.
  bool add(const std::vector<std::string>& components);

 private:
  std::map<std::string, std::string> seen_;  // folded path → path as written
};

}  // namespace tarn::install
