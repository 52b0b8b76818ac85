/*
 * Creates the tray with menu actions that call back into the host, then hooks the host's language
 * changes to it.
 */
#include "core/setup.hpp"

namespace tarn::app {

std::expected<std::unique_ptr<tray::Tray>, std::string> setup(AppHost& host) {
  auto created = tray::Tray::create({
      .show_window = [&host] { host.show_main_window(); },
      .hide_window = [&host] { host.hide_main_window(); },
      .emit_tray = [&host](const std::string& choice) { host.emit("tray", choice); },
      .quit = [&host] { host.exit_program(); },
  });
  if (!created) return std::unexpected(created.error());
  // Stays valid after the return below: moving the unique_ptr hands over ownership, not the
  // object's address.
  tray::Tray* icon = created->get();
  host.set_tray_language_handler([icon](const std::string& lang) { icon->set_language(lang); });
  return std::move(*created);
}

}  // namespace tarn::app
