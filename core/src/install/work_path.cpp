#include "work_path.hpp"

#include <atomic>
#include <charconv>
#include <mutex>
#include <set>

#include "listing.hpp"
#include "process.hpp"

namespace tarn::install {
namespace fs = std::filesystem;
namespace {

std::mutex live_mutex;
std::set<std::string, std::less<>>& live_tokens() {
  static std::set<std::string, std::less<>> tokens;
  return tokens;
}

}  // namespace

WorkToken::WorkToken() {
  static std::atomic<unsigned long> next{0};
  text_ = std::to_string(platform::process_id()) + "-" + std::to_string(++next);
  std::lock_guard lock(live_mutex);
  live_tokens().insert(text_);
}

WorkToken::~WorkToken() {
  std::lock_guard lock(live_mutex);
  live_tokens().erase(text_);
}

bool token_abandoned(std::string_view token) {
  auto dash = token.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == token.size()) return false;
  unsigned long pid = 0, n = 0;
  auto [p_end, p_ec] = std::from_chars(token.data(), token.data() + dash, pid);
  auto [n_end, n_ec] = std::from_chars(token.data() + dash + 1, token.data() + token.size(), n);
  if (p_ec != std::errc() || p_end != token.data() + dash || n_ec != std::errc() || n_end != token.data() + token.size())
    return false;
  if (pid == platform::process_id()) {
    std::lock_guard lock(live_mutex);
    return !live_tokens().contains(token);
  }
  return !platform::process_running(pid);
}

bool abandoned(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  return token_abandoned(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

WorkPath::WorkPath(const fs::path& folder, std::string_view prefix, std::string_view suffix)
    : path_(folder / (std::string(prefix) + token_.text() + std::string(suffix))) {}

WorkPath::~WorkPath() {
  if (!kept_) remove_quietly(path_);
}

bool exists_at(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

void remove_quietly(const fs::path& p) {
  // Deletes a link itself and never descends through one.
  std::error_code ec;
  platform::remove_tree(p, ec);
}

}  // namespace tarn::install
