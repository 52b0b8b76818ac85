// The requesting side of an elevated operation, as a separate program so that a
// test can run it as an unprivileged user. It is also its own elevated copy.
//   elevation_requester place ARCHIVE SHA256 LAUNCHER...
//   elevation_requester remove NAME LAUNCHER...
// Prints "ok" or the failure text; exits 0 or 1.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "environment.hpp"
#include "folders.hpp"
#include "install/downloads.hpp"
#include "install/elevated_mode.hpp"
#include "install/path_text.hpp"
#include "install/release_install.hpp"
#include "install/uninstall.hpp"
#include "process.hpp"
#include "program_arguments.hpp"

int main(int argc, char** argv) {
  const auto args = tarn::platform::program_arguments(argc, argv);
  if (args.size() >= 2 && args[1] == tarn::install::elevated_switch) {
    // A test that checks the command line of the elevated copy reads what arrived
    // beside the result file.
    if (tarn::platform::environment("TARN_RECORD_ELEVATED_ARGS")) {
      std::ofstream record(tarn::install::path_of(args.back() + ".args"), std::ios::binary);
      for (std::size_t i = 1; i < args.size(); ++i) record << args[i] << "\n";
    }
    return tarn::install::elevated_main(args);
  }
  auto report = [](const std::expected<void, tarn::text::Text>& r) {
    std::cout << (r ? std::string("ok") : r.error().fr);
    return r ? 0 : 1;
  };
  // As the program does: its data folder and its own path found once, handed in.
  auto data = tarn::platform::local_app_data();
  if (!data) return report(std::unexpected(data.error()));
  tarn::install::EngineSetup setup{*data / "com.mervantoaudio.tarn", {{}, tarn::platform::own_executable_or(args[0])},
                                   tarn::install::system_locations()};
  if (args.size() >= 5 && args[1] == "place") {
    setup.elevation.launcher.assign(args.begin() + 4, args.end());
    auto downloads = tarn::install::downloads_folder(setup.data_folder);
    if (!downloads) return report(std::unexpected(downloads.error()));
    return report(tarn::install::place_archive(tarn::install::path_of(args[2]), args[3], *downloads,
                                               tarn::install::current_target(setup.locations), "1.0.0", setup));
  }
  if (args.size() >= 4 && args[1] == "remove") {
    setup.elevation.launcher.assign(args.begin() + 3, args.end());
    auto removed = tarn::install::uninstall_product(args[2], setup);
    if (!removed) return report(std::unexpected(removed.error()));
    return report({});
  }
  std::cerr << "usage: elevation_requester place ARCHIVE SHA256 LAUNCHER... | remove NAME LAUNCHER...\n";
  return 2;
}
