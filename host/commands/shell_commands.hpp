#pragma once
// Commands of the host shell itself: computer information and the tray language.
#include <optional>
#include <string>

#include "command_table.hpp"

namespace tarn::commands {

Answer machine_info(const Json& args, CommandContext& ctx);
Answer set_tray_language(const Json& args, CommandContext& ctx);

// The computer's display name: scutil's ComputerName, else COMPUTERNAME, else
// HOSTNAME, else the system's host name, else "Mon ordinateur".
std::string computer_name(const std::optional<std::string>& system_host_name);

}  // namespace tarn::commands
