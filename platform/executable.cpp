#include "process.hpp"

namespace tarn::platform {

std::filesystem::path own_executable_or(const std::string& argv0) {
  if (auto self = own_executable_path()) return std::filesystem::path(*self);
  std::error_code ec;
  auto absolute = std::filesystem::absolute(argv0, ec);
  return ec ? std::filesystem::path(argv0) : absolute;
}

}  // namespace tarn::platform
