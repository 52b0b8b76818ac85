// The page ↔ host protocol without a window: every kind of message the page can
// send, and the ones it must not, through the bridge a backend hands its strings to.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "bridge/bridge.hpp"
#include "install/messages.hpp"
#include "recording_services.hpp"

namespace tarn::bridge {
namespace {

// An error envelope carries the failure in both languages beside its text;
// this checks that part's shape and returns the envelope without it.
std::string without_languages(const std::string& envelope) {
  auto j = nlohmann::ordered_json::parse(envelope, nullptr, false);
  if (!j.is_object() || !j.contains("error")) return envelope;
  const auto& text = j["text"];
  EXPECT_TRUE(text.is_object() && text.size() == 2 && text["fr"].is_string() && text["en"].is_string()) << envelope;
  j.erase("text");
  return j.dump();
}

using namespace std::chrono_literals;

// A backend that records what the bridge asked of the window. Its main thread is
// the test's own; tasks posted from other threads wait in a queue until the test
// runs them, as a main loop would.
class RecordingBackend final : public Backend {
 public:
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void post_to_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    posted_.notify_all();
  }
  void run_script(const std::string& script) override { scripts.push_back(script); }
  std::expected<void, std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    if (!open_fails.empty()) return std::unexpected(open_fails);
    return {};
  }
  void start_drag() override { ++drags; }

  // Runs posted tasks until `done` holds (or a generous limit passes).
  void run_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, 50ms, [&] { return !queue_.empty(); })) continue;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::vector<std::string> scripts, opened;
  std::string open_fails;  // the system's text when no application opens an address
  int drags = 0;

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

// A small command table: one command on the main thread, one on the pool that
// answers from a pool thread, one that fails.
commands::Answer echo(const commands::Json& args, commands::CommandContext&) { return args.at("text"); }
commands::Answer fail(const commands::Json&, commands::CommandContext&) {
  return std::unexpected(tarn::install::messages::unexpected_plugin_name);
}
const std::vector<commands::Command> table = {
    {"echo", {commands::required("text", commands::text())}, commands::Runs::main_thread, echo},
    {"echo_later", {commands::required("text", commands::text())}, commands::Runs::task_pool, echo},
    {"fail", {}, commands::Runs::main_thread, fail},
};

class BridgeTest : public ::testing::Test {
 protected:
  test::RecordingServices services;
  commands::CommandContext context{services, {}};
  commands::TaskPool pool{2};
  commands::Dispatcher dispatcher{context, pool, table};
  RecordingBackend backend;
  Bridge bridge{backend, dispatcher, {"mervantotarn://auth?code=1"}};

  // Sends one message as the page at `page` and waits for its one answer.
  std::string send(const std::string& text, const std::string& page = "tarn://localhost/index.html") {
    std::vector<std::string> answers;
    bridge.receive(page, text, [&](const std::string& envelope) {
      EXPECT_TRUE(backend.on_main_thread()) << "answered off the main thread";
      answers.push_back(envelope);
    });
    backend.run_until([&] { return !answers.empty(); });
    // Exactly one answer, even for what is refused.
    EXPECT_EQ(answers.size(), 1u) << text;
    return answers.empty() ? std::string() : answers.front();
  }
};

struct RouteCase {
  const char* label;
  const char* page;
  const char* message;
  const char* answer;
  int drags = 0;
  std::vector<std::string> opened = {};
  std::string open_fails = "";  // the backend's failure to open an address
};

