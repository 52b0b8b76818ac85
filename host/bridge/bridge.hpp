#pragma once
// The page ↔ host protocol, the same for every system: the message envelope, the
// one declared table of every kind of message the page sends, and the delivery of
// events to the page. A backend (GTK/WebKitGTK here, WebView2 on Windows) only
// moves strings between its web view and this layer and owns the window.
//
// Page → host: one JSON text {"kind": …, …}; every message is answered exactly
// once with {"ok": value} or {"error": text, "text": {"fr": …, "en": …}}: `error`
// is the failure's text as programs in use read it (French for the program's own
// failures, English for the few the command interface fixes in English), `text`
// the same failure in each language of the page. Host → page: a script calling
// window.__tarnHostReceive(event, payload), only for events the page listens to.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatcher.hpp"
#include "text/text.hpp"

namespace tarn::bridge {

using Json = nlohmann::ordered_json;

// What the bridge asks of the system's window and web view.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool on_main_thread() const = 0;
  // Runs `task` on the main loop, after the tasks posted before it.
  virtual void post_to_main(std::function<void()> task) = 0;
  // Main thread: runs a script in the page.
  virtual void run_script(const std::string& script) = 0;
  // Main thread: opens an address in the user's default application; the
  // system's text when none could open it.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // Main thread: starts moving the window with the pointer.
  virtual void start_drag() = 0;
};

// Sends the answer's envelope back to the page; called once, on the main thread.
using Answer = std::function<void(const std::string& envelope)>;

class Bridge;

// One kind of message the page may send, and where it goes.
struct MessageKind {
  std::string_view name;
  void (*route)(Bridge& bridge, const Json& message, const Answer& answer);
};

// Every kind the page may send; anything else is answered with a refusal.
const std::vector<MessageKind>& message_kinds();

// The one origin whose page may drive the host, where the system's web view can
// serve the document from a scheme of the program's own; a backend whose web view
// cannot names its private origin to the bridge instead.
inline constexpr std::string_view own_origin = "tarn://localhost/";

// Addresses that leave the web view for the user's default application.
bool is_external_link(const std::string& url);

std::string ok_envelope(const Json& value);
std::string error_envelope(const text::Text& text);

class Bridge {
 public:
  // `startup_links`: the deep links the program was started with (none, or one);
  // `origin`: the document's origin with its closing "/".
  Bridge(Backend& backend, commands::Dispatcher& dispatcher, std::vector<std::string> startup_links,
         std::string origin = std::string(own_origin));

  // Main thread: one message `text` from the page currently showing `page_address`.
  void receive(std::string_view page_address, std::string_view text, Answer answer);

  // Any thread: sends an event to the page's listeners of `event`; events of one
  // caller arrive in the order sent.
  void emit(const std::string& event, const Json& payload);

  // Main thread: a deep link handed over by a later start replaces the list and
  // reaches the page as the event "deep-link", once the page listens for it if
  // it does not yet and has read the list before the link came.
  void replace_links(const std::string& link);

  // Main thread: a new document has no listeners yet.
  void page_reset();

  // For the routes of the table.
  Backend& backend() { return backend_; }
  commands::Dispatcher& dispatcher() { return dispatcher_; }
  // Main thread: the page reads the start-up links, which hold the latest
  // forwarded one too, so a link waiting for its listener is already read.
  const std::vector<std::string>& read_links();
  void add_listener(const std::string& event);
  void remove_listener(const std::string& event);
  // Main thread: told each time an event gains its first listener, before the
  // page's request is answered.
  void on_first_listener(std::function<void(const std::string& event)> hook) { first_listener_ = std::move(hook); }
  // Wraps `answer` so that it may be called from any thread.
  Answer from_any_thread(Answer answer);

 private:
  void deliver(const std::string& event, const std::string& payload);

  Backend& backend_;
  commands::Dispatcher& dispatcher_;
  std::vector<std::string> links_;
  std::string origin_;
  std::map<std::string, int> listeners_;  // event → live subscriptions (main thread only)
  // Links forwarded after the page read the start-up links and before it
  // listened for later ones, delivered when it does (main thread only).
  std::vector<std::string> held_links_;
  std::function<void(const std::string&)> first_listener_;
};

}  // namespace tarn::bridge
