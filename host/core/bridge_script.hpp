#pragma once
#include <string>
#include <string_view>

namespace tarn::app {

// The script injected at document start that gives the page at `origin` (with its
// closing "/") window.tarnHost.
std::string bridge_script(std::string_view origin);

}  // namespace tarn::app
