#include "update_commands.hpp"

namespace tarn::commands {
namespace {
Answer not_yet() { return std::unexpected(std::string("Cette fonction n'est pas encore disponible.")); }
}  // namespace

Answer tarn_latest(const Json&, CommandContext&) { return not_yet(); }
Answer tarn_self_update(const Json&, CommandContext&) { return not_yet(); }

}  // namespace tarn::commands
