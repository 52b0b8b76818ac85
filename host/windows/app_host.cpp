// The application host on Win32 + WebView2: the main window and its web view, the
// embedded document served from the program's private origin, the command bridge,
// deep links and the window lifecycle.
#include "core/app_host.hpp"
#include "install/renames_lock.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "bridge/bridge.hpp"
#include "config/content_policy.hpp"
#include "config/identity.hpp"
#include "config/test_hooks.hpp"
#include "core/bridge_script.hpp"
#include "core/host_core.hpp"
#include "process.hpp"
#include "wide.hpp"
#include "windows/notify_icon.hpp"
#include "windows/scheme_registration.hpp"
#include "windows/web_view.hpp"
#include "windows/window_theme.hpp"

namespace tarn::app {
namespace {

using platform::win::narrow;
using platform::win::widen;

// WebView2 serves a program's own files only under an http(s) address it is told
// to intercept. A name under ".invalid" never resolves (RFC 2606), so no server
// anywhere can stand in for the program's page.
constexpr std::string_view page_origin = "https://tarn.invalid/";
constexpr std::string_view start_page = "https://tarn.invalid/index.html";

constexpr const wchar_t* window_class = L"MervantoTarnWindow";
// What setup and the uninstaller send to the main window to have the program quit
// before its file is replaced (packaging/windows/mervanto-tarn.nsi). A registered
// message reaches the program from an elevated setup (the system lets a process
// send to one of lower integrity, not the reverse), whatever account answered
// the administrator prompt.
constexpr const wchar_t* quit_message_name = L"com.mervantoaudio.tarn.quit";
constexpr const wchar_t* task_window_class = L"MervantoTarnTasks";
constexpr UINT run_tasks = WM_APP + 2;
constexpr UINT_PTR tray_timer = 1;  // the tray made at the latest

std::expected<void, std::string> open_external(const std::string& url) {
  if (!bridge::is_external_link(url)) return {};
  // The shell answers a number above 32 when it could open the address.
  if (reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32)
    return {};
  return std::unexpected(platform::win::last_error_text());
}

// The window's outer size for an inner size in logical pixels at `dpi`.
SIZE outer_size(int width, int height, UINT dpi, DWORD style, DWORD ex_style) {
  RECT r{0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96)};
  ::AdjustWindowRectExForDpi(&r, style, FALSE, ex_style, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;

}  // namespace

// The Windows backend of the bridge: it moves strings between the web view and
// the portable bridge, and owns the window.
struct AppHost::Impl final : bridge::Backend, HostCore {
  AppHost& self;
  DWORD main_thread = ::GetCurrentThreadId();
  HWND window = nullptr;
  HWND tasks_window = nullptr;
  std::unique_ptr<windows::WebView> view;

  std::mutex tasks_mutex;
  std::deque<std::function<void()>> tasks;

  Impl(AppHost& host, assets::AssetTable a, HostOptions o)
      : HostCore(host, *this, std::move(a), std::move(o), std::string(page_origin)), self(host) {
    // Tasks posted from other threads are carried by a message-only window, whose
    // messages still arrive while a menu or a dialog runs its own loop.
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &Impl::task_procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = task_window_class;
    ::RegisterClassExW(&type);
    tasks_window = ::CreateWindowExW(0, task_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     type.hInstance, this);
  }

  // --- bridge::Backend ---------------------------------------------------------

  bool on_main_thread() const override { return ::GetCurrentThreadId() == main_thread; }

  void post_to_main(std::function<void()> task) override {
    {
      std::lock_guard lock(tasks_mutex);
      tasks.push_back(std::move(task));
    }
    ::PostMessageW(tasks_window, run_tasks, 0, 0);
  }

  void run_script(const std::string& script) override {
    if (view) view->run_script(script);
  }
  std::expected<void, std::string> open_url(const std::string& url) override { return open_external(url); }
  void start_drag() override {
    if (window == nullptr) return;
    // The same message a press on the title bar sends: the system moves the window.
    ::ReleaseCapture();
    ::SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  }

  // --- the event loop -----------------------------------------------------------

  void run_pending() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(tasks_mutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }

