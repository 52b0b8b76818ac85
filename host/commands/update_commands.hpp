#pragma once
// Commands of the program's own update; each body hands its work to core/src/update.
#include "command_table.hpp"

namespace tarn::commands {

Answer tarn_latest(const Json& args, CommandContext& ctx);
Answer tarn_self_update(const Json& args, CommandContext& ctx);

}  // namespace tarn::commands
