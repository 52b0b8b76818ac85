#include "windows/window_theme.hpp"

#include <dwmapi.h>

#include <cwchar>

namespace tarn::windows {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE from Windows 10 20H1 on (older SDKs lack the name).
constexpr DWORD immersive_dark_mode = 20;

}  // namespace

bool apps_use_dark_theme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  LSTATUS read = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0;
}

// The page's "--page" colours (web/styles/app.css), dark and light.
COLORREF page_background(bool dark) { return dark ? RGB(0x08, 0x18, 0x20) : RGB(0xF6, 0xEC, 0xD6); }

HBRUSH background_brush(bool dark) {
  static HBRUSH const brushes[2] = {::CreateSolidBrush(page_background(false)),
                                    ::CreateSolidBrush(page_background(true))};
  return brushes[dark ? 1 : 0];
}

void apply_title_bar_theme(HWND window, bool dark) {
  BOOL value = dark ? TRUE : FALSE;
  ::DwmSetWindowAttribute(window, immersive_dark_mode, &value, sizeof value);
}

bool is_theme_change(LPARAM lparam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  return area != nullptr && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

}  // namespace tarn::windows
