// The web view of the host's test build: no browser, a page played from a file.
// Each line the test appends to $TARN_PAGE_SCRIPT is sent as a message of the
// page (as the bridge script sends it, "N:{…}"); every answer and every script
// the host runs in the page is appended to $TARN_PAGE_LOG, one line each.
// Everything else of the program is the real one.
#include <windows.h>

#include <fstream>
#include <string>

#include "windows/web_view.hpp"

namespace tarn::windows {
namespace {

std::string variable(const char* name) {
  char buffer[4096] = {};
  DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

class PlayedPage final : public WebView {
 public:
  PlayedPage(WebViewSetup setup, WebViewEvents events)
      : setup_(std::move(setup)), events_(std::move(events)), log_(variable("TARN_PAGE_LOG")),
        script_(variable("TARN_PAGE_SCRIPT")) {
    current_ = this;
    // The document the view would load: it must be in the asset table.
    record("served " + setup_.start_url + " " + (setup_.serve && setup_.serve("/index.html") ? "yes" : "no"));
    timer_ = ::SetTimer(nullptr, 0, 50, &PlayedPage::tick);
  }

  ~PlayedPage() override {
    ::KillTimer(nullptr, timer_);
    current_ = nullptr;
  }

  void run_script(const std::string& script) override { record("script " + script); }
  void post_message(const std::string& text) override { record("answer " + text); }
  void fit(const RECT&) override {}
  void focus() override {}

 private:
  void record(const std::string& line) {
    std::ofstream out(log_, std::ios::app | std::ios::binary);
    out << line << "\n";
  }

  // Sends the lines added to the script since the last look.
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ == nullptr) return;
    std::ifstream in(current_->script_, std::ios::binary);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
      if (++number <= current_->sent_) continue;
      current_->sent_ = number;
      if (current_->events_.message) current_->events_.message(current_->setup_.start_url, line);
    }
  }

  static inline PlayedPage* current_ = nullptr;
  WebViewSetup setup_;
  WebViewEvents events_;
  std::string log_;
  std::string script_;
  std::size_t sent_ = 0;
  UINT_PTR timer_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<WebView>, std::string> create_web_view(HWND, WebViewSetup setup, WebViewEvents events) {
  return std::make_unique<PlayedPage>(std::move(setup), std::move(events));
}

}  // namespace tarn::windows