TEST_F(BridgeTest, EveryKindAndEveryRefusal) {
  const RouteCase cases[] = {
      {"command on the main thread", "tarn://localhost/index.html",
       R"({"kind":"invoke","command":"echo","args":{"text":"été"}})", R"({"ok":"été"})"},
      {"command on the pool", "tarn://localhost/index.html",
       R"({"kind":"invoke","command":"echo_later","args":{"text":"plus tard"}})", R"({"ok":"plus tard"})"},
      {"command failure", "tarn://localhost/index.html", R"({"kind":"invoke","command":"fail"})",
       R"({"error":"Nom de plugin inattendu."})"},
      {"arguments refused by the table", "tarn://localhost/index.html",
       R"({"kind":"invoke","command":"echo","args":{}})",
       R"({"error":"invalid args `text` for command `echo`: the key is missing"})"},
      {"unknown command", "tarn://localhost/index.html", R"({"kind":"invoke","command":"Echo","args":{}})",
       R"({"error":"command Echo not found"})"},
      {"command name not a text", "tarn://localhost/index.html", R"({"kind":"invoke","command":7})",
       R"({"error":"malformed request"})"},
      {"listen", "tarn://localhost/index.html", R"({"kind":"listen","event":"tray"})", R"({"ok":null})"},
      {"unlisten", "tarn://localhost/index.html", R"({"kind":"unlisten","event":"tray"})", R"({"ok":null})"},
      {"listen without an event", "tarn://localhost/index.html", R"({"kind":"listen"})",
       R"({"error":"malformed request"})"},
      {"start-up links", "tarn://localhost/index.html", R"({"kind":"startup_links"})",
       R"({"ok":["mervantotarn://auth?code=1"]})"},
      {"open a web address", "tarn://localhost/index.html", R"({"kind":"open_url","url":"https://mervanto.example/a"})",
       R"({"ok":null})", 0, {"https://mervanto.example/a"}},
      {"open an e-mail address", "tarn://localhost/index.html", R"({"kind":"open_url","url":"mailto:aide@mervanto.example"})",
       R"({"ok":null})", 0, {"mailto:aide@mervanto.example"}},
      {"no application opens the address", "tarn://localhost/index.html",
       R"({"kind":"open_url","url":"https://mervanto.example/a"})", R"({"error":"No default application for https."})", 0,
       {"https://mervanto.example/a"}, "No default application for https."},
      {"a local file is not opened", "tarn://localhost/index.html", R"({"kind":"open_url","url":"file:///etc/passwd"})",
       R"({"ok":null})"},
      {"a program's own scheme is not opened", "tarn://localhost/index.html",
       R"x({"kind":"open_url","url":"javascript:alert(1)"})x", R"({"ok":null})"},
      {"open_url without an address", "tarn://localhost/index.html", R"({"kind":"open_url","url":null})",
       R"({"error":"malformed request"})"},
      {"drag", "tarn://localhost/index.html", R"({"kind":"drag"})", R"({"ok":null})", 1},
      {"unknown kind", "tarn://localhost/index.html", R"({"kind":"exit"})", R"({"error":"unknown request exit"})"},
      {"kind differing in case", "tarn://localhost/index.html", R"({"kind":"Invoke","command":"echo"})",
       R"({"error":"unknown request Invoke"})"},
      {"not JSON", "tarn://localhost/index.html", R"({"kind":"invoke",)", R"({"error":"malformed request"})"},
      {"not an object", "tarn://localhost/index.html", R"(["invoke","echo"])", R"({"error":"malformed request"})"},
      {"no kind", "tarn://localhost/index.html", R"({"command":"echo"})", R"({"error":"malformed request"})"},
      {"kind not a text", "tarn://localhost/index.html", R"({"kind":1})", R"({"error":"malformed request"})"},
      {"another origin", "https://evil.example/tarn://localhost/", R"({"kind":"invoke","command":"echo","args":{"text":"x"}})",
       R"({"error":"refused"})"},
      {"another origin may not drag", "http://127.0.0.1:8000/", R"({"kind":"drag"})", R"({"error":"refused"})"},
      {"a look-alike host", "tarn://localhost.evil/", R"({"kind":"startup_links"})", R"({"error":"refused"})"},
      {"no page", "", R"({"kind":"startup_links"})", R"({"error":"refused"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    backend.drags = 0;
    backend.opened.clear();
    backend.open_fails = c.open_fails;
    EXPECT_EQ(without_languages(send(c.message, c.page)), c.answer);
    EXPECT_EQ(backend.drags, c.drags);
    EXPECT_EQ(backend.opened, c.opened);
  }
  // Nothing refused ran a command.
  EXPECT_TRUE(services.events.empty());
}

// Beside its text, a failure reaches the page in each language.
TEST_F(BridgeTest, FailuresCarryBothLanguages) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"invoke","command":"fail"})",
       R"({"error":"Nom de plugin inattendu.","text":{"fr":"Nom de plugin inattendu.","en":"Unexpected plugin name."}})"},
      {R"({"kind":"invoke","command":"Echo"})",
       R"({"error":"command Echo not found","text":{"fr":"Commande Echo introuvable","en":"command Echo not found"}})"},
      {R"({"kind":"exit"})",
       R"({"error":"unknown request exit","text":{"fr":"requête inconnue exit","en":"unknown request exit"}})"},
  };
  for (const auto& [message, answer] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(send(message), answer);
  }
}

