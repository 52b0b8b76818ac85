#pragma once
// The program's compiled-in identity and window configuration.
#include <string_view>

#include "tarn/build_settings.hpp"

namespace tarn::config {

inline constexpr std::string_view product_name = "Mervanto Tarn";
inline constexpr std::string_view version = build::version;
inline constexpr std::string_view identifier = "com.mervantoaudio.tarn";
inline constexpr std::string_view description =
    "Mervanto Tarn : installation et mises à jour des plugins Mervanto Audio.";
inline constexpr std::string_view deep_link_scheme = "mervantotarn";

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Mervanto Tarn";
  int width = 1100, height = 740;          // initial inner size, logical pixels
  int min_width = 780, min_height = 560;   // minimum inner size
  bool resizable = true;
};
inline constexpr WindowConfig main_window{};

// The custom scheme the embedded document is served from: tarn://localhost/index.html
inline constexpr std::string_view asset_scheme = "tarn";
inline constexpr std::string_view start_url = "tarn://localhost/index.html";

}  // namespace tarn::config
