#pragma once
// The application host: the main window and its web view, the embedded document
// served from the program's own origin, the command bridge, deep links and the
// window lifecycle. One implementation per system (gtk/app_host.cpp on
// GTK + WebKitGTK, windows/app_host.cpp on Win32 + WebView2). Everything here runs
// on the main thread unless a member says otherwise.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"
#include "dispatcher.hpp"
#include "single_instance.hpp"

namespace tarn::app {

struct HostCore;

struct HostOptions {
  std::vector<std::string> args;         // the process arguments, program path first
  std::filesystem::path own_executable;  // started again, elevated, by the engine
  std::filesystem::path data_folder;     // the program's per-user data (commands::program_data_folder)
  bool automation = false;               // let a WebDriver session drive the window
};

class AppHost final : public commands::HostServices {
 public:
  // Readies the system's window toolkit; the text says why it cannot be used.
  static std::expected<void, std::string> start_toolkit(int& argc, char**& argv);

  AppHost(assets::AssetTable assets, HostOptions options);
  ~AppHost() override;

  // Creates the window and loads the document. Call once, after start_toolkit.
  std::expected<void, std::string> build();

  // Runs the event loop until the program ends; answers the exit status.
  int run();

  // Any thread: a later start of the program handed over its arguments.
  void receive_forwarded(platform::ForwardedStart start);

  // Release the single-instance claim before the process restarts itself.
  void set_instance_guard(std::unique_ptr<platform::InstanceGuard> guard);

  // HostServices — callable from any thread.
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(
      const std::filesystem::path& start) override;
  void show_main_window() override;
  void exit_program() override;
  void restart_program() override;
  void set_tray_language(const std::string& lang) override;

  // Runs `make` once, on the main loop, when the tray is first wanted: when the
  // page first listens to tray events (it does so once its first frame is
  // drawn, so the icon costs the first frame nothing and no choice made in it
  // can reach a page that is not listening), when the page cannot load, or
  // after a few seconds at the latest.
  void on_tray_wanted(std::function<void()> make);

  // Plugs in the tray; called by the setup step. A language the page asked
  // for before the tray existed is applied at once.
  void set_tray_language_handler(std::function<void(const std::string&)> handler);
  void hide_main_window();

  struct Impl;

 private:
  // The backend's Impl as the core both backends share; the members that only
  // hand over to the core are written once, beside it.
  HostCore& core();

  std::unique_ptr<Impl> impl_;
};

}  // namespace tarn::app
