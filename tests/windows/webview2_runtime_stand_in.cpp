// A stand-in for the WebView2 runtime's entry library, EmbeddedBrowserWebView.dll,
// built for the Windows program's tests only (Wine has no runtime; this file is
// never shipped). The program finds it as it finds the real one, through the
// runtime's registry entries, which the test writes into its Wine prefix, and
// calls its internal entry point. Built a second time as the SDK's loader,
// WebView2Loader.dll, with the loader's documented entry point instead, which the
// program uses first when the loader is beside it. Either can be made to fail as a
// damaged runtime does ($TARN_STAND_IN_FAIL, $TARN_LOADER_FAIL, below).
//
// It behaves as the runtime is known to on the points the program depends on:
// every handler handed to it is asked, through QueryInterface, for its own
// interface identifier and refused when it does not answer (the real runtime is
// known to ask the environment's completion handler; this one asks every
// handler); completion handlers and events are called later, from the calling
// thread's message loop, never from inside the call that asked for them; strings
// handed out are the caller's to free with CoTaskMemFree. Its environment,
// controller and web view write what the program asks of them to $TARN_PAGE_LOG,
// one line each, in the same form as the host's played page: "served URL yes",
// "script …", "answer …", plus the runtime's own steps. Each line appended to
// $TARN_PAGE_SCRIPT once the document is loaded is a message the page posts
// ("N:{…}" as the bridge script sends it); "#navigate URL" makes the page go to
// an address, "#json TEXT" posts TEXT as JSON instead of as a string.
//
// It cannot show what only the real runtime does: drawing, running the page's
// script, applying the content policy, or whether its function tables match
// ours (it is compiled from the same declarations, webview2.hpp).
#include <windows.h>
#include <shlwapi.h>

#include <fstream>
#include <functional>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "windows/webview2.hpp"

namespace {

using namespace tarn::webview2;

std::string narrow(const std::wstring& s) {
  if (s.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string variable(const char* name) {
  char buffer[4096] = {};
  DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

void record(const std::string& line) {
  static const std::string path = variable("TARN_PAGE_LOG");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << "\n";
}

// A copy the caller frees with CoTaskMemFree, as the runtime hands out every string.
LPWSTR handed_out(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out != nullptr) ::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return out;
}

// --- later, from the caller's message loop ------------------------------------

std::map<UINT_PTR, std::function<void()>>& pending() {
  static std::map<UINT_PTR, std::function<void()>> tasks;
  return tasks;
}

void CALLBACK run_pending(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  auto found = pending().find(id);
  if (found == pending().end()) return;
  auto task = std::move(found->second);
  pending().erase(found);
  task();
}

void later(std::function<void()> task) {
  UINT_PTR id = ::SetTimer(nullptr, 0, 0, &run_pending);
  if (id != 0) pending()[id] = std::move(task);
}

// --- COM objects ----------------------------------------------------------------

// The program never asks our objects for another interface; they answer for IUnknown.
template <class Interface>
class Object : public Interface {
 public:
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (::IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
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

 private:
  ULONG references_ = 1;
};

// The handler as the interface the runtime calls, holding a reference, or null
// (and a line in the log) when it does not answer for that interface.
template <class Interface>
Interface* ask(IUnknown* handler, const char* what) {
  void* found = nullptr;
  if (handler == nullptr || FAILED(handler->QueryInterface(iid_of<Interface>, &found)) || found == nullptr) {
    record(std::string("refused ") + what + ": the handler does not answer for its interface");
    return nullptr;
  }
  return static_cast<Interface*>(found);
}

template <class Args>
struct Handlers {
  std::map<__int64, EventHandler<Args>*> list;
  __int64 next = 1;

  HRESULT add(EventHandler<Args>* handler, EventRegistrationToken* token, const char* what) {
    auto* asked = ask<EventHandler<Args>>(handler, what);
    if (asked == nullptr) return E_NOINTERFACE;
    if (token != nullptr) token->value = next;
    list[next++] = asked;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    auto found = list.find(token.value);
    if (found == list.end()) return E_INVALIDARG;
    found->second->Release();
    list.erase(found);
    return S_OK;
  }
  void raise(ICoreWebView2* sender, Args* args) {
    auto copy = list;  // a handler may remove itself
    for (auto& [id, handler] : copy) handler->Invoke(sender, args);
  }
  ~Handlers() {
    for (auto& [id, handler] : list) handler->Release();
  }
};

#define TARN_UNUSED_EVENT(name)                                                             \
  HRESULT STDMETHODCALLTYPE add_##name(void*, EventRegistrationToken*) override { return S_OK; } \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken) override { return S_OK; }

class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

class Settings final : public Object<ICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* v) override { return *v = TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* v) override { return *v = TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* v) override { return *v = TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* v) override { return *v = TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) override { return *v = dev_tools_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
    dev_tools_ = v;
    record(std::string("settings developer tools ") + (v ? "on" : "off"));
    return S_OK;
  }

 private:
  BOOL dev_tools_ = TRUE;  // the runtime's default
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return *uri = handed_out(uri_), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override { return uri_ = uri, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return *method = handed_out(L"GET"), S_OK; }

 private:
  std::wstring uri_;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(const std::wstring& uri) : request_(new Request(uri)) {}
  ~ResourceArgs() override {
    request_->Release();
    if (response_) response_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    return *request = request_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (response_) response_->AddRef();
    return *response = response_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    if (response) response->AddRef();
    if (response_) response_->Release();
    // Only the environment below makes responses.
    response_ = static_cast<Response*>(response);
    return S_OK;
  }
  Response* response() const { return response_; }

 private:
  Request* request_;
  Response* response_ = nullptr;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text, bool as_json)
      : source_(std::move(source)), text_(std::move(text)), as_json_(as_json) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return *uri = handed_out(source_), S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return *json = handed_out(as_json_ ? text_ : L"\"" + text_ + L"\""), S_OK;
  }
  // As documented: a message that was not posted as a string fails with E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (as_json_) return *text = nullptr, E_INVALIDARG;
    return *text = handed_out(text_), S_OK;
  }

 private:
  std::wstring source_, text_;
  bool as_json_;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return *uri = handed_out(uri_), S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return *user = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override { return *redirected = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return *cancel = cancel_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { return cancel_ = cancel, S_OK; }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::wstring uri_;
  BOOL cancel_ = FALSE;
};

