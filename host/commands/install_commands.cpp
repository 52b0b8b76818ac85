#include "install_commands.hpp"

namespace tarn::commands {
namespace {
Answer not_yet() { return std::unexpected(std::string("Cette fonction n'est pas encore disponible.")); }
}  // namespace

Answer scan_installed(const Json&, CommandContext&) { return not_yet(); }
Answer detect_external(const Json&, CommandContext&) { return not_yet(); }
Answer install_release(const Json&, CommandContext&) { return not_yet(); }
Answer uninstall_product(const Json&, CommandContext&) { return not_yet(); }
Answer remove_legacy_copy(const Json&, CommandContext&) { return not_yet(); }
Answer open_external_app(const Json&, CommandContext&) { return not_yet(); }
Answer install_location(const Json&, CommandContext&) { return not_yet(); }
Answer choose_vst3_folder(const Json&, CommandContext&) { return not_yet(); }

}  // namespace tarn::commands
