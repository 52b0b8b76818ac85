#pragma once
// The system's own words for a failure, as UTF-8 in the user's language where the
// system has them. On Windows the standard library writes them in the ANSI code
// page, which is not the UTF-8 every text of ours must be.
#include <string>
#include <system_error>

namespace tarn::platform {

std::string error_text(const std::error_code& ec);

// The C library's text for an errno value.
std::string error_text(int error_number);

}  // namespace tarn::platform
