#pragma once
// Asking for administrator rights: a second copy of the program runs one file
// operation with those rights and leaves its outcome in a result file.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "elevated_operation.hpp"

#include "text/text.hpp"

namespace tarn::install {

struct Elevation {
  // Program (and its leading arguments) that starts a command with raised rights
  // where the system has no such verb of its own (Linux). Exit status 126 or 127
  // of the launcher means the user declined, as pkexec does.
  std::vector<std::string> launcher = {"pkexec"};
  // The program to start elevated: the running executable, as the host found it.
  std::filesystem::path own_executable;
};

// Runs the elevated copy for `request` with a result file in `downloads` and
// waits for it; `settings_file` is the user's, where the copy reads the folder
// the user chose. Success, or the declined text, the elevated copy's own text,
// or "L'installation dans le dossier VST3 a échoué.".
std::expected<void, text::Text> request_elevated(const ElevatedRequest& request,
                                                  const std::filesystem::path& settings_file,
                                                  const std::filesystem::path& downloads, const Elevation& elevation);

}  // namespace tarn::install
