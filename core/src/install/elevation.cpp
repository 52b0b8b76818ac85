#include "elevation.hpp"

#include "elevated_mode.hpp"
#include "file_text.hpp"
#include "messages.hpp"
#include "placement.hpp"
#include "process.hpp"
#include "trim.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

std::expected<void, std::string> request_elevated(const std::vector<std::string>& arguments, const fs::path& downloads,
                                                  const Elevation& elevation) {
  fs::path result_file = downloads / ("elevated-" + unique_token() + ".txt");
  remove_quietly(result_file);

  std::string executable = elevation.own_executable.string();
  if (executable.empty()) {
    auto own = platform::own_executable_path();
    if (!own) return std::unexpected(own.error());
    executable = *own;
  }
  std::vector<std::string> argv = {elevated_switch};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(result_file.string());

  auto status = platform::run_elevated(elevation.launcher, executable, argv);
  if (!status) {
    remove_quietly(result_file);
    return std::unexpected(std::string(messages::declined_change));
  }
  std::string text = read_file_text(result_file).value_or("");
  remove_quietly(result_file);
  if (*status == 0) return {};
  if (!is_blank(text)) return std::unexpected(text);
  return std::unexpected(std::string(messages::vst3_folder_failed));
}

}  // namespace tarn::install
