#pragma once
// The notification-area icon on Windows, beyond what core/tray.hpp says of every
// system: its menu as a Win32 menu, the window that receives its choices, and
// its removal when the program ends at once.
#include <windows.h>

#include <cstddef>
#include <string_view>

namespace tarn::windows {

// The hidden window that owns the icon and receives the menu's WM_COMMAND.
inline constexpr const wchar_t* tray_window_class = L"MervantoTarnTray";

// The WM_COMMAND identifier of entry `index` (0 to 6) of the menu.
inline constexpr UINT tray_command_id(std::size_t index) { return 100 + static_cast<UINT>(index); }

// The seven-entry menu in this language; the caller destroys it.
HMENU make_tray_menu(std::string_view lang);

// Takes the icon out of the notification area now; the process is about to end
// without running destructors. Any thread.
void forget_notify_icon();

}  // namespace tarn::windows
