#include "command_table.hpp"

#include "install_commands.hpp"
#include "shell_commands.hpp"
#include "update_commands.hpp"

namespace tarn::commands {
namespace {

Shape product_ref() { return record({required("id", text()), required("name", text())}); }

Shape external_ref() {
  return record({
      required("id", text()),
      required("kind", text()),
      required("name", text()),
      optional("latest_url", nullable_text()),
      optional("win_uninstall_key", nullable_text()),
      optional("bundle_id", nullable_text()),
  });
}

Shape install_args() {
  return record({
      required("product_id", text()),
      required("name", text()),
      required("url", text()),
      required("sha256", text()),
      required("size_bytes", unsigned_integer()),
      optional("version", nullable_text()),
      optional("kind", nullable_text()),  // "installer" for apps, absent for plugins
  });
}

std::vector<Command> make_table() {
  using enum Runs;
  return {
      {"machine_info", {}, main_thread, machine_info},
      {"scan_installed", {required("products", list_of(product_ref()))}, main_thread, scan_installed},
      {"detect_external", {required("items", list_of(external_ref()))}, task_pool, detect_external},
      {"install_release", {required("args", install_args())}, task_pool, install_release},
      // Off the window's loop: an uninstall may wait for an administrator prompt,
      // or for an install of the same plugin to finish; the window keeps drawing.
      {"uninstall_product", {required("productId", text()), required("name", text())}, task_pool,
       uninstall_product},
      {"remove_legacy_copy", {required("name", text())}, main_thread, remove_legacy_copy},
      {"open_external_app",
       {required("name", text()), optional("winUninstallKey", nullable_text()),
        optional("bundleId", nullable_text())},
       main_thread, open_external_app},
      {"install_location", {}, main_thread, install_location},
      {"choose_vst3_folder", {required("reset", boolean()), optional("system", boolean())}, task_pool, choose_vst3_folder},
      {"tarn_latest", {}, task_pool, tarn_latest},
      {"tarn_self_update", {}, task_pool, tarn_self_update},
      {"set_tray_language", {required("lang", text())}, main_thread, set_tray_language},
  };
}

}  // namespace

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = make_table();
  return table;
}

const Command* find_command(const std::vector<Command>& table, const std::string& name) {
  for (const auto& c : table)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace tarn::commands