  static LRESULT CALLBACK task_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == run_tasks) {
      if (auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->run_pending();
      return 0;
    } else if (message == WM_TIMER && wparam == tray_timer) {
      ::KillTimer(hwnd, tray_timer);
      if (auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->tray_wanted();
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // The ends that come from outside: setup asking the program to quit, and the
  // session ending. Both end it as the tray's "quit" does, with status 0.
  std::optional<LRESULT> ending_message(UINT message, WPARAM wparam) {
    static const UINT quit_request = ::RegisterWindowMessageW(quit_message_name);
    if (message == quit_request && quit_request != 0) {
      // The answer goes first: setup waits for it, then for the process to end.
      ::ReplyMessage(1);
      self.exit_program();
      return 0;
    }
    switch (message) {
      case WM_QUERYENDSESSION:
        return TRUE;  // the program never holds the session back
      case WM_ENDSESSION:
        // The system may end the process as soon as this returns.
        if (wparam) self.exit_program();
        return 0;
      default:
        return std::nullopt;
    }
  }

  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr)
      if (auto answer = self->ending_message(message, wparam)) return *answer;
    switch (message) {
      case WM_NCCREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
      }
      case WM_CLOSE:
        // Closing keeps the program running in the tray.
        ::ShowWindow(hwnd, SW_HIDE);
        return 0;
      case WM_GETMINMAXINFO: {
        const auto& cfg = config::main_window;
        SIZE least = outer_size(cfg.min_width, cfg.min_height, ::GetDpiForWindow(hwnd), window_style, window_ex_style);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {least.cx, least.cy};
        return 0;
      }
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SIZE:
        if (self != nullptr && self->view && wparam != SIZE_MINIMIZED) {
          RECT client{};
          ::GetClientRect(hwnd, &client);
          self->view->fit(client);
        }
        return 0;
      case WM_SETFOCUS:
        if (self != nullptr && self->view) self->view->focus();
        return 0;
      case WM_SETTINGCHANGE:
        if (self != nullptr && windows::is_theme_change(lparam)) self->follow_theme();
        break;
      default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // --- the embedded document -------------------------------------------------

  std::optional<windows::Served> serve(const std::string& path) {
    auto body = assets.read(path);
    if (!body) return std::nullopt;
    windows::Served served{std::move(*body), std::string(assets::content_type_for(path)), {}};
    if (served.content_type == "text/html") {
      served.content_type += "; charset=utf-8";
      served.headers = "Content-Security-Policy: " + config::content_policy();
    }
    return served;
  }

  // A request from the page is "N:{…}"; its answer goes back as "N:" and the envelope.
  void receive(const std::string& page, const std::string& text) {
    auto colon = text.find(':');
    if (colon == 0 || colon == std::string::npos || colon > 12 ||
        text.find_first_not_of("0123456789") != colon)
      return;  // not our script's request: there is no one to answer
    std::string id = text.substr(0, colon);
    bridge.receive(page, std::string_view(text).substr(colon + 1), [this, id](const std::string& envelope) {
      if (view) view->post_message(id + ":" + envelope);
    });
  }

  std::expected<void, std::string> build() {
    // The web view's storage sits with the program's other per-user data.
    const auto data = options.data_folder / "webview";

    const auto& cfg = config::main_window;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &Impl::window_procedure;
    type.hInstance = instance;
    type.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    // The page's background in the system's theme, painted before the page is there.
    const bool dark = windows::apps_use_dark_theme();
    type.hbrBackground = windows::background_brush(dark);
    type.lpszClassName = window_class;
    if (!::RegisterClassExW(&type)) return std::unexpected(platform::win::last_error_text());
    // The system places the window; its size follows the monitor's scale once it exists.
    window = ::CreateWindowExW(window_ex_style, window_class, widen(std::string(cfg.title)).c_str(), window_style,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                               this);
    if (window == nullptr) return std::unexpected(platform::win::last_error_text());
    platform::set_prompt_owner(window);
    windows::apply_title_bar_theme(window, dark);
    SIZE size = outer_size(cfg.width, cfg.height, ::GetDpiForWindow(window), window_style, window_ex_style);
    ::SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // The program's links lead to this copy of it, for this user.
    windows::register_url_scheme(std::string(config::deep_link_scheme), options.own_executable);

    windows::WebViewSetup setup{data.wstring(), std::string(page_origin), std::string(start_page),
                                bridge_script(page_origin), [this](const std::string& path) { return serve(path); },
                                config::developer_tools(), windows::page_background(dark)};
    windows::WebViewEvents events{
        .message = [this](const std::string& page, const std::string& text) { receive(page, text); },
        .navigation = [this] { bridge.page_reset(); },
        .external = [](const std::string& url) { (void)open_external(url); },  // a click has no one to tell
        // The host could not be built after all: the same end as a failure found at once.
        .failed =
            [](const std::string& why) {
              std::fprintf(stderr, "Mervanto Tarn n'a pas pu démarrer: %s\n", why.c_str());
              std::fflush(nullptr);
              windows::forget_notify_icon();
              std::_Exit(101);
            },
    };
    auto made = windows::create_web_view(window, std::move(setup), std::move(events));
    if (!made) return std::unexpected(made.error());
    view = std::move(*made);

    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
    ::SetForegroundWindow(window);
    return {};
  }

  // The user switched between the light and the dark app theme while the program runs.
  void follow_theme() {
    const bool dark = windows::apps_use_dark_theme();
    ::SetClassLongPtrW(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(windows::background_brush(dark)));
    windows::apply_title_bar_theme(window, dark);
    if (view) view->set_background(windows::page_background(dark));
    ::InvalidateRect(window, nullptr, TRUE);
  }

  void show_window() override {
    if (window == nullptr) return;
    ::ShowWindow(window, SW_SHOW);
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
  }

  // The system's own folder dialog, folders only, opened in `start`. A choice that
  // is not a file-system folder counts as a cancel.
  PickedFolder run_folder_picker(const std::filesystem::path& start) override {
    IFileOpenDialog* dialog = nullptr;
    HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
    if (FAILED(hr)) return std::unexpected(platform::win::last_error_text(static_cast<DWORD>(hr)));
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog->GetOptions(&flags);
    dialog->SetOptions(flags | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    if (!start.empty()) {
      IShellItem* folder = nullptr;
      if (SUCCEEDED(::SHCreateItemFromParsingName(start.wstring().c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
        dialog->SetFolder(folder);
        folder->Release();
      }
    }
    std::optional<std::filesystem::path> chosen;
    hr = dialog->Show(window);
    if (SUCCEEDED(hr)) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          chosen = std::filesystem::path(path);
          ::CoTaskMemFree(path);
        }
        item->Release();
      }
    }
    dialog->Release();
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_CANCELLED))
      return std::unexpected(platform::win::last_error_text(static_cast<DWORD>(hr)));
    return chosen;
  }

