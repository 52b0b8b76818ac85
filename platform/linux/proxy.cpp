#include "proxy.hpp"

namespace tarn::platform {

// No system-wide setting here that every program follows: the environment's
// variables are the convention, and libcurl reads them itself.
std::optional<std::string> system_proxy(std::string_view, std::string_view, std::string_view) { return std::nullopt; }

}  // namespace tarn::platform
