#pragma once
// What every backend of the application host holds besides its window and web
// view: the program's options, the command context with the pool and dispatcher
// that serve it, the bridge, the single-instance claim, and the tray, made only
// once the page listens to it; and what the host does from any thread, which
// differs between backends only in how a task reaches the main loop.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/bridge.hpp"
#include "core/app_host.hpp"
#include "single_instance.hpp"
#include "task_pool.hpp"

namespace tarn::app {

using PickedFolder = std::expected<std::optional<std::filesystem::path>, std::string>;

struct HostCore {
  // `origin`: where the backend's web view serves the document from.
  HostCore(commands::HostServices& host, bridge::Backend& backend, assets::AssetTable assets, HostOptions options,
           std::string origin);
  virtual ~HostCore() = default;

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

  // Any thread.
  void receive_forwarded(platform::ForwardedStart start);
  PickedFolder pick_folder(const std::filesystem::path& start);
  void show_window_from_any_thread();
  void set_tray_language(const std::string& lang);

  // The backend's window, on the main thread.
  virtual void show_window() = 0;
  // The system's folder dialog; a choice that is not a local path counts as a cancel.
  virtual PickedFolder run_folder_picker(const std::filesystem::path& start) = 0;

 protected:
  // Any thread: runs `task` on the main loop, at once when already on it.
  void on_main(std::function<void()> task);

 private:
  bridge::Backend& backend_;
  std::function<void(const std::string&)> tray_language_;
  std::optional<std::string> early_tray_language_;  // asked for before the tray existed
};

}  // namespace tarn::app
