#include "shell_commands.hpp"

#include <cstdlib>

#include "process.hpp"
#include "tarn/build_settings.hpp"
#include "text/utf8.hpp"

namespace tarn::commands {
namespace {

#if defined(_WIN32)
constexpr const char* build_os = "windows";
#elif defined(__APPLE__)
constexpr const char* build_os = "macos";
#else
constexpr const char* build_os = "linux";
#endif

std::string trim(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\f\v";
  auto begin = s.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  auto end = s.find_last_not_of(space);
  return std::string(s.substr(begin, end - begin + 1));
}

std::optional<std::string> non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string computer_name() {
  // On a Mac scutil knows the name the user gave the computer; elsewhere it is
  // normally absent and the environment decides.
  if (auto out = platform::run_capture({"scutil", "--get", "ComputerName"})) {
    if (text::is_valid_utf8(out->standard_output)) {
      auto name = trim(out->standard_output);
      if (!name.empty()) return name;
    }
  }
  if (auto v = non_empty_env("COMPUTERNAME")) return *v;
  if (auto v = non_empty_env("HOSTNAME")) return *v;
  return "Mon ordinateur";
}

Answer machine_info(const Json&, CommandContext&) {
  return Json{{"name", computer_name()}, {"os", build_os}, {"app_version", build::version}};
}

Answer set_tray_language(const Json& args, CommandContext& ctx) {
  ctx.host.set_tray_language(args.at("lang").get<std::string>());
  return nullptr;
}

}  // namespace tarn::commands
