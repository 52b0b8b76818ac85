// Process entry: the elevated switch first, then the application host. The same
// on every system; the host behind core/app_host.hpp is the system's own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "big_stack.hpp"
#include "config/identity.hpp"
#include "config/test_hooks.hpp"
#include "core/app_host.hpp"
#include "core/setup.hpp"
#include "data_folder.hpp"
#include "install/elevated_mode.hpp"
#include "install/recovery.hpp"
#include "process.hpp"
#include "program_arguments.hpp"
#include "single_instance.hpp"
#include "update/updater.hpp"

namespace {

constexpr int startup_failure = 101;

int fail_startup(const std::string& why) {
  std::cerr << "Mervanto Tarn n'a pas pu démarrer: " << why << std::endl;
  return startup_failure;
}


std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = tarn::platform::program_arguments(argc, argv);
  if (args.empty()) args.emplace_back("mervanto-tarn");
  // The elevated copy does one file operation and nothing else: no window, no
  // single-instance check, no facility.
  if (args.size() >= 2 && args[1] == tarn::install::elevated_switch) return tarn::install::elevated_main(args);

  // The asset table is built on a thread with a large stack, as on Windows where
  // the main thread's default stack is small.
  std::optional<tarn::assets::AssetTable> assets;
  if (!tarn::platform::run_on_thread_with_stack(8 * 1024 * 1024, [&] { assets.emplace(tarn::assets::AssetTable::embedded()); })) {
    std::cerr << "unable to create thread with 8MiB stack" << std::endl;
    return startup_failure;
  }
  if (!assets || assets->size() == 0) {
    std::cerr << "the embedded document is missing" << std::endl;
    return startup_failure;
  }

  auto claim = tarn::platform::claim_single_instance(std::string(tarn::config::identifier), {working_folder(), args});
  if (!claim) return fail_startup(claim.error());
  if (std::holds_alternative<tarn::platform::Forwarded>(*claim)) return 0;
  auto guard = std::move(std::get<std::unique_ptr<tarn::platform::InstanceGuard>>(*claim));
  auto data_folder = tarn::commands::program_data_folder();
  if (!data_folder) return fail_startup(data_folder.error().fr);
  // The one running instance repairs what an interrupted run left: a placement
  // cut short, working folders, the self-update's installer folders.
  tarn::install::recover_interrupted(*data_folder);
  tarn::update::sweep_installer_folders();

  if (auto toolkit = tarn::app::AppHost::start_toolkit(argc, argv); !toolkit) return fail_startup(toolkit.error());

  tarn::app::AppHost host(std::move(*assets), {args, tarn::platform::own_executable_or(args[0]), *data_folder,
                                                tarn::config::automation_requested()});
  if (auto built = host.build(); !built) return fail_startup(built.error());
  // The tray comes after the first frame; failing to make it still ends the start.
  std::unique_ptr<tarn::tray::Tray> tray;
  host.on_tray_wanted([&] {
    auto made = tarn::app::setup(host);
    if (!made) {
      fail_startup(made.error());
      std::fflush(nullptr);
      std::_Exit(startup_failure);
    }
    tray = std::move(*made);
  });

  // Forwarded starts arrive on the listener's thread; the host queues them to its loop.
  guard->listen([&host](tarn::platform::ForwardedStart start) { host.receive_forwarded(std::move(start)); });
  host.set_instance_guard(std::move(guard));

  return host.run();
}
