// The web view of the program on Windows: Microsoft Edge WebView2, reached through
// our own declarations (webview2.hpp) and found when the program starts.
#include <windows.h>
#include <shlwapi.h>

#include <optional>
#include <utility>

#include "wide.hpp"
#include "windows/runtime_missing.hpp"
#include "windows/web_view.hpp"
#include "windows/webview2.hpp"
#include "core/messages.hpp"

namespace tarn::windows {
namespace {

using namespace tarn::webview2;
using platform::win::narrow;
using platform::win::widen;

// The runtime's product code (its stable channel) in EdgeUpdate's keys.
constexpr const wchar_t* runtime_product = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct InstalledRuntime {
  std::wstring version;
  std::wstring folder;  // the installed version's own folder
};

// A text value of the runtime updater's keys, in their 32-bit view where the
// per-machine install writes them (WOW6432Node); per-user keys have no other view.
std::optional<std::wstring> updater_value(HKEY root, const std::wstring& key, const wchar_t* value) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  wchar_t buffer[MAX_PATH * 2] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  LSTATUS read = ::RegGetValueW(opened, nullptr, value, RRF_RT_REG_SZ, nullptr, buffer, &size);
  ::RegCloseKey(opened);
  if (read != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(buffer);
}

// The runtime on this computer, per machine first, then for this user.
//
// Its version is found as Microsoft documents it ("Distribute your app and the
// WebView2 Runtime", "Detect if a WebView2 Runtime is already installed"): the
// "pv" value under EdgeUpdate\Clients\{product}; missing, empty or "0.0.0.0"
// means not installed (or removed).
//
// Its folder has no documented way but the SDK's loader, WebView2Loader.dll,
// which setup does not ship. Undocumented: the "EBWebView" value under
// EdgeUpdate\ClientState\{product} names the installed version's folder; it is
// what the open-source loader of webview/webview reads in its place
// (core/include/webview/detail/platform/windows/webview2/loader.hh).
std::optional<InstalledRuntime> installed_runtime() {
  const std::wstring clients = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + runtime_product;
  const std::wstring state = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + runtime_product;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    auto version = updater_value(root, clients, L"pv");
    if (!version || version->empty() || *version == L"0.0.0.0") continue;
    return InstalledRuntime{*version, updater_value(root, state, L"EBWebView").value_or(L"")};
  }
  return std::nullopt;
}

std::wstring own_folder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, n);
  auto slash = text.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : text.substr(0, slash);
}

std::string hresult_text(const char* step, HRESULT hr) {
  return std::string(step) + " : " + platform::win::last_error_text(static_cast<DWORD>(hr));
}

// Whether a failure to create the environment is the runtime's own. The user data
// folder refused (made by an elevated copy: E_ACCESSDENIED) or in use by another
// program with other options (ERROR_INVALID_STATE) is not.
bool runtime_at_fault(HRESULT hr) {
  return hr != E_ACCESSDENIED && hr != HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

std::string take(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  ::CoTaskMemFree(text);
  return out;
}

template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** out() { return &p; }
  void hold(T* q) {
    if (q) q->AddRef();
    if (p) p->Release();
    p = q;
  }
};

