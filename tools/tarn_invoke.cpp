// tarn-invoke COMMAND ['JSON'] — runs one host command without a window.
// Prints one line per event {"event":…,"payload":…}, then {"ok":…} or
// {"error":"…","text":{"fr":"…","en":"…"}}; exits 0 on success, 1 on failure, 2 on bad usage.
//   --pick-folder DIR   answer the folder picker with DIR (default: cancelled)
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "data_folder.hpp"
#include "dispatcher.hpp"
#include "install/elevated_mode.hpp"
#include "install/path_text.hpp"
#include "install/renames_lock.hpp"
#include "install/recovery.hpp"
#include "process.hpp"
#include "program_arguments.hpp"
#include "system_info.hpp"

namespace {

using tarn::commands::Json;

class HeadlessServices final : public tarn::commands::HostServices {
 public:
  explicit HeadlessServices(std::optional<std::filesystem::path> picked) : picked_(std::move(picked)) {}

  void emit(const std::string& event, const Json& payload) override {
    print(Json{{"event", event}, {"payload", payload}});
  }
  std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(const std::filesystem::path&) override {
    return picked_;
  }
  void show_main_window() override {}
  void exit_program() override {
    tarn::install::hold_placements_for_exit();
    std::cout.flush();
    std::_Exit(0);
  }
  void restart_program() override { exit_program(); }
  void set_tray_language(const std::string&) override {}

  void print(const Json& line) {
    std::lock_guard lock(mutex_);
    // Texts from archives and the system may hold bytes that are not UTF-8; they
    // are shown as U+FFFD rather than ending the program.
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
  }

 private:
  std::optional<std::filesystem::path> picked_;
  std::mutex mutex_;
};


}  // namespace

int main(int argc, char** argv) {
  const auto args = tarn::platform::program_arguments(argc, argv);
  if (args.size() >= 2 && args[1] == tarn::install::elevated_switch) return tarn::install::elevated_main(args);

  std::optional<std::filesystem::path> picked;
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--pick-folder" && i + 1 < args.size()) picked = tarn::install::path_of(args[++i]);
    else positional.push_back(args[i]);
  }
  if (positional.empty() || positional.size() > 2) {
    std::cerr << "usage: tarn-invoke [--pick-folder DIR] COMMAND ['JSON arguments']\n";
    return 2;
  }
  Json arguments = Json::object();
  if (positional.size() == 2) {
    arguments = Json::parse(positional[1], nullptr, false);
    if (arguments.is_discarded()) {
      std::cerr << "tarn-invoke: the arguments are not JSON\n";
      return 2;
    }
  }

  // Like every start of the engine: finish or undo what an interrupted run left.
  auto data_folder = tarn::commands::program_data_folder();
  if (!data_folder) {
    std::cerr << "tarn-invoke: " << data_folder.error().fr << "\n";
    return 1;
  }
  tarn::install::recover_interrupted(*data_folder);
  HeadlessServices services(picked);
  tarn::commands::CommandContext ctx{services, tarn::platform::own_executable_or(args[0])};
  ctx.data_folder = *data_folder;
  ctx.host_name = tarn::platform::host_name();
  tarn::commands::TaskPool pool(4);
  tarn::commands::Dispatcher dispatcher(ctx, pool);

  std::promise<tarn::commands::Answer> answered;
  dispatcher.invoke(positional[0], arguments, [&](tarn::commands::Answer a) { answered.set_value(std::move(a)); });
  auto answer = answered.get_future().get();
  if (answer) {
    services.print(Json{{"ok", *answer}});
    return 0;
  }
  services.print(Json{{"error", answer.error().wire()}, {"text", tarn::text::to_json(answer.error())}});
  return 1;
}
