#include "core/host_core.hpp"

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

#include "shell/deep_link.hpp"
#include "system_info.hpp"

namespace tarn::app {
namespace {

std::vector<std::string> startup_links(const std::vector<std::string>& args) {
  if (auto link = shell::deep_link_from(args)) return {*link};
  return {};
}

}  // namespace

HostCore::HostCore(commands::HostServices& host, bridge::Backend& backend, assets::AssetTable a, HostOptions o,
                   std::string origin)
    : assets(std::move(a)),
      options(std::move(o)),
      context{host, options.own_executable},
      pool(std::max(4u, std::thread::hardware_concurrency())),
      dispatcher(context, pool),
      bridge(backend, dispatcher, startup_links(options.args), std::move(origin)),
      backend_(backend) {
  context.host_name = platform::host_name();
  context.data_folder = options.data_folder;
  bridge.on_first_listener([this](const std::string& event) {
    if (event == "tray") tray_wanted();
  });
}

void HostCore::tray_wanted() {
  if (auto make = std::exchange(make_tray, nullptr)) make();
}

void HostCore::use_tray_language(const std::string& lang) {
  if (tray_language_) tray_language_(lang);
  else early_tray_language_ = lang;
}

void HostCore::set_tray_language_handler(std::function<void(const std::string&)> handler) {
  tray_language_ = std::move(handler);
  if (auto lang = std::exchange(early_tray_language_, std::nullopt)) tray_language_(*lang);
}

void HostCore::on_main(std::function<void()> task) {
  if (backend_.on_main_thread()) task();
  else backend_.post_to_main(std::move(task));
}

void HostCore::receive_forwarded(platform::ForwardedStart start) {
  // The link (if any) replaces the page's list and reaches it as an event; the
  // window comes back either way. The working folder is not used.
  backend_.post_to_main([this, start = std::move(start)] {
    if (auto link = shell::deep_link_from(start.args)) bridge.replace_links(*link);
    show_window();
  });
}

PickedFolder HostCore::pick_folder(const std::filesystem::path& start) {
  // The dialog belongs to the main loop; a command on the pool waits for it.
  if (backend_.on_main_thread()) return run_folder_picker(start);
  std::promise<PickedFolder> chosen;
  backend_.post_to_main([&] { chosen.set_value(run_folder_picker(start)); });
  return chosen.get_future().get();
}

void HostCore::show_window_from_any_thread() {
  on_main([this] { show_window(); });
}

void HostCore::set_tray_language(const std::string& lang) {
  on_main([this, lang] { use_tray_language(lang); });
}

// The host's members that are the same on every backend.

void AppHost::set_instance_guard(std::unique_ptr<platform::InstanceGuard> guard) { core().guard = std::move(guard); }

void AppHost::receive_forwarded(platform::ForwardedStart start) { core().receive_forwarded(std::move(start)); }

void AppHost::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  core().bridge.emit(event, payload);
}

PickedFolder AppHost::pick_folder(const std::filesystem::path& start) { return core().pick_folder(start); }

void AppHost::show_main_window() { core().show_window_from_any_thread(); }

void AppHost::set_tray_language(const std::string& lang) { core().set_tray_language(lang); }

void AppHost::set_tray_language_handler(std::function<void(const std::string&)> handler) {
  core().set_tray_language_handler(std::move(handler));
}

}  // namespace tarn::app
