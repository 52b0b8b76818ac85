// The tray menu's words and what its entries do, the same on every system.
#include "core/tray.hpp"

namespace tarn::tray {
namespace {

// Index i here pairs with index i of both label lists, so the three must change together: 3 is
// "settings", "Réglages…" and "Settings…".
const std::vector<std::string> ids = {"open", "", "updates", "settings", "", "close", "quit"};
const std::vector<std::string> french = {
    "Ouvrir Mervanto Tarn", "", "Rechercher les mises à jour…", "Réglages…", "", "Fermer la fenêtre",
    "Quitter Mervanto Tarn"};
const std::vector<std::string> english = {
    "Open Mervanto Tarn", "", "Check for Updates…", "Settings…", "", "Close Window", "Quit Mervanto Tarn"};

// Invoking an empty std::function throws, so an action left unset is skipped instead.
void call(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

const std::vector<std::string>& menu_ids() { return ids; }

// The match is exact: "en-GB" or "EN" gives French.
std::vector<std::string> menu_labels(std::string_view lang) { return lang == "en" ? english : french; }

void handle_menu_choice(std::string_view id, const TrayActions& actions) {
  if (id == "open") {
    call(actions.show_window);
  } else if (id == "updates" || id == "settings") {
    // The window is shown before the event goes out, so the screen the page opens is not left
    // behind a hidden window.
    call(actions.show_window);
    if (actions.emit_tray) actions.emit_tray(std::string(id));
  } else if (id == "close") {
    call(actions.hide_window);
  } else if (id == "quit") {
    call(actions.quit);
  }
}

}  // namespace tarn::tray