// A backend whose web view serves the document from an https origin names it:
// only that origin drives the host, and the scheme's own is then a stranger.
TEST_F(BridgeTest, ABackendsOwnOriginReplacesTheScheme) {
  Bridge named{backend, dispatcher, {}, "https://tarn.invalid/"};
  auto send_to = [&](const std::string& page, const std::string& text) {
    std::vector<std::string> answers;
    named.receive(page, text, [&](const std::string& envelope) { answers.push_back(envelope); });
    backend.run_until([&] { return !answers.empty(); });
    return answers.empty() ? std::string() : answers.front();
  };
  const std::pair<const char*, const char*> cases[] = {
      {"https://tarn.invalid/index.html", R"({"ok":"x"})"},
      {"tarn://localhost/index.html", R"({"error":"refused"})"},
      {"https://tarn.invalid.evil.example/index.html", R"({"error":"refused"})"},
      {"http://tarn.invalid/index.html", R"({"error":"refused"})"},
  };
  for (const auto& [page, answer] : cases) {
    SCOPED_TRACE(page);
    EXPECT_EQ(without_languages(send_to(page, R"({"kind":"invoke","command":"echo","args":{"text":"x"}})")), answer);
  }
}

TEST_F(BridgeTest, EveryKindOfTheTableIsRouted) {
  std::vector<std::string_view> names;
  for (const auto& kind : message_kinds()) names.push_back(kind.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"invoke", "listen", "unlisten", "startup_links", "open_url", "drag"}));
}

// Events reach the page only while it listens, from any thread, in the order sent.
TEST_F(BridgeTest, EventsFollowTheListeners) {
  auto script = [](const std::string& event, const std::string& payload) {
    return "window.__tarnHostReceive && window.__tarnHostReceive(\"" + event + "\", " + payload + ");";
  };
  bridge.emit("tray", "updates");
  EXPECT_TRUE(backend.scripts.empty()) << "no listener yet";

  send(R"({"kind":"listen","event":"tray"})");
  send(R"({"kind":"listen","event":"tray"})");  // a second listener of the same event
  send(R"({"kind":"listen","event":"install-progress"})");
  bridge.emit("tray", "updates");
  std::thread worker([&] {
    for (int i = 1; i <= 3; ++i) bridge.emit("install-progress", commands::Json{{"received", i}});
  });
  worker.join();
  backend.run_until([&] { return backend.scripts.size() == 4; });
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{script("tray", R"("updates")"),
                                                         script("install-progress", R"({"received":1})"),
                                                         script("install-progress", R"({"received":2})"),
                                                         script("install-progress", R"({"received":3})")}));

  // One of two listeners leaves: the other still hears; when both left, nothing is sent.
  backend.scripts.clear();
  send(R"({"kind":"unlisten","event":"tray"})");
  bridge.emit("tray", "settings");
  send(R"({"kind":"unlisten","event":"tray"})");
  bridge.emit("tray", "updates");
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{script("tray", R"("settings")")}));

  // A new document starts with no listeners.
  backend.scripts.clear();
  bridge.page_reset();
  bridge.emit("install-progress", commands::Json{{"received", 4}});
  EXPECT_TRUE(backend.scripts.empty());

  // Text that is not UTF-8 (a file name from the disk) cannot break the page's script.
  send(R"({"kind":"listen","event":"install-progress"})");
  bridge.emit("install-progress", commands::Json{{"path", std::string("Caf\xe9")}});
  ASSERT_EQ(backend.scripts.size(), 1u);
  EXPECT_NE(backend.scripts[0].find("Caf\xef\xbf\xbd"), std::string::npos) << backend.scripts[0];
}

