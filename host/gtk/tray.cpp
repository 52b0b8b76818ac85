/*
 * Shows an icon in the notification area through the Ayatana indicator library and turns clicks on
 * its GTK menu into calls of the TrayActions. Creation writes the image to disk, points the
 * indicator at its folder and installs a French menu; a language change builds a whole new menu
 * and swaps it in. Menu items keep a raw pointer to the Impl, which therefore stays at one heap
 * address and outlives its menu.
 */
#include "core/tray.hpp"

#include <glib/gstdio.h>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "config/identity.hpp"
#include "folders.hpp"
#include "gtk/tray_icon.hpp"
#include "core/messages.hpp"

namespace tarn::tray {
namespace {

// The indicator finds its image by name in a folder of its own.
constexpr const char* icon_name = "mervanto-tarn";

// Takes over `error`: the message is copied before the error is freed, and a null error gives an
// empty string.
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "";
  g_clear_error(&error);
  return text;
}

// The image lives in a fixed folder of the user's runtime folder, only ours to
// write, so that no one swaps it under the indicator; being fixed, a program that
// ends without cleaning up (quit ends the process at once) leaves nothing new.
std::expected<std::string, text::Text> icon_folder() {
  auto runtime = platform::runtime_folder(config::identifier);
  if (!runtime) return std::unexpected(runtime.error());
  auto folder = platform::private_folder(*runtime / (std::string(tray_id) + "-tray"));
  if (!folder) return std::unexpected(folder.error());
  return folder->string();
}

}  // namespace

struct Tray::Impl {
  TrayActions actions;
  // Empty until `create` has obtained the folder, which tells the destructor whether there is
  // anything to remove.
  std::string icon_folder;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;  // our own reference, besides the indicator's

  // Also cleans up after a `create` that failed halfway, hence the checks. The menu is dropped in
  // the body, while `actions` still exists.
  ~Impl() {
    if (indicator != nullptr) g_object_unref(indicator);
    drop_menu(menu);
    if (!icon_folder.empty()) {
      g_remove((icon_folder + "/" + icon_name + ".png").c_str());
      g_rmdir(icon_folder.c_str());
    }
  }

  // Destroying the menu also destroys its items and their Choice objects; the unref then gives up
  // the reference taken in `build_menu`.
  static void drop_menu(GtkWidget* m) {
    if (m == nullptr) return;
    gtk_widget_destroy(m);
    g_object_unref(m);
  }

  struct Choice {
    Impl* impl;
    std::string id;
  };

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* choice = static_cast<Choice*>(data);
    handle_menu_choice(choice->id, choice->impl->actions);
  }

  // Identifiers and labels are paired by index, so both lists need the same order and length. Of
  // the seven entries, 1 and 4 have an empty identifier and become separators.
  GtkWidget* build_menu(std::string_view lang) {
    GtkWidget* m = gtk_menu_new();
    g_object_ref_sink(m);
    auto labels = menu_labels(lang);
    const auto& ids = menu_ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      GtkWidget* item;
      if (ids[i].empty()) {
        item = gtk_separator_menu_item_new();
      } else {
        item = gtk_menu_item_new_with_label(labels[i].c_str());
        // The closure owns the Choice and deletes it when the item goes away.
        g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Choice{this, ids[i]},
                              [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags(0));
      }
      gtk_widget_show(item);
      gtk_menu_shell_append(GTK_MENU_SHELL(m), item);
    }
    return m;
  }

  void install_menu(std::string_view lang) {
    GtkWidget* previous = menu;
    menu = build_menu(lang);
    // The new menu is installed before the old one is destroyed, so the indicator is not left with
    // a dead menu.
    app_indicator_set_menu(indicator, GTK_MENU(menu));  // releases the indicator's hold on the previous one
    drop_menu(previous);
  }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
Tray::~Tray() = default;

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(TrayActions actions) {
  auto impl = std::make_unique<Impl>();
  impl->actions = std::move(actions);

  auto folder = icon_folder();
  if (!folder) return std::unexpected(host::messages::tray_impossible(folder.error()).fr);
  impl->icon_folder = *folder;
  auto icon_file = impl->icon_folder + "/" + icon_name + ".png";
  GError* error = nullptr;
  if (!g_file_set_contents(icon_file.c_str(), reinterpret_cast<const gchar*>(tray_icon_png),
                           static_cast<gssize>(tray_icon_png_size), &error))
    return std::unexpected(host::messages::tray_impossible(take_message(error)).fr);

  impl->indicator = app_indicator_new_with_path(tray_id, icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                impl->icon_folder.c_str());
  if (impl->indicator == nullptr)
    return std::unexpected(host::messages::tray_impossible(host::messages::indicator_not_made).fr);
  app_indicator_set_icon_full(impl->indicator, icon_name, tray_tooltip);
  app_indicator_set_title(impl->indicator, tray_tooltip);
  // A new indicator starts out passive, and stays hidden until this call.
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl->install_menu("fr");
  // The constructor is private, so std::make_unique can't reach it.
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

void Tray::set_language(std::string_view lang) { impl_->install_menu(lang); }

}  // namespace tarn::tray
