// The tray on Windows: an icon in the notification area (Shell_NotifyIconW) owned
// by a hidden window, whose menu opens on a left or a right click.
#include "core/tray.hpp"

#include <windows.h>
#include <shellapi.h>

#include <atomic>

#include "wide.hpp"
#include "windows/notify_icon.hpp"
#include "core/messages.hpp"

namespace tarn::tray {
namespace {

using platform::win::widen;

constexpr UINT icon_id = 1;
constexpr UINT callback_message = WM_APP + 1;
constexpr int resource_icon = 1;  // the program's icon in its resources

// The icon's owner, for the removal at exit (which may come from any thread).
std::atomic<HWND> icon_owner{nullptr};

std::string failure(const text::Text& why) { return host::messages::tray_impossible(why).fr; }

// The scale of the notification area: the taskbar's monitor, which need not be
// the one the system's scale was read from at sign-in.
UINT notification_area_dpi(HWND own) {
  if (HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr))
    if (UINT dpi = ::GetDpiForWindow(taskbar)) return dpi;
  if (UINT dpi = ::GetDpiForWindow(own)) return dpi;
  return ::GetDpiForSystem();
}

// The program's icon at the notification area's size for that scale: the icon
// carries the small picture drawn for 16 to 40 px, and the closest is taken.
HICON make_icon(UINT dpi) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource_icon), IMAGE_ICON,
                                         ::GetSystemMetricsForDpi(SM_CXSMICON, dpi),
                                         ::GetSystemMetricsForDpi(SM_CYSMICON, dpi), LR_DEFAULTCOLOR));
}

}  // namespace

struct Tray::Impl {
  TrayActions actions;
  HWND window = nullptr;
  HMENU menu = nullptr;
  HICON icon = nullptr;
  UINT icon_dpi = 0;
  bool version4 = false;
  UINT taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");

  ~Impl() {
    if (window != nullptr) {
      remove_icon();
      ::DestroyWindow(window);
    }
    if (menu != nullptr) ::DestroyMenu(menu);
    if (icon != nullptr) ::DestroyIcon(icon);
  }

  NOTIFYICONDATAW data() const {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = window;
    d.uID = icon_id;
    return d;
  }

  bool add_icon() {
    NOTIFYICONDATAW d = data();
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    d.uCallbackMessage = callback_message;
    d.hIcon = icon;
    std::wstring tip = widen(tray_tooltip);
    tip.copy(d.szTip, std::size(d.szTip) - 1);
    if (!::Shell_NotifyIconW(NIM_ADD, &d)) return false;
    d.uVersion = NOTIFYICON_VERSION_4;
    version4 = ::Shell_NotifyIconW(NIM_SETVERSION, &d) != FALSE;
    return true;
  }

  // The scale changed (a new scale, the taskbar on another monitor, Explorer
  // restarted): the icon is loaded again at the new size. False when it cannot be.
  bool load_icon() {
    UINT dpi = notification_area_dpi(window);
    if (icon != nullptr && dpi == icon_dpi) return true;
    HICON fresh = make_icon(dpi);
    if (fresh == nullptr) return false;
    HICON previous = icon;
    icon = fresh;
    icon_dpi = dpi;
    if (previous != nullptr) {
      NOTIFYICONDATAW d = data();
      d.uFlags = NIF_ICON;
      d.hIcon = icon;
      ::Shell_NotifyIconW(NIM_MODIFY, &d);
      ::DestroyIcon(previous);
    }
    return true;
  }

  void remove_icon() {
    NOTIFYICONDATAW d = data();
    ::Shell_NotifyIconW(NIM_DELETE, &d);
    icon_owner = nullptr;
  }

  void open_menu(POINT at) {
    // The menu closes when the user clicks elsewhere only if our window is in front.
    ::SetForegroundWindow(window);
    ::TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, window, nullptr);
    ::PostMessageW(window, WM_NULL, 0, 0);
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (self != nullptr) {
      if (message == callback_message) {
        UINT event = self->version4 ? LOWORD(lparam) : static_cast<UINT>(lparam);
        bool click = self->version4 ? (event == WM_CONTEXTMENU || event == NIN_SELECT || event == NIN_KEYSELECT)
                                    : (event == WM_LBUTTONUP || event == WM_RBUTTONUP);
        if (click) {
          POINT at{};
          ::GetCursorPos(&at);
          self->open_menu(at);
        }
        return 0;
      }
      if (message == WM_COMMAND && HIWORD(wparam) == 0) {
        UINT command = LOWORD(wparam);
        const auto& ids = menu_ids();
        for (std::size_t i = 0; i < ids.size(); ++i)
          if (windows::tray_command_id(i) == command) handle_menu_choice(ids[i], self->actions);
        return 0;
      }
      // Explorer started again: its notification area is new and empty, maybe
      // on another monitor.
      if (message == self->taskbar_created) {
        self->load_icon();
        self->add_icon();
        return 0;
      }
      if (message == WM_DPICHANGED || message == WM_DISPLAYCHANGE ||
          (message == WM_SETTINGCHANGE && wparam == SPI_SETNONCLIENTMETRICS)) {
        self->load_icon();
        if (message == WM_DPICHANGED) return 0;
      }
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  void install_menu(std::string_view lang) {
    HMENU previous = menu;
    menu = windows::make_tray_menu(lang);
    if (previous != nullptr) ::DestroyMenu(previous);
  }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::~Tray() = default;

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(TrayActions actions) {
  auto impl = std::make_unique<Impl>();
  impl->actions = std::move(actions);
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = &Impl::procedure;
  type.hInstance = instance;
  type.lpszClassName = windows::tray_window_class;
  ::RegisterClassExW(&type);
  // A hidden top-level window, not a message-only one: the menu needs a window
  // that can come to the front.
  impl->window = ::CreateWindowExW(WS_EX_TOOLWINDOW, windows::tray_window_class, widen(tray_tooltip).c_str(), WS_POPUP,
                                   0, 0, 0, 0, nullptr, nullptr, instance, impl.get());
  if (impl->window == nullptr) return std::unexpected(failure(platform::win::last_error_text()));
  if (!impl->load_icon()) return std::unexpected(failure(platform::win::last_error_text()));
  impl->install_menu("fr");
  if (!impl->add_icon()) return std::unexpected(failure(host::messages::icon_refused));
  icon_owner = impl->window;
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

void Tray::set_language(std::string_view lang) { impl_->install_menu(lang); }

}  // namespace tarn::tray

namespace tarn::windows {

HMENU make_tray_menu(std::string_view lang) {
  HMENU menu = ::CreatePopupMenu();
  const auto& ids = tray::menu_ids();
  const auto labels = tray::menu_labels(lang);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i].empty()) ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else ::AppendMenuW(menu, MF_STRING, tray_command_id(i), platform::win::widen(labels[i]).c_str());
  }
  return menu;
}

void forget_notify_icon() {
  HWND owner = tray::icon_owner.exchange(nullptr);
  if (owner == nullptr) return;
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = owner;
  d.uID = tray::icon_id;
  ::Shell_NotifyIconW(NIM_DELETE, &d);
}

}  // namespace tarn::windows
