#include "app/host_core.hpp"

#include <algorithm>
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
      bridge(backend, dispatcher, startup_links(options.args), std::move(origin)) {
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

}  // namespace tarn::app
