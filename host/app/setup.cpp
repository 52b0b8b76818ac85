#include "app/setup.hpp"

namespace tarn::app {

std::expected<void, std::string> setup(AppHost&) { return {}; }

}  // namespace tarn::app
