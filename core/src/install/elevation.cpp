#include "elevation.hpp"

#include "file_text.hpp"
#include "messages.hpp"
#include "process.hpp"
#include "trim.hpp"
#include "work_path.hpp"
#include "path_text.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

std::expected<void, std::string> request_elevated(const ElevatedRequest& request, const fs::path& downloads,
                                                  const Elevation& elevation) {
  WorkPath result_file(downloads, "elevated-", ".txt");
  auto status = platform::run_elevated(elevation.launcher, utf8_of(elevation.own_executable), encode_elevated({request, result_file.path()}));
  if (!status) return std::unexpected(std::string(messages::declined_change));
  std::string text = read_file_text(result_file.path()).value_or("");
  if (*status == 0) return {};
  if (!is_blank(text)) return std::unexpected(text);
  return std::unexpected(std::string(messages::vst3_folder_failed));
}

}  // namespace tarn::install