// The host makes what feeds an event (the tray icon) when the page first listens
// to it: told once per first listener, before the page hears its answer, so an
// event sent from the hook already reaches the page.
TEST_F(BridgeTest, FirstListenerIsToldBeforeTheAnswer) {
  std::vector<std::string> told;
  bridge.on_first_listener([&](const std::string& event) {
    told.push_back(event);
    bridge.emit(event, "made");
  });
  EXPECT_EQ(send(R"({"kind":"listen","event":"tray"})"), R"({"ok":null})");
  send(R"({"kind":"listen","event":"tray"})");
  send(R"({"kind":"listen","event":"deep-link"})");
  EXPECT_EQ(told, (std::vector<std::string>{"tray", "deep-link"}));
  ASSERT_FALSE(backend.scripts.empty());
  EXPECT_NE(backend.scripts[0].find(R"(("tray", "made"))"), std::string::npos) << backend.scripts[0];

  send(R"({"kind":"unlisten","event":"tray"})");
  send(R"({"kind":"listen","event":"tray"})");
  EXPECT_EQ(told.size(), 2u) << "one listener stayed";
  bridge.page_reset();
  send(R"({"kind":"listen","event":"tray"})");
  EXPECT_EQ(told, (std::vector<std::string>{"tray", "deep-link", "tray"}));
}

// A later start's deep link replaces the list the page reads and reaches it as an event.
TEST_F(BridgeTest, DeepLinkFromALaterStart) {
  send(R"({"kind":"listen","event":"deep-link"})");
  bridge.replace_links("mervantotarn://confirmed");
  EXPECT_EQ(send(R"({"kind":"startup_links"})"), R"({"ok":["mervantotarn://confirmed"]})");
  EXPECT_EQ(backend.scripts, (std::vector<std::string>{
                                 R"(window.__tarnHostReceive && window.__tarnHostReceive("deep-link", ["mervantotarn://confirmed"]);)"}));

  // The page reads the start-up links first and listens for later ones next; a
  // link that comes between the two waits for the listener, and only for it.
  auto event = [](const std::string& link) {
    return R"(window.__tarnHostReceive && window.__tarnHostReceive("deep-link", [")" + link + R"("]);)";
  };
  for (bool read_after : {false, true}) {
    SCOPED_TRACE(read_after ? "the page reads the list after the link came" : "the link comes between read and listen");
    bridge.page_reset();
    backend.scripts.clear();
    if (!read_after) send(R"({"kind":"startup_links"})");
    bridge.replace_links("mervantotarn://reset?code=2");
    if (read_after) {
      EXPECT_EQ(send(R"({"kind":"startup_links"})"), R"({"ok":["mervantotarn://reset?code=2"]})");
    }
    EXPECT_TRUE(backend.scripts.empty());
    send(R"({"kind":"listen","event":"deep-link"})");
    EXPECT_EQ(backend.scripts, read_after ? std::vector<std::string>{}
                                          : std::vector<std::string>{event("mervantotarn://reset?code=2")});
    send(R"({"kind":"unlisten","event":"deep-link"})");
    send(R"({"kind":"listen","event":"deep-link"})");
    EXPECT_EQ(backend.scripts.size(), read_after ? 0u : 1u) << "delivered once";
  }

  Bridge without_links{backend, dispatcher, {}};
  std::string answer;
  without_links.receive("tarn://localhost/index.html", R"({"kind":"startup_links"})",
                        [&](const std::string& envelope) { answer = envelope; });
  EXPECT_EQ(answer, R"({"ok":null})");
}

}  // namespace
}  // namespace tarn::bridge
