#pragma once
// Commands of the installation engine; each body hands its work to core/src/install.
#include "command_table.hpp"

namespace tarn::commands {

Answer scan_installed(const Json& args, CommandContext& ctx);
Answer detect_external(const Json& args, CommandContext& ctx);
Answer install_release(const Json& args, CommandContext& ctx);
Answer uninstall_product(const Json& args, CommandContext& ctx);
Answer remove_legacy_copy(const Json& args, CommandContext& ctx);
Answer open_external_app(const Json& args, CommandContext& ctx);
Answer install_location(const Json& args, CommandContext& ctx);
Answer choose_vst3_folder(const Json& args, CommandContext& ctx);

}  // namespace tarn::commands
