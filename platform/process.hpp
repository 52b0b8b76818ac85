#pragma once
// Starting other programs. Arguments always travel as a list, never through a shell.
#include <expected>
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

// Runs argv[0] and waits without time limit. The answer is its exit status
// (128 + the signal number when a signal ended it), or the system's text when it
// could not be started.
std::expected<int, std::string> run_wait(const std::vector<std::string>& argv);

// Starts argv[0] without waiting for it and without keeping anything of it; the
// child is reaped by the system. The system's text when it could not be started.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// The decimal identifier of this process.
unsigned long process_id();

// The path of the running executable, or the system's text.
std::expected<std::string, std::string> own_executable_path();

}  // namespace tarn::platform
