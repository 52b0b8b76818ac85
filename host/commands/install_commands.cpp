#include "install_commands.hpp"

#include "install/external_apps.hpp"
#include "install/inventory.hpp"
#include "install/latest_version.hpp"
#include "install/locations.hpp"
#include "install/release_install.hpp"
#include "install/trim.hpp"
#include "install/uninstall.hpp"
#include "tarn/build_settings.hpp"
#include "install/path_text.hpp"

namespace tarn::commands {
namespace {

namespace in = tarn::install;

// The hosts allowed to announce an app's latest version: a build setting, a
// ';'-separated list.
std::vector<std::string> configured_latest_hosts() {
  std::vector<std::string> hosts;
  std::string_view list = build::latest_hosts;
  while (!list.empty()) {
    auto at = list.find(';');
    auto host = in::trim(list.substr(0, at));
    if (!host.empty()) hosts.emplace_back(host);
    if (at == std::string_view::npos) break;
    list.remove_prefix(at + 1);
  }
  return hosts;
}

in::EngineSetup setup_of(const CommandContext& ctx) {
  return {ctx.data_folder, {ctx.elevation_launcher, ctx.own_executable}, in::system_locations()};
}

std::optional<std::string> optional_text(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Answer product_answer(const std::expected<in::InstalledProduct, text::Text>& r) {
  if (!r) return std::unexpected(r.error());
  return in::to_json(*r);
}

}  // namespace

Answer scan_installed(const Json& args, CommandContext&) {
  auto roots = in::inventory_roots();  // the settings file is read once per scan
  Json answer = Json::object();
  for (const auto& product : args.at("products"))
    answer[product.at("id").get<std::string>()] =
        in::to_json(in::inventory_of(product.at("name").get<std::string>(), roots));
  return answer;
}

Answer detect_external(const Json& args, CommandContext&) {
  auto hosts = configured_latest_hosts();
  Json answer = Json::object();
  for (const auto& item : args.at("items")) {
    in::ExternalRef ref{item.at("kind").get<std::string>(), item.at("name").get<std::string>(),
                        optional_text(item, "win_uninstall_key"), optional_text(item, "latest_url")};
    answer[item.at("id").get<std::string>()] = in::to_json(in::detect_external(ref, hosts));
  }
  return answer;
}

Answer install_release(const Json& args, CommandContext& ctx) {
  auto release = in::install_args_from(args.at("args"));
  auto emit = [&](const Json& payload) { ctx.host.emit("install-progress", payload); };
  return product_answer(in::install_release(release, emit, setup_of(ctx)));
}

Answer uninstall_product(const Json& args, CommandContext& ctx) {
  return product_answer(in::uninstall_product(args.at("name").get<std::string>(), setup_of(ctx)));
}

Answer remove_legacy_copy(const Json& args, CommandContext&) {
  return product_answer(in::remove_legacy_copy(args.at("name").get<std::string>()));
}

Answer open_external_app(const Json& args, CommandContext&) {
  auto opened = in::open_external_app(args.at("name").get<std::string>(), optional_text(args, "winUninstallKey"));
  if (!opened) return std::unexpected(opened.error());
  return Json(nullptr);
}

Answer install_location(const Json&, CommandContext&) { return in::install_location(); }

Answer choose_vst3_folder(const Json& args, CommandContext& ctx) {
  auto settings = in::settings_file();
  // The system's shared folder, offered where plugins go to the user's own by
  // default: placing there asks for an administrator.
  if (auto system = args.find("system"); system != args.end() && system->get<bool>()) {
    if (auto written = in::write_chosen_folder(settings, in::common_vst3_folder()); !written)
      return std::unexpected(written.error());
    return in::install_location();
  }
  if (args.at("reset").get<bool>()) {
    if (auto written = in::write_chosen_folder(settings, std::nullopt); !written) return std::unexpected(written.error());
    return in::install_location();
  }
  // The picker opens where plugins go now; a cancel changes nothing.
  const auto current = in::install_location();
  auto picked = ctx.host.pick_folder(in::path_of(current.value("vst3", std::string())));
  if (!picked) return std::unexpected(picked.error());
  if (!*picked) return current;
  if (auto written = in::write_chosen_folder(settings, **picked); !written) return std::unexpected(written.error());
  return in::install_location();
}

}  // namespace tarn::commands
