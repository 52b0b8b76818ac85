#include "error_text.hpp"

#include <cstring>

#include "wide.hpp"

namespace tarn::platform {

std::string error_text(const std::error_code& ec) {
  // std::filesystem reports Win32 codes in the system category.
  if (ec.category() == std::system_category()) return win::last_error_text(static_cast<DWORD>(ec.value()));
  return ec.message();
}

std::string error_text(int error_number) { return std::strerror(error_number); }

}  // namespace tarn::platform
