#pragma once
// What the engine is told by the program that runs it. The host finds these
// through platform/ once; the engine asks the system for none of them itself.
#include <filesystem>

#include "elevation.hpp"

namespace tarn::install {

struct EngineSetup {
  // The program's own folder in the per-user local application data; the
  // downloads folder is made inside it.
  std::filesystem::path data_folder;
  Elevation elevation;
};

}  // namespace tarn::install
