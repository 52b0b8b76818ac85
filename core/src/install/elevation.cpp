#include "elevation.hpp"

#include "downloads.hpp"
#include "file_text.hpp"
#include "messages.hpp"
#include "open_file.hpp"
#include "path_text.hpp"
#include "process.hpp"
#include "trim.hpp"
#include "work_path.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

std::expected<void, text::Text> request_elevated(const ElevatedRequest& request, const fs::path& settings_file,
                                                  const fs::path& downloads, const Elevation& elevation) {
  // Made here, empty: the elevated copy writes only into an existing regular
  // file, never creating one or following a link where the user could plant it.
  auto in_use = downloads_in_use(downloads);
  if (!in_use) return std::unexpected(in_use.error());
  WorkPath result_file(downloads, result_prefix, result_suffix);
  remove_quietly(result_file.path());  // a leftover of an earlier run whose process had this number
  if (std::FILE* made = platform::open_file(result_file.path(), "wb")) std::fclose(made);
  auto status = platform::run_elevated(elevation.launcher, utf8_of(elevation.own_executable), encode_elevated({request, settings_file, result_file.path()}));
  if (!status) return std::unexpected(messages::declined_change);
  // Read only as the file this process made: a link put in its place is not ours.
  std::error_code ec;
  bool own = fs::symlink_status(result_file.path(), ec).type() == fs::file_type::regular;
  std::string written = own ? read_file_text(result_file.path()).value_or("") : "";
  if (*status == 0) return {};
  if (!is_blank(written)) return std::unexpected(text::deserialize(written));
  return std::unexpected(messages::vst3_folder_failed);
}

}  // namespace tarn::install
