#pragma once
// The program's command line as UTF-8 texts, program path first. Windows hands
// main() its arguments in the ANSI code page, so there they are read again in
// UTF-16 from the system.
#include <string>
#include <vector>

namespace tarn::platform {

std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace tarn::platform
