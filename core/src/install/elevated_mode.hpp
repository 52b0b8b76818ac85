#pragma once
#include <string>
#include <vector>

#include "elevated_operation.hpp"

namespace tarn::install {

// The elevated copy of the program: performs the one operation named in the
// argument list (argv[0] is the program, argv[1] the switch), writes its
// result file and returns the exit status (0 or 1).
int elevated_main(const std::vector<std::string>& argv);

}  // namespace tarn::install
