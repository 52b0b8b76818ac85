#pragma once
// The tray icon compiled into the program (a 32 x 32 PNG).
#include <cstddef>

namespace tarn::tray {

extern const unsigned char tray_icon_png[];
extern const std::size_t tray_icon_png_size;

}  // namespace tarn::tray
