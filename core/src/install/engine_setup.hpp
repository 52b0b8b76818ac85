#pragma once
// What the engine is told by the program that runs it. The host finds these
// through platform/ once; the engine asks the system for none of them itself.
#include <chrono>
#include <filesystem>

#include "elevation.hpp"
#include "locations.hpp"
#include "net/transport.hpp"

namespace tarn::install {

struct EngineSetup {
  // The program's own folder in the per-user local application data; the
  // downloads folder is made inside it.
  std::filesystem::path data_folder;
  Elevation elevation;
  // The settings file and the system's VST3 folder.
  Locations locations;
  // How long a release download may receive nothing before it ends (tests wait
  // less than the user does).
  std::chrono::seconds stall_limit = net::default_stall_limit;
};

}  // namespace tarn::install
