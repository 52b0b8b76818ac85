#include "elevated_mode.hpp"

#include <iostream>

namespace tarn::install {

int elevated_main(const std::vector<std::string>&) {
  std::cerr << "Arguments invalides.\n";
  return 1;
}

}  // namespace tarn::install
