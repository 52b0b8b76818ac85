#include "update_commands.hpp"

#include <chrono>
#include <cstdint>

#include "detached.hpp"
#include "process.hpp"
#include "publisher.hpp"
#include "tarn/build_settings.hpp"
#include "update/latest_release.hpp"
#include "update/updater.hpp"

namespace tarn::commands {
namespace {

// The program's own setup (packaging/windows): "/P" shows its progress and asks
// nothing; "/UPDATE" starts the program again once the files are replaced.
const std::vector<std::string> passive_arguments{"/P", "/UPDATE"};

// "linux-x86_64" → "x86_64".
std::string arch_of(std::string_view target) {
  auto dash = target.rfind('-');
  return std::string(dash == std::string_view::npos ? target : target.substr(dash + 1));
}

update::UpdaterSettings preset(const CommandContext& ctx) {
  update::UpdaterSettings s;
  s.endpoints = {build::update_endpoint};
  s.values = {build::version, build::update_target, arch_of(build::update_target), "installer"};
  s.public_key = ctx.update_public_key.empty() ? std::string(build::update_public_key) : ctx.update_public_key;
  // Windows starts a downloaded program only under a name that says what it is.
  s.installer_name = "mervanto-tarn-setup.exe";
  s.installer_arguments = passive_arguments;
  s.start_installer = ctx.start_installer ? ctx.start_installer : update::StartProgram(platform::run_program_installer);
  // The setup must come from the publisher of this very program (Windows).
  s.check_installer = [](const std::filesystem::path& installer) {
    return platform::same_publisher(installer, platform::own_executable_or("mervanto-tarn"));
  };
  return s;
}

// The environment's addresses for the update documents, in the builds that read
// them; the program as it ships has neither the reading nor the variables' names.
std::optional<std::string> latest_url_override() {
  if constexpr (build::update_address_overrides) return update::address_override(update::latest_url_variable);
  return std::nullopt;
}
std::optional<std::string> update_url_override() {
  if constexpr (build::update_address_overrides) return update::address_override(update::update_url_variable);
  return std::nullopt;
}

}  // namespace

Answer tarn_latest(const Json&, CommandContext&) {
  auto address = update::latest_release_address(latest_url_override(), build::site_url);
  auto release = update::fetch_latest_release(update::without_cache(address, std::chrono::system_clock::now()));
  if (!release) return std::unexpected(release.error());
  return std::move(*release);
}

Answer tarn_self_update(const Json&, CommandContext& ctx) {
  auto settings = preset(ctx);
  if (auto override_url = update_url_override()) {
    auto url = update::parse_absolute_url(*override_url);
    if (!url) return std::unexpected(url.error());
    settings.endpoints = {*url};
  }
  auto updater = update::Updater::build(std::move(settings));
  if (!updater) return std::unexpected(updater.error());

  auto release = updater->check();
  if (!release) return std::unexpected(release.error());
  if (!*release) return false;

  std::uint64_t received = 0;
  auto installer = updater->download(**release, [&](std::size_t block, std::optional<std::uint64_t> total) {
    received += block;
    ctx.host.emit("tarn-update-progress", Json{{"received", received}, {"total", total ? Json(*total) : Json()}});
  });
  if (!installer) return std::unexpected(installer.error());
  auto after = updater->install(*installer);
  if (!after) return std::unexpected(after.error());
  if (*after == update::AfterInstall::start_again) {
    // The installer has ended with success and the files are the new version's.
    ctx.host.restart_program();
  } else {
    // The installer replaces the program's files once this copy has ended, then
    // starts the new one.
    ctx.host.exit_program();
  }
  return true;
}

}  // namespace tarn::commands
