#include "data_folder.hpp"

#include "config/identity.hpp"
#include "folders.hpp"

namespace tarn::commands {

std::expected<std::filesystem::path, text::Text> program_data_folder() {
  auto base = platform::local_app_data();
  if (!base) return std::unexpected(base.error());
  return *base / std::string(config::identifier);
}

}  // namespace tarn::commands
