#pragma once
// The one file operation an elevated copy of the program performs, and its
// command line, read and written in this one place by the requester and by
// the elevated copy.
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tarn::install {

inline constexpr const char* elevated_switch = "--mervanto-elevated";

// Places the bundles of a downloaded package into a plugin folder. The elevated
// copy verifies its own copy of the package against the digest again: the
// package lies in the user's downloads folder.
struct PlaceRequest {
  std::filesystem::path archive;
  std::string sha256;
  std::filesystem::path vst3;
  std::string version;  // empty: an empty marker, which reads as no version
};

// Deletes a plugin's bundle from a plugin folder.
struct RemoveRequest {
  std::filesystem::path vst3;
  std::string name;
};

using ElevatedRequest = std::variant<PlaceRequest, RemoveRequest>;

struct ElevatedOperation {
  ElevatedRequest request;
  // The requesting user's settings file: the elevated copy reads there itself the
  // one folder besides the system's VST3 folder that it may change.
  std::filesystem::path settings_file;
  std::filesystem::path result_file;
};

// The command line after the program's path: the switch, "place" or "remove",
// the request's texts, the settings file, the result file last.
std::vector<std::string> encode_elevated(const ElevatedOperation& operation);

// A command line that is not one of the two requests; the result file is still
// its last text, so that the copy can say why.
struct InvalidElevated {
  std::filesystem::path result_file;  // empty when there is nowhere to answer
};

// Reads the whole command line, the program's path first.
std::expected<ElevatedOperation, InvalidElevated> decode_elevated(const std::vector<std::string>& argv);

}  // namespace tarn::install
