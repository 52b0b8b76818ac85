#include "work_path.hpp"

#include <atomic>

#include "listing.hpp"
#include "process.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

WorkToken::WorkToken() {
  static std::atomic<unsigned long> next{0};
  text_ = std::to_string(platform::process_id()) + "-" + std::to_string(++next);
}

bool is_work_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  auto token = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  auto dash = token.find('-');
  auto digits = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(token.substr(0, dash)) && digits(token.substr(dash + 1));
}

WorkPath::WorkPath(const fs::path& folder, std::string_view prefix, std::string_view suffix)
    : path_(folder / (std::string(prefix) + token_.text() + std::string(suffix))) {}

WorkPath::~WorkPath() {
  if (!kept_) remove_quietly(path_);
}

bool exists_at(const fs::path& p) { return platform::kind_of(p).has_value(); }

void remove_quietly(const fs::path& p) {
  // Deletes a link itself and never descends through one.
  std::error_code ec;
  platform::remove_tree(p, ec);
}

}  // namespace tarn::install
