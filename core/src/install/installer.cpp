#include "installer.hpp"

#include "digest.hpp"
#include "messages.hpp"
#include "process.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

std::expected<void, std::string> run_installer(const fs::path& installer, const std::string& sha256,
                                               const std::string& display_name) {
  if (auto verified = verify_digest(installer, sha256); !verified) return verified;
  // The download is written without execute permission; only a verified file gets it.
  std::error_code ec;
  fs::permissions(installer, fs::perms::owner_exec, fs::perm_options::add, ec);
  auto status = platform::run_wait({fs::absolute(installer).string(), "/SILENT", "/NORESTART", "/SUPPRESSMSGBOXES"});
  if (!status) return std::unexpected(std::string(messages::declined_install));
  if (*status != 0) return std::unexpected(messages::installer_stopped(display_name, static_cast<unsigned long>(*status)));
  return {};
}

}  // namespace tarn::install
