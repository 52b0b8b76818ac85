#pragma once
// The web view inside the main window, as the Windows host sees it: it serves the
// embedded document from the program's private origin, carries message texts
// both ways and runs scripts. The program's one is made with WebView2
// (webview2_view.cpp); the host's tests put in one that plays a page.
#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarn::windows {

struct Served {
  std::string body;
  std::string content_type;
  std::string headers;  // extra response headers, "Name: value" lines joined by "\r\n"
};

struct WebViewSetup {
  std::wstring data_folder;   // the web view's storage (local storage, cache)
  std::string origin;         // "https://…/" the document is served from
  std::string start_url;      // the page loaded first
  std::string document_script;  // run in the page before any of its own scripts
  // The embedded file for a path of the origin ("/index.html"), nullopt when none.
  std::function<std::optional<Served>(const std::string& path)> serve;
  bool developer_tools = false;  // the runtime's inspector (F12, context menu); test builds only
  // What the view shows before and between pages: the page's own background, so
  // that no white fills the window while the document loads.
  COLORREF background = RGB(255, 255, 255);
};

struct WebViewEvents {
  // A message text from the page now showing `page_address`.
  std::function<void(const std::string& page_address, const std::string& text)> message;
  // A new document is on its way: the old one's listeners are gone.
  std::function<void()> navigation;
  // The page asked for a window or navigated away from the origin to this address.
  std::function<void(const std::string& url)> external;
  // The view could not be made after all (it is made in the background); the text says why.
  std::function<void(const std::string& why)> failed;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void run_script(const std::string& script) = 0;
  virtual void post_message(const std::string& text) = 0;
  // The parent's client area changed size or the window was shown again.
  virtual void fit(const RECT& client) = 0;
  virtual void focus() = 0;
  // The colour under the page (the theme changed); ignored by a runtime too old for it.
  virtual void set_background(COLORREF colour) = 0;
};

// Starts making the view in `parent`; it appears once the system has made it. A
// failure known at once (no runtime on this computer, or one that does not start)
// is answered here, after the box that tells the user (runtime_missing.hpp); one
// found later is reported through `events.failed`, after the same box.
std::expected<std::unique_ptr<WebView>, std::string> create_web_view(HWND parent, WebViewSetup setup,
                                                                     WebViewEvents events);

}  // namespace tarn::windows
