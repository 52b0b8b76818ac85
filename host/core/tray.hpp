#pragma once
// The notification-area icon and its menu: the way back to the hidden window, the
// program-update check and the settings screen, and the only way to quit.
// Everything here runs on the main thread.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::tray {

inline constexpr const char* tray_id = "mervanto-tarn";
inline constexpr const char* tray_tooltip = "Mervanto Tarn";

struct TrayActions {                 // all invoked on the main thread
  std::function<void()> show_window; // show, un-minimise, focus "main"
  std::function<void()> hide_window;
  std::function<void(const std::string&)> emit_tray;  // emits the event "tray" with this text
  std::function<void()> quit;        // ends the program with status 0
};

// The seven entries in order: "open", separator, "updates", "settings",
// separator, "close", "quit". Separators have the empty identifier and label.
const std::vector<std::string>& menu_ids();

// English for exactly "en", French for every other text, the empty one included.
std::vector<std::string> menu_labels(std::string_view lang);

// What choosing an entry does; an unknown identifier does nothing.
void handle_menu_choice(std::string_view id, const TrayActions& actions);

class Tray {
 public:
  // Creates the icon with its French menu. Needs GTK initialised.
  static std::expected<std::unique_ptr<Tray>, std::string> create(TrayActions actions);

  // Replaces the menu by one in this language; identifier, image and tooltip stay.
  void set_language(std::string_view lang);

  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  struct Impl;

 private:
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarn::tray
