#pragma once
// The one declared table of host commands: name, argument shapes, where it runs and
// the thin body that hands the work to the module owning the behaviour.
#include <expected>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "context.hpp"

namespace tarn::commands {

// A success value (null when there is nothing to return) or the user's text in both languages.
using Answer = std::expected<Json, text::Text>;
using Body = Answer (*)(const Json& args, CommandContext& ctx);

enum class Runs { main_thread, task_pool };

struct Command {
  std::string name;
  std::vector<Field> args;
  Runs runs;
  Body body;
};

const std::vector<Command>& command_table();
// Exact, case-sensitive; nullptr when the name is not in the table.
const Command* find_command(const std::vector<Command>& table, const std::string& name);

}  // namespace tarn::commands