  [[noreturn]] void end(int status) {
    // The web view's controller is closed from the thread that made it, so that its
    // browser process ends cleanly with the page's storage written; from another
    // thread (a self-update handing over) the process just ends.
    if (on_main_thread()) view.reset();
    windows::forget_notify_icon();
    install::hold_placements_for_exit();
    std::fflush(nullptr);
    std::_Exit(status);
  }
};

std::expected<void, std::string> AppHost::start_toolkit(int&, char**&) {
  // The window, the tray's menu and the folder dialog are single-threaded COM
  // clients of the main thread; WebView2 asks for the same.
  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return std::unexpected(platform::win::last_error_text(static_cast<DWORD>(hr)));
  return {};
}

AppHost::AppHost(assets::AssetTable assets, HostOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(assets), std::move(options))) {}

AppHost::~AppHost() = default;

HostCore& AppHost::core() { return *impl_; }

std::expected<void, std::string> AppHost::build() { return impl_->build(); }

int AppHost::run() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

void AppHost::hide_main_window() {
  if (impl_->window != nullptr) ::ShowWindow(impl_->window, SW_HIDE);
}

void AppHost::exit_program() {
  // Ends at once, even while commands run on the pool: their work is abandoned
  // the same way as when the session ends, except that no plugin is left between
  // two renames (the next start repairs the rest).
  impl_->end(0);
}

void AppHost::restart_program() {
  impl_->post_to_main([impl = impl_.get()] {
    impl->guard.reset();  // the new process must find no running instance
    std::wstring command = L"\"" + impl->options.own_executable.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(impl->options.own_executable.wstring().c_str(), command.data(), nullptr, nullptr, FALSE,
                         DETACHED_PROCESS, nullptr, nullptr, &startup, &process)) {
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
    impl->end(0);
  });
}

void AppHost::on_tray_wanted(std::function<void()> make) {
  // A page that never listens (it could not load, or its script broke) still
  // gets its icon after a few seconds.
  constexpr UINT latest_ms = 5000;
  impl_->make_tray = std::move(make);
  ::SetTimer(impl_->tasks_window, tray_timer, latest_ms, nullptr);
}

}  // namespace tarn::app
