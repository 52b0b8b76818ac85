#pragma once
// The program's own working files — staging folders, probes, result files,
// journals, copies on their way in or out of a plugin folder — carry a token
// "<pid>-<n>" in their names, so that a later run can tell them from everything
// else. Whether one is still in use is told by the folder's lock, never by the
// number: after a reboot numbers are handed out again.
#include <filesystem>
#include <string>
#include <string_view>

namespace tarn::install {

// A fresh token, unique among those of the processes running now.
class WorkToken {
 public:
  WorkToken();
  WorkToken(const WorkToken&) = delete;
  WorkToken& operator=(const WorkToken&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Whether `name` is "<prefix><token><suffix>", a token being "<digits>-<digits>".
bool is_work_name(std::string_view name, std::string_view prefix, std::string_view suffix = "");

// The working files of the downloads folder.
inline constexpr std::string_view staging_prefix = "staging-";
inline constexpr std::string_view result_prefix = "elevated-";
inline constexpr std::string_view result_suffix = ".txt";

// A path named "<prefix><token><suffix>" in `folder`, deleted with everything
// below it when the object goes away, whether the operation succeeded or not.
class WorkPath {
 public:
  WorkPath(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix = "");
  ~WorkPath();
  WorkPath(const WorkPath&) = delete;
  WorkPath& operator=(const WorkPath&) = delete;
  const std::filesystem::path& path() const { return path_; }
  const std::string& token() const { return token_.text(); }
  // Leaves the path for a later run to deal with (a journal whose undo failed).
  void keep() { kept_ = true; }

 private:
  WorkToken token_;
  std::filesystem::path path_;
  bool kept_ = false;
};

// Whether anything stands at `p` (a link counts as itself, never followed).
bool exists_at(const std::filesystem::path& p);

// Deletes a file or a folder tree, ignoring failures. A link is deleted itself,
// never followed.
void remove_quietly(const std::filesystem::path& p);

}  // namespace tarn::install
