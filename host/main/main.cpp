#include <string>
#include <vector>
#include "install/elevated_mode.hpp"
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 2 && args[1] == tarn::install::elevated_switch) return tarn::install::elevated_main(args);
  return 0;
}
