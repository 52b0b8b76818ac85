#pragma once
// The setup step once the window exists: the tray icon with its menu.
#include <expected>
#include <string>

#include "app/app_host.hpp"

namespace tarn::app {

// A failure here ends start-up.
std::expected<void, std::string> setup(AppHost& host);

}  // namespace tarn::app
