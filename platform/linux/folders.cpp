#include "folders.hpp"
#include "platform_messages.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "environment.hpp"

namespace tarn::platform {

std::expected<std::filesystem::path, text::Text> local_app_data() {
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg);
  if (auto home = environment("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".local" / "share";
  return std::unexpected(messages::no_home);
}

std::expected<std::filesystem::path, text::Text> private_folder(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(path.string() + ": " + std::strerror(errno));
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(path.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::unexpected(messages::not_private(path.string()));
  return path;
}

std::expected<std::filesystem::path, text::Text> runtime_folder(std::string_view name) {
  // The session's runtime folder is private to the user by definition; it only has
  // to be a real folder of ours.
  if (auto xdg = environment("XDG_RUNTIME_DIR"); xdg && !xdg->empty() && xdg->front() == '/') {
    struct stat st{};
    if (::stat(xdg->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
      return std::filesystem::path(*xdg);
  }
  return private_folder(std::filesystem::path("/tmp") / (std::string(name) + "-" + std::to_string(::getuid())));
}

std::filesystem::path fallback_common_vst3_folder() { return "/usr/lib/vst3"; }

std::optional<std::filesystem::path> user_vst3_folder() {
  if (auto home = environment("HOME"); home && !home->empty() && home->front() == '/')
    return std::filesystem::path(*home) / ".vst3";
  return std::nullopt;
}

}  // namespace tarn::platform
