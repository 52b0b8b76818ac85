#pragma once
#include <string>

namespace tarn::app {

// The script injected at document start that gives the page window.tarnHost.
std::string bridge_script();

}  // namespace tarn::app
