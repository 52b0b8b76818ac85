#include "installer.hpp"

#include <cstdint>

#include "digest.hpp"
#include "messages.hpp"
#include "process.hpp"
#include "path_text.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

std::expected<void, text::Text> run_installer(const fs::path& installer, const std::string& sha256,
                                               const std::string& display_name) {
  if (auto verified = verify_digest(installer, sha256); !verified) return verified;
  auto status = platform::open_and_wait(utf8_of(installer), {"/SILENT", "/NORESTART", "/SUPPRESSMSGBOXES"});
  if (!status) return std::unexpected(messages::declined_install);
  if (*status != 0) return std::unexpected(messages::installer_stopped(display_name, static_cast<std::uint32_t>(*status)));
  return {};
}

}  // namespace tarn::install