// One COM handler object around a function. It answers for its own interface and
// for IUnknown: the runtime's library queries a handler for its identifier before
// it calls it.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;
  static Interface* make(Function f) { return new Handler(std::move(f)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (::IsEqualIID(iid, iid_of<Interface>) || ::IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  explicit Handler(Function f) : function_(std::move(f)) {}
  ULONG references_ = 1;
  Function function_;
};

// Passes a fresh handler to `attach` and lets go of our reference: the runtime holds its own.
template <class Interface, class... Args, class Attach>
HRESULT with_handler(const std::function<HRESULT(Args...)>& f, Attach attach) {
  Interface* handler = Handler<Interface, Args...>::make(f);
  HRESULT hr = attach(handler);
  handler->Release();
  return hr;
}

// The path of an address of our origin, without query or fragment.
std::string path_of(const std::string& url, const std::string& origin) {
  std::string rest = url.substr(origin.size() - 1);  // keeps the leading "/"
  auto end = rest.find_first_of("?#");
  if (end != std::string::npos) rest.resize(end);
  return rest == "/" ? "/index.html" : rest;
}

class EdgeView final : public WebView {
 public:
  EdgeView(HWND parent, WebViewSetup setup, WebViewEvents events)
      : parent_(parent), setup_(std::move(setup)), events_(std::move(events)) {}

  ~EdgeView() override {
    if (controller_.p) controller_->Close();
  }

  std::expected<void, std::string> start() {
    // The documented way first: Microsoft's loader, when one is put beside the
    // program (setup does not ship it). It finds the runtime itself; when it
    // cannot start one, the runtime's own library is tried as below.
    std::string loader_failure;
    if (auto loaded = start_with_loader()) {
      if (*loaded) return {};
      loader_failure = loaded->error() + " ; ";
    }

    auto runtime = installed_runtime();
    if (!runtime) {
      explain_runtime_trouble(RuntimeTrouble::missing);
      return std::unexpected(loader_failure + host::messages::no_runtime.fr);
    }
    auto started = start_with_runtime(*runtime);
    if (!started) {
      if (runtime_at_fault_) explain_runtime_trouble(RuntimeTrouble::broken);
      return std::unexpected(loader_failure + started.error());
    }
    return {};
  }

  void run_script(const std::string& script) override {
    if (view_.p) view_->ExecuteScript(widen(script).c_str(), nullptr);
  }

  void post_message(const std::string& text) override {
    if (view_.p) view_->PostWebMessageAsString(widen(text).c_str());
  }

  void fit(const RECT& client) override {
    client_ = client;
    if (controller_.p) {
      controller_->put_Bounds(client);
      controller_->NotifyParentWindowPositionChanged();
    }
  }

  void focus() override {
    if (controller_.p) controller_->MoveFocus(move_focus_programmatic);
  }

  void set_background(COLORREF colour) override {
    setup_.background = colour;
    apply_background();
  }

 private:
  // The environment's completion: then the controller, then attach().
  std::function<HRESULT(HRESULT, ICoreWebView2Environment*)> environment_made() {
    return [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
      if (FAILED(result) || environment == nullptr) return fail("WebView2", result, runtime_at_fault(result));
      environment_.hold(environment);
      std::function<HRESULT(HRESULT, ICoreWebView2Controller*)> on_controller =
          [this](HRESULT made, ICoreWebView2Controller* controller) -> HRESULT {
        if (FAILED(made) || controller == nullptr) return fail("WebView2", made);
        controller_.hold(controller);
        return attach();
      };
      HRESULT hr = with_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          on_controller, [&](auto* h) { return environment->CreateCoreWebView2Controller(parent_, h); });
      return FAILED(hr) ? fail("WebView2", hr) : S_OK;
    };
  }

  // nullopt: no loader beside the program; otherwise whether it took the start.
  std::optional<std::expected<void, std::string>> start_with_loader() {
    const std::wstring loader = own_folder() + L"\\WebView2Loader.dll";
    if (::GetFileAttributesW(loader.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    HMODULE module = ::LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
      return std::unexpected(host::messages::library_not_loaded("WebView2Loader.dll", platform::win::last_error_text()).fr);
    auto create = reinterpret_cast<CreateEnvironmentWithOptions>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) return std::unexpected(host::messages::no_entry_point("WebView2Loader.dll").fr);
    HRESULT hr = with_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        environment_made(), [&](auto* h) { return create(nullptr, setup_.data_folder.c_str(), nullptr, h); });
    if (FAILED(hr)) return std::unexpected(hresult_text("WebView2Loader.dll", hr));
    return std::expected<void, std::string>{};
  }

  // The runtime's own library, whose entry point the loader itself calls.
  std::expected<void, std::string> start_with_runtime(const InstalledRuntime& runtime) {
    const std::string version = narrow(runtime.version);
    if (runtime.folder.empty()) return std::unexpected(host::messages::runtime_without_folder(version).fr);
    const std::wstring library = runtime.folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    HMODULE module = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
      return std::unexpected(host::messages::runtime_not_loaded(version, narrow(library), platform::win::last_error_text()).fr);
    // Undocumented, as the SDK's loader calls it (named by webview/webview's loader,
    // see installed_runtime): check the version (true), an installed runtime (0),
    // the user data folder, no options, the completion handler.
    using Internal = HRESULT(STDAPICALLTYPE*)(bool, int, LPCWSTR, IUnknown*,
                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    auto create = reinterpret_cast<Internal>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (create == nullptr) return std::unexpected(host::messages::runtime_no_entry_point(version, "EmbeddedBrowserWebView.dll").fr);
    HRESULT hr = with_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        environment_made(), [&](auto* h) { return create(true, 0, setup_.data_folder.c_str(), nullptr, h); });
    if (FAILED(hr)) {
      runtime_at_fault_ = runtime_at_fault(hr);
      return std::unexpected(host::messages::runtime_not_starting(version, hresult_text("EmbeddedBrowserWebView.dll", hr)).fr);
    }
    return {};
  }

  // The view could not be made after all, then the host's end. The box that says
  // to repair the runtime only when the runtime itself failed to start: a refused
  // data folder or a controller that cannot be made is no fault a repair mends.
  HRESULT fail(const char* step, HRESULT hr, bool runtime_failed = false) {
    if (runtime_failed) explain_runtime_trouble(RuntimeTrouble::broken);
    if (events_.failed) events_.failed(hresult_text(step, FAILED(hr) ? hr : E_FAIL));
    return S_OK;
  }

  void apply_background() {
    Com<ICoreWebView2Controller2> controller;
    if (!controller_.p ||
        FAILED(controller_->QueryInterface(iid_of<ICoreWebView2Controller2>, reinterpret_cast<void**>(controller.out()))) ||
        !controller.p)
      return;
    COLORREF c = setup_.background;
    controller->put_DefaultBackgroundColor(Colour{255, GetRValue(c), GetGValue(c), GetBValue(c)});
  }

  HRESULT attach() {
    HRESULT hr = controller_->get_CoreWebView2(view_.out());
    if (FAILED(hr) || !view_.p) return fail("WebView2", hr);
    // Before the view is shown: the window's own colour, not white, until the page paints.
    apply_background();
    RECT client{};
    ::GetClientRect(parent_, &client);
    fit(client);

    // The runtime offers its inspector to anyone pressing F12 unless told otherwise.
    Com<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.out())) && settings.p)
      settings->put_AreDevToolsEnabled(setup_.developer_tools ? TRUE : FALSE);

    view_->AddScriptToExecuteOnDocumentCreated(widen(setup_.document_script).c_str(), nullptr);
    hr = view_->AddWebResourceRequestedFilter(widen(setup_.origin + "*").c_str(), web_resource_context_all);
    if (FAILED(hr)) return fail("WebView2", hr);

    // A handler the runtime refuses leaves the page blank or deaf: the start fails instead.
    EventRegistrationToken token{};
    std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*)> on_request =
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); };
    hr = with_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        on_request, [&](auto* h) { return view_->add_WebResourceRequested(h, &token); });
    if (FAILED(hr)) return fail("WebView2", hr);

    std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*)> on_message =
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          LPWSTR source = nullptr;
          LPWSTR text = nullptr;
          args->get_Source(&source);
          std::string page = take(source);
          // Anything but a text (a JSON object posted by some script) is not ours.
          if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
          std::string message = take(text);
          if (events_.message) events_.message(page, message);
          return S_OK;
        };
    hr = with_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        on_message, [&](auto* h) { return view_->add_WebMessageReceived(h, &token); });
    if (FAILED(hr)) return fail("WebView2", hr);

    // The window only ever shows the embedded document: the bridge must never be
    // handed to another origin.
    std::function<HRESULT(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*)> on_navigation =
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          std::string address = take(uri);
          if (address.starts_with(setup_.origin) || address == "about:blank") {
            if (events_.navigation) events_.navigation();
          } else {
            args->put_Cancel(TRUE);
          }
          return S_OK;
        };
    hr = with_handler<ICoreWebView2NavigationStartingEventHandler>(
        on_navigation, [&](auto* h) { return view_->add_NavigationStarting(h, &token); });
    if (FAILED(hr)) return fail("WebView2", hr);

    // The page never gets a second window: its links for one open in the browser.
    std::function<HRESULT(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*)> on_window =
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          std::string address = take(uri);
          args->put_Handled(TRUE);
          if (events_.external) events_.external(address);
          return S_OK;
        };
    hr = with_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        on_window, [&](auto* h) { return view_->add_NewWindowRequested(h, &token); });
    if (FAILED(hr)) return fail("WebView2", hr);

    controller_->put_IsVisible(TRUE);
    hr = view_->Navigate(widen(setup_.start_url).c_str());
    return FAILED(hr) ? fail("WebView2", hr) : S_OK;
  }

  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request.p) return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    std::string address = take(uri);
    if (!address.starts_with(setup_.origin)) return S_OK;

    auto found = setup_.serve ? setup_.serve(path_of(address, setup_.origin)) : std::nullopt;
    Com<IStream> stream;
    int status = 404;
    const wchar_t* reason = L"Not Found";
    std::string headers = "Content-Type: text/plain";
    if (found) {
      stream.p = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(found->body.data()),
                                     static_cast<UINT>(found->body.size()));
      status = 200;
      reason = L"OK";
      headers = "Content-Type: " + found->content_type;
      if (!found->headers.empty()) headers += "\r\n" + found->headers;
    }
    Com<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.p, status, reason, widen(headers).c_str(),
                                                          response.out())))
      args->put_Response(response.p);
    return S_OK;
  }

  HWND parent_;
  WebViewSetup setup_;
  WebViewEvents events_;
  RECT client_{};
  bool runtime_at_fault_ = true;  // of the last start that failed at once
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
};

}  // namespace

std::expected<std::unique_ptr<WebView>, std::string> create_web_view(HWND parent, WebViewSetup setup,
                                                                     WebViewEvents events) {
  auto view = std::make_unique<EdgeView>(parent, std::move(setup), std::move(events));
  if (auto started = view->start(); !started) return std::unexpected(started.error());
  return view;
}

}  // namespace tarn::windows
