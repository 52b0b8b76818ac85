#include "shell_commands.hpp"

#include "environment.hpp"
#include "install/trim.hpp"
#include "process.hpp"
#include "tarn/build_settings.hpp"
#include "text/utf8.hpp"

namespace tarn::commands {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
  auto v = platform::environment(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string computer_name(const std::optional<std::string>& system_host_name) {
  // On a Mac scutil knows the name the user gave the computer; elsewhere it is
  // normally absent and the environment decides.
  if (auto out = platform::run_capture({"scutil", "--get", "ComputerName"})) {
    if (text::is_valid_utf8(out->standard_output)) {
      std::string name(install::trim(out->standard_output));
      if (!name.empty()) return name;
    }
  }
  if (auto v = non_empty_env("COMPUTERNAME")) return *v;
  if (auto v = non_empty_env("HOSTNAME")) return *v;
  // Desktop sessions on Linux seldom export either variable; the system still
  // knows its own name.
  if (system_host_name && !system_host_name->empty()) return *system_host_name;
  return "Mon ordinateur";
}

Answer machine_info(const Json&, CommandContext& ctx) {
  return Json{{"name", computer_name(ctx.host_name)}, {"os", ctx.os_name}, {"app_version", build::version}};
}

Answer set_tray_language(const Json& args, CommandContext& ctx) {
  ctx.host.set_tray_language(args.at("lang").get<std::string>());
  return nullptr;
}

}  // namespace tarn::commands
