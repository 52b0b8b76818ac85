#include "program_arguments.hpp"

namespace tarn::platform {

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace tarn::platform
