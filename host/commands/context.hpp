#pragma once
// Everything a command body works with besides its arguments. Shared by every
// command, read from several threads at once: members are set before the first
// invocation and not changed afterwards.
#include <filesystem>

#include "host_services.hpp"

namespace tarn::commands {

// New members get default initialisers so that every place building a context
// (the program, tarn-invoke, tests) keeps compiling.
struct CommandContext {
  HostServices& host;
  std::filesystem::path own_executable;  // for the elevated copy of the program
};

}  // namespace tarn::commands
