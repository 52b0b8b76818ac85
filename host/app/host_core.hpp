#pragma once
// What every backend of the application host holds besides its window and web
// view: the program's options, the command context with the pool and dispatcher
// that serve it, the bridge, the single-instance claim, and the tray, made only
// once the page listens to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_host.hpp"
#include "bridge/bridge.hpp"
#include "task_pool.hpp"

namespace tarn::app {

struct HostCore {
  // `origin`: where the backend's web view serves the document from.
  HostCore(commands::HostServices& host, bridge::Backend& backend, assets::AssetTable assets, HostOptions options,
           std::string origin);

  assets::AssetTable assets;
  HostOptions options;
  commands::CommandContext context;
  commands::TaskPool pool;
  commands::Dispatcher dispatcher;
  bridge::Bridge bridge;
  std::unique_ptr<platform::InstanceGuard> guard;
  std::function<void()> make_tray;  // until the tray is wanted

  // Main thread: the page listens to the tray, or it is time to make it anyway.
  void tray_wanted();
  // Main thread: the tray's language; kept until the tray exists.
  void use_tray_language(const std::string& lang);
  void set_tray_language_handler(std::function<void(const std::string&)> handler);

 private:
  std::function<void(const std::string&)> tray_language_;
  std::optional<std::string> early_tray_language_;  // asked for before the tray existed
};

}  // namespace tarn::app
