#include "detached.hpp"

#include "process.hpp"

namespace tarn::platform {

std::expected<std::optional<int>, std::string> run_program_installer(const std::vector<std::string>& argv) {
  auto status = run_wait(argv);
  if (!status) return std::unexpected(status.error());
  return *status;
}

}  // namespace tarn::platform
