#pragma once
// Turns one invocation from the document into exactly one answer. Nothing that
// a command body throws crosses this boundary: it becomes the answer's text.
#include <functional>
#include <string>

#include "command_table.hpp"
#include "task_pool.hpp"

namespace tarn::commands {

// Called once per invocation, from the main thread or a pool thread.
using Reply = std::function<void(Answer)>;

class Dispatcher {
 public:
  Dispatcher(CommandContext& ctx, TaskPool& pool, const std::vector<Command>& table = command_table())
      : ctx_(ctx), pool_(pool), table_(table) {}

  // Call on the main thread. Main-thread commands answer before this returns;
  // task-pool commands answer later, from a pool thread.
  void invoke(const std::string& name, const Json& args, Reply reply);

 private:
  CommandContext& ctx_;
  TaskPool& pool_;
  const std::vector<Command>& table_;
};

// The rejection of a name that is not in the table (also a name differing only in case).
text::Text unknown_command_text(const std::string& name);

}  // namespace tarn::commands
