#pragma once
// Starting the program's own installer during a self-update. Arguments travel
// as a list, never through a command interpreter.
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tarn::platform {

// The program's own installer during a self-update, as each system wants it run.
// Windows: started through the shell, which asks for the administrator when the
// installer's manifest does, and not waited for, since it replaces the program's
// files only once the program has ended and then starts it again itself (its
// /UPDATE switch): nullopt. Linux: the package installer replaces the files while
// the program runs, so it is waited for, and its exit status tells whether the
// program may start again. The system's text when it could not be started.
std::expected<std::optional<int>, std::string> run_program_installer(const std::vector<std::string>& argv);

}  // namespace tarn::platform
