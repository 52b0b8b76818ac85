#include "error_text.hpp"

#include <cstring>

namespace tarn::platform {

std::string error_text(const std::error_code& ec) { return ec.message(); }

std::string error_text(int error_number) { return std::strerror(error_number); }

}  // namespace tarn::platform
