#include "dispatcher.hpp"

#include <exception>
#include <string>

#include "messages.hpp"

namespace tarn::commands {
namespace {

// A body that throws has no answer of its own; the caller still gets one.
Answer run_guarded(const Command& command, const Json& args, CommandContext& ctx, Runs runs) noexcept {
  try {
    return command.body(args, ctx);
  } catch (const std::exception& e) {
    if (runs == Runs::task_pool) return std::unexpected(messages::background_task_failed);
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    if (runs == Runs::task_pool) return std::unexpected(messages::background_task_failed);
    return std::unexpected(messages::command_failed);
  }
}

}  // namespace

text::Text unknown_command_text(const std::string& name) { return messages::unknown_command(name); }

void Dispatcher::invoke(const std::string& name, const Json& args, Reply reply) {
  const Command* command = find_command(table_, name);
  if (command == nullptr) {
    reply(std::unexpected(unknown_command_text(name)));
    return;
  }
  if (auto rejection = check_arguments(command->name, command->args, args)) {
    reply(std::unexpected(*rejection));
    return;
  }
  if (command->runs == Runs::main_thread) {
    reply(run_guarded(*command, args, ctx_, Runs::main_thread));
    return;
  }
  pool_.submit([command, args, reply = std::move(reply), &ctx = ctx_] {
    reply(run_guarded(*command, args, ctx, Runs::task_pool));
  });
}

}  // namespace tarn::commands
