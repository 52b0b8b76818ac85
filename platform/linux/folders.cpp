#include "folders.hpp"

#include <cstdlib>
#include <cstring>

namespace tarn::platform {

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::expected<std::filesystem::path, std::string> local_app_data() {
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg);
  if (auto home = environment("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".local" / "share";
  return std::unexpected(std::string("Impossible de trouver le dossier des données locales (HOME n'est pas défini)."));
}

std::filesystem::path fallback_common_vst3_folder() { return "/usr/lib/vst3"; }

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string error_text(int error_number) { return std::strerror(error_number); }

}  // namespace tarn::platform

#include <unistd.h>

namespace tarn::platform {

void adopt_tree(const std::filesystem::path& root) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  (void)::lchown(root.c_str(), uid, gid);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    (void)::lchown(it->path().c_str(), uid, gid);
}

}  // namespace tarn::platform
