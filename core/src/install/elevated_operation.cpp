#include "elevated_operation.hpp"

#include "path_text.hpp"

namespace tarn::install {

std::vector<std::string> encode_elevated(const ElevatedOperation& operation) {
  std::vector<std::string> argv{elevated_switch};
  if (const auto* place = std::get_if<PlaceRequest>(&operation.request))
    argv.insert(argv.end(), {"place", utf8_of(place->archive), place->sha256, utf8_of(place->vst3), place->version});
  else if (const auto* remove = std::get_if<RemoveRequest>(&operation.request))
    argv.insert(argv.end(), {"remove", utf8_of(remove->vst3), remove->name});
  argv.push_back(utf8_of(operation.settings_file));
  argv.push_back(utf8_of(operation.result_file));
  return argv;
}

std::expected<ElevatedOperation, InvalidElevated> decode_elevated(const std::vector<std::string>& argv) {
  if (argv.size() < 3 || argv[1] != elevated_switch) return std::unexpected(InvalidElevated{});
  std::filesystem::path result = path_of(argv.back());
  std::filesystem::path settings = path_of(argv[argv.size() - 2]);
  if (argv.size() == 9 && argv[2] == "place")
    return ElevatedOperation{PlaceRequest{path_of(argv[3]), argv[4], path_of(argv[5]), argv[6]}, settings, result};
  if (argv.size() == 7 && argv[2] == "remove")
    return ElevatedOperation{RemoveRequest{path_of(argv[3]), argv[4]}, settings, result};
  return std::unexpected(InvalidElevated{result});
}

}  // namespace tarn::install
