#pragma once
// Starting other programs. Arguments always travel as a list, never through a shell.
#include <optional>
#include <string>
#include <vector>

namespace tarn::platform {

struct ProcessOutput {
  int exit_code;  // -1 when the process was ended by a signal
  std::string standard_output;
};

// Runs argv[0] (searched on PATH when it has no slash) with standard input closed,
// waits for it and collects its standard output. nullopt when it could not be started.
std::optional<ProcessOutput> run_capture(const std::vector<std::string>& argv);

}  // namespace tarn::platform