// "https://tarn.invalid/*" against an address: '*' stands for any run of characters.
bool matches(const std::wstring& pattern, const std::wstring& text) {
  return ::PathMatchSpecW(text.c_str(), pattern.c_str()) != FALSE;
}

class Environment;

class View final : public Object<ICoreWebView2> {
 public:
  explicit View(Environment* environment);
  ~View() override;

  // What the page does, read from the test's script once the document is loaded.
  void play() {
    if (closed_ || !loaded_) return;
    std::ifstream in(script_, std::ios::binary);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
      if (++number <= played_) continue;
      played_ = number;
      if (line.starts_with("#navigate ")) {
        navigate_now(widen(line.substr(10)));
      } else if (line.starts_with("#json ")) {
        post_from_page(widen(line.substr(6)), true);
      } else {
        post_from_page(widen(line), false);
      }
    }
  }
  void close() {
    closed_ = true;
    ::KillTimer(nullptr, player_);
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    settings_->AddRef();
    return *settings = settings_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return *uri = handed_out(source_), S_OK; }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("navigate " + narrow(uri));
    std::wstring address = uri;
    AddRef();
    later([this, address] {
      navigate_now(address);
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return navigation_.add(handler, token, "NavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return navigation_.remove(token);
  }
  TARN_UNUSED_EVENT(ContentLoading)
  TARN_UNUSED_EVENT(SourceChanged)
  TARN_UNUSED_EVENT(HistoryChanged)
  TARN_UNUSED_EVENT(NavigationCompleted)
  TARN_UNUSED_EVENT(FrameNavigationStarting)
  TARN_UNUSED_EVENT(FrameNavigationCompleted)
  TARN_UNUSED_EVENT(ScriptDialogOpening)
  TARN_UNUSED_EVENT(PermissionRequested)
  TARN_UNUSED_EVENT(ProcessFailed)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, void* handler) override {
    record("document script " + std::to_string(::lstrlenW(script)) + " characters" +
           (handler ? " with a handler" : ""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, void*) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("script " + narrow(script));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("answer " + narrow(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return messages_.add(handler, token, "WebMessageReceived");
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return messages_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override { return *id = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override { return *can = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override { return *can = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return windows_.add(handler, token, "NewWindowRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return windows_.remove(token);
  }
  TARN_UNUSED_EVENT(DocumentTitleChanged)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return *title = handed_out(L""), S_OK; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  TARN_UNUSED_EVENT(ContainsFullScreenElementChanged)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override {
    return *contains = FALSE, S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return resources_.add(handler, token, "WebResourceRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return resources_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    record("filter " + narrow(uri) + " context " + std::to_string(context));
    filters_.emplace_back(uri);
    return S_OK;
  }

 private:
  void navigate_now(const std::wstring& uri) {
    if (closed_) return;
    auto* args = new NavigationArgs(uri);
    navigation_.raise(this, args);
    bool cancelled = args->cancelled();
    args->Release();
    if (cancelled) {
      record("cancelled " + narrow(uri));
      return;
    }
    source_ = uri;
    loaded_ = false;
    auto page = fetch(uri);
    if (!page) return;
    // The page's own files, as its links name them ("assets/app.js").
    for (const auto& link : links_of(*page)) fetch(resolve(uri, link));
    loaded_ = true;
  }

  // The answer of the program's filter to one request, nullopt when none came.
  std::optional<std::string> fetch(const std::wstring& uri) {
    bool filtered = false;
    for (const auto& f : filters_) filtered = filtered || matches(f, uri);
    if (!filtered) {
      record("network " + narrow(uri));
      return std::nullopt;
    }
    auto* args = new ResourceArgs(uri);
    resources_.raise(this, args);
    std::optional<std::string> body;
    if (Response* r = args->response()) {
      record("served " + narrow(uri) + (r->status == 200 ? " yes" : " no"));
      std::string headers = r->headers;
      for (auto at = headers.find("\r\n"); at != std::string::npos; at = headers.find("\r\n")) headers.replace(at, 2, " | ");
      record("response " + narrow(uri) + " " + std::to_string(r->status) + " " + r->reason + " | " + headers +
             " | " + std::to_string(r->body.size()) + " bytes");
      if (r->status == 200) body = r->body;
    } else {
      record("unanswered " + narrow(uri));
    }
    args->Release();
    return body;
  }

  static std::vector<std::string> links_of(const std::string& html) {
    std::vector<std::string> out;
    for (const char* attribute : {" src=\"", " href=\""}) {
      for (auto at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
        auto start = at + std::strlen(attribute);
        auto end = html.find('"', start);
        if (end == std::string::npos) break;
        std::string link = html.substr(start, end - start);
        if (link.find(':') == std::string::npos && !link.starts_with("#")) out.push_back(link);
      }
    }
    return out;
  }

  static std::wstring resolve(const std::wstring& base, const std::string& link) {
    if (link.starts_with("/")) {
      auto host_end = base.find(L'/', base.find(L"//") + 2);
      return base.substr(0, host_end) + widen(link);
    }
    return base.substr(0, base.rfind(L'/') + 1) + widen(link);
  }

  void post_from_page(const std::wstring& text, bool as_json) {
    auto* args = new MessageArgs(source_, text, as_json);
    messages_.raise(this, args);
    args->Release();
  }

  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);

  Environment* environment_;
  Settings* settings_ = new Settings();
  std::wstring source_ = L"about:blank";
  std::vector<std::wstring> filters_;
  Handlers<ICoreWebView2NavigationStartingEventArgs> navigation_;
  Handlers<ICoreWebView2WebResourceRequestedEventArgs> resources_;
  Handlers<ICoreWebView2WebMessageReceivedEventArgs> messages_;
  Handlers<ICoreWebView2NewWindowRequestedEventArgs> windows_;
  std::string script_ = variable("TARN_PAGE_SCRIPT");
  std::size_t played_ = 0;
  bool loaded_ = false;
  bool closed_ = false;
  UINT_PTR player_ = 0;
};

View* playing = nullptr;  // the one view whose page plays the test's script

void CALLBACK View::tick(HWND, UINT, UINT_PTR, DWORD) {
  if (playing != nullptr) playing->play();
}

// The controller answers for its second version too, as every runtime since
// 1.0.774.44 does, so that the program's background colour can be seen.
class Controller final : public Object<ICoreWebView2Controller2> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out != nullptr && (::IsEqualIID(iid, iid_of<ICoreWebView2Controller2>) ||
                           ::IsEqualIID(iid, iid_of<ICoreWebView2Controller>))) {
      *out = static_cast<ICoreWebView2Controller2*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2Controller2>::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Colour* colour) override { return *colour = background_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Colour colour) override {
    background_ = colour;
    char text[64];
    ::snprintf(text, sizeof text, "controller background %02X%02X%02X %u", colour.R, colour.G, colour.B, colour.A);
    record(text);
    return S_OK;
  }

  explicit Controller(View* view) : view_(view) {}
  ~Controller() override { view_->Release(); }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return *visible = visible_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible;
    record(std::string("controller visible ") + (visible ? "yes" : "no"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return *bounds = bounds_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    record("controller bounds " + std::to_string(bounds.right - bounds.left) + " " +
           std::to_string(bounds.bottom - bounds.top));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override { return *factor = 1.0, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return S_OK; }
  TARN_UNUSED_EVENT(ZoomFactorChanged)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double) override { return put_Bounds(bounds); }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    record("controller focus " + std::to_string(reason));
    return S_OK;
  }
  TARN_UNUSED_EVENT(MoveFocusRequested)
  TARN_UNUSED_EVENT(GotFocus)
  TARN_UNUSED_EVENT(LostFocus)
  TARN_UNUSED_EVENT(AcceleratorKeyPressed)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override { return *parent = parent_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override { return parent_ = parent, S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (closed_) return S_OK;
    closed_ = true;
    view_->close();
    record("controller closed");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (closed_) return *view = nullptr, HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    view_->AddRef();
    return *view = view_, S_OK;
  }

  HWND parent_ = nullptr;

 private:
  View* view_;
  Colour background_{255, 255, 255, 255};
  BOOL visible_ = TRUE;
  RECT bounds_{};
  bool closed_ = false;
};

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    auto* asked = ask<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler, "the controller's handler");
    if (asked == nullptr) return E_NOINTERFACE;
    if (!::IsWindow(parent)) {
      asked->Release();
      return E_INVALIDARG;
    }
    record("controller for a window of class " + class_of(parent));
    AddRef();
    later([this, parent, asked] {
      // $TARN_STAND_IN_FAIL "controller": the data folder refused when the view is made.
      if (variable("TARN_STAND_IN_FAIL") == "controller") {
        asked->Invoke(E_ACCESSDENIED, nullptr);
        asked->Release();
        Release();
        return;
      }
      auto* controller = new Controller(new View(this));
      controller->parent_ = parent;
      asked->Invoke(S_OK, controller);
      controller->Release();
      asked->Release();
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto* response = new Response();
    response->status = status;
    response->reason = narrow(reason ? reason : L"");
    response->headers = narrow(headers ? headers : L"");
    if (content != nullptr) {
      char buffer[65536];
      ULONG read = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) response->body.append(buffer, read);
    }
    *out = response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return *version = handed_out(L"stand-in"), S_OK;
  }
  TARN_UNUSED_EVENT(NewBrowserVersionAvailable)

 private:
  static std::string class_of(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return narrow(name);
  }
};

View::View(Environment* environment) : environment_(environment) {
  environment_->AddRef();
  playing = this;
  player_ = ::SetTimer(nullptr, 0, 50, &View::tick);
}

View::~View() {
  if (playing == this) playing = nullptr;
  ::KillTimer(nullptr, player_);
  settings_->Release();
  environment_->Release();
}


// How a broken runtime fails, chosen by the test: $TARN_STAND_IN_FAIL "call" makes
// the entry point answer a failure, "later" its completion handler receive one;
// "folder in use" the handler receive what a data folder in use with other
// options gives, which is no fault of the runtime.
HRESULT start_environment(const std::string& failure, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (failure == "call") return HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT);
  auto* asked = ask<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler, "the environment's handler");
  if (asked == nullptr) return E_NOINTERFACE;
  later([asked, failure] {
    if (failure == "later") {
      asked->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT), nullptr);
    } else if (failure == "folder in use") {
      asked->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
    } else {
      auto* environment = new Environment();
      asked->Invoke(S_OK, environment);
      environment->Release();
    }
    asked->Release();
  });
  return S_OK;
}

}  // namespace

#ifdef TARN_STAND_IN_LOADER
// Built a second time as WebView2Loader.dll, the SDK's loader: its documented
// entry point, which the program calls when the loader is beside it.
// $TARN_LOADER_FAIL "call" makes it answer that it finds no runtime.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browser_folder, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record("loader asked: browser " + narrow(browser_folder ? browser_folder : L"(none)") + ", data " +
         narrow(user_data_folder ? user_data_folder : L"(none)") + (options ? ", options" : ""));
  if (variable("TARN_LOADER_FAIL") == "call") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return start_environment(variable("TARN_LOADER_FAIL"), handler);
}
#else
// The runtime's internal entry point, which WebView2Loader.dll calls (the loader
// itself is the documented interface; this function is not). The parameters, as
// open-source loaders call it: whether to check the runtime's version (always
// true), the runtime's kind (0: installed), the user data folder, the options
// (null: the defaults) and the completion handler.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_version, int runtime_kind, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record("environment asked: check " + std::to_string(check_version) + ", kind " + std::to_string(runtime_kind) +
         ", data " + narrow(user_data_folder ? user_data_folder : L"(none)") + (options ? ", options" : ""));
  return start_environment(variable("TARN_STAND_IN_FAIL"), handler);
}
#endif
