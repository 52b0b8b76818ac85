#pragma once
// What command bodies may ask of the program around them. The windowed program
// implements it on GTK; tarn-invoke implements it headless. Every member may be
// called from any thread unless its comment says otherwise.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarn::commands {

class HostServices {
 public:
  virtual ~HostServices() = default;

  // Sends a named event with its payload to every listener of the document.
  // Events of one caller reach the document in the order they were emitted.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;

  // Shows the native folder picker, opened in `start`, and blocks the calling thread
  // until the user answers: the chosen folder, nullopt when the user cancelled, or
  // the picker's own failure text.
  virtual std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(
      const std::filesystem::path& start) = 0;

  // Shows, un-minimises and focuses the main window; failures are ignored.
  virtual void show_main_window() = 0;

  // Ends the event loop and the process with status 0.
  virtual void exit_program() = 0;

  // Ends the process and starts the program again (after a self-update that returned).
  virtual void restart_program() = 0;

  // Follows the interface language in the tray menu ("en" → English, anything else French).
  virtual void set_tray_language(const std::string& lang) = 0;
};

}  // namespace tarn::commands
