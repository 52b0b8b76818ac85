#include "error_text.hpp"

namespace tarn::platform {

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace tarn::platform
