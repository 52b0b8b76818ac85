#pragma once
// Starting other programs. Arguments always travel as a list, never through a shell.
#include <expected>
#include <filesystem>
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

// Starts `program` with administrator rights and waits for it; its exit status,
// or nullopt when the user declined or it could not be started. Linux: through
// `launcher` (pkexec in production), whose status 126 or 127 means the prompt was
// dismissed or refused. Windows: the shell's "runas" verb; `launcher` is unused.
std::optional<int> run_elevated(const std::vector<std::string>& launcher, const std::string& program,
                                const std::vector<std::string>& arguments);

// The program's main window, set once by the host when it has made it: the
// administrator prompt of run_elevated (and of an installer open_and_wait
// starts) belongs to it while it is shown, so that it opens in front of it
// rather than behind. Without one (nullptr, or a window that is hidden or
// minimised) the prompt has no owner. Unused on Linux.
void set_prompt_owner(void* window);

// Opens a downloaded installer as the system opens programs and waits for it; its
// exit status, or nullopt when it could not be started (or the user declined the
// rights it asks for).
std::optional<int> open_and_wait(const std::string& program, const std::vector<std::string>& arguments);

// Starts an installed application without waiting (Windows: through explorer.exe,
// as the desktop would). The system's text when it could not be started.
std::expected<void, std::string> launch_application(const std::string& path);

// The decimal identifier of this process.
unsigned long process_id();

// Ends this process at once, as a crash or a power cut would: no clean-up, no
// flushing. Only the fault-injection hook of test builds calls it.
[[noreturn]] void end_abruptly();

// The path of the running executable, or the system's text.
std::expected<std::string, std::string> own_executable_path();

// The same, or `argv0` made absolute when the system cannot say (the program
// starts itself again from it: elevated copy, restart).
std::filesystem::path own_executable_or(const std::string& argv0);

}  // namespace tarn::platform
