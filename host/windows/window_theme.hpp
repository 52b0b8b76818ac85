#pragma once
// The main window in the system's light or dark app theme: its title bar, and the
// colour under the page (the window's and the web view's), the same as the page's
// own background, so that nothing white shows while the document loads.
#include <windows.h>

namespace tarn::windows {

// Whether apps are to be dark (Settings > Personalisation > Colours): the value
// "AppsUseLightTheme" under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize
// is 0. Light when it is missing, as on systems older than the setting.
bool apps_use_dark_theme();

// The page's background in that theme.
COLORREF page_background(bool dark);

// A brush of that colour for the window class; made once, never released.
HBRUSH background_brush(bool dark);

// The title bar follows (DWMWA_USE_IMMERSIVE_DARK_MODE); systems without the
// attribute keep their light one.
void apply_title_bar_theme(HWND window, bool dark);

// Whether a WM_SETTINGCHANGE carries the change of the app theme.
bool is_theme_change(LPARAM lparam);

}  // namespace tarn::windows
