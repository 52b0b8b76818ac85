#include "system_info.hpp"

#include <limits.h>
#include <unistd.h>

namespace tarn::platform {

std::string_view os_name() { return "linux"; }

std::optional<std::string> host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return std::nullopt;
  return std::string(buffer);
}

}  // namespace tarn::platform
