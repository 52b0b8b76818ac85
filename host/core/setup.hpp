#pragma once
// The setup step once the page has drawn its first frame: the tray icon with
// its French menu.
#include <expected>
#include <memory>
#include <string>

#include "core/app_host.hpp"
#include "core/tray.hpp"

namespace tarn::app {

// The tray lives as long as the program; a failure here ends start-up.
std::expected<std::unique_ptr<tray::Tray>, std::string> setup(AppHost& host);

}  // namespace tarn::app
