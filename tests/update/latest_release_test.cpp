// "tarn_latest" against a real server on loopback, through the command body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "loopback_server.hpp"
#include "support.hpp"
#include "update/latest_release.hpp"
#include "update_commands.hpp"

namespace tarn::test {
namespace {

using commands::Json;

class LatestReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server.Get("/tarn/latest-windows.json", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
    server.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/tarn/latest-windows.json");
    });
    server.start();
  }

  commands::Answer invoke() {
    commands::CommandContext ctx{services};
    return commands::tarn_latest(Json::object(), ctx);
  }

  LoopbackServer server;
  RecordingServices services;
  int status = 200;
  std::string body;
};

TEST_F(LatestReleaseTest, AnswersByStatus) {
  const std::string release =
      R"({"version":"0.3.0","url":"https://example.com/tarn","notes":{"fr":["Nouveau"],"en":["New"]},"extra":[1,2]})";
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* path;
    std::optional<std::string> answer;  // the answer's JSON text, or
    std::optional<std::string> error;   // the failure's text (a prefix)
  };
  const std::vector<Case> cases = {
      {"release passed through unchanged, member order kept", 200, release, "/tarn/latest-windows.json", release, {}},
      {"any JSON value passes", 200, R"("just a text")", "/tarn/latest-windows.json", R"("just a text")", {}},
      {"other 2xx status", 203, release, "/tarn/latest-windows.json", release, {}},
      {"redirect followed", 200, release, "/moved", release, {}},
      {"nothing published", 404, "<html>missing</html>", "/tarn/latest-windows.json",
       R"({"version":"0.0.0","url":"","notes":{}})", {}},
      {"service unavailable", 503, "", "/tarn/latest-windows.json", {}, "Vérification impossible (503 Service Unavailable)."},
      {"server error", 500, release, "/tarn/latest-windows.json", {}, "Vérification impossible (500 Internal Server Error)."},
      {"status without a reason phrase", 599, release, "/tarn/latest-windows.json", {},
       "Vérification impossible (599 <unknown status code>)."},
      {"garbage body", 200, "<html>not json</html>", "/tarn/latest-windows.json", {}, "[json.exception.parse_error.101]"},
      {"empty body", 200, "", "/tarn/latest-windows.json", {}, "[json.exception.parse_error.101]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    status = c.status;
    body = c.body;
    ScopedEnv env(update::latest_url_variable, server.url(c.path));
    auto answer = invoke();
    if (c.answer) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(answer->dump(), *c.answer);
    } else {
      ASSERT_FALSE(answer.has_value()) << answer->dump();
      EXPECT_TRUE(answer.error().fr.starts_with(*c.error)) << answer.error();
      if (c.error->ends_with(").")) {
        EXPECT_EQ(answer.error().fr, *c.error);
      }
    }
  }
}

// A bare server that answers one request and keeps its request line: the target
// with a second "?" is legal but more than the test server library accepts.
class OneShotServer {
 public:
  OneShotServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    socklen_t length = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int client = ::accept(listener_, nullptr, nullptr);
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        auto n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      request_line_ = request.substr(0, request.find("\r\n"));
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      (void)!::write(client, reply.data(), reply.size());
      ::close(client);
    });
  }
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string request_line() {
    thread_.join();
    return request_line_;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_line_;
};

TEST_F(LatestReleaseTest, AppendsTheTimeEvenAfterAnExistingQuery) {
  auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  for (std::string path : {"/tarn/latest-windows.json", "/tarn/latest-windows.json?channel=beta"}) {
    SCOPED_TRACE(path);
    OneShotServer one;
    ScopedEnv env(update::latest_url_variable, one.url(path));
    auto before = seconds();
    auto answer = invoke();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    auto after = seconds();

    auto line = one.request_line();
    auto prefix = "GET " + path + "?t=";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    auto sent = std::stoll(line.substr(prefix.size()));
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);
    EXPECT_TRUE(line.ends_with(" HTTP/1.1")) << line;
  }
}

TEST_F(LatestReleaseTest, TransportFailuresCarryTheClientText) {
  // A port that was free a moment ago: nothing listens there any more.
  int closed_port;
  {
    OneShotServer probe;
    closed_port = std::stoi(probe.url("").substr(std::string("http://127.0.0.1:").size()));
    // Let its single accept end with a request, then it closes.
    ScopedEnv env(update::latest_url_variable, probe.url("/"));
    (void)invoke();
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/x", "Failed to connect"},
      {"http://[::1/x", "URL"},
  };
  for (const auto& [address, expected] : cases) {
    SCOPED_TRACE(address);
    ScopedEnv env(update::latest_url_variable, address);
    auto answer = invoke();
    ASSERT_FALSE(answer.has_value());
    EXPECT_NE(answer.error().fr.find(expected), std::string::npos) << answer.error();
  }
}

TEST(LatestReleaseAddress, OverrideOrSiteDocument) {
  EXPECT_EQ(update::latest_release_address(std::nullopt, "https://mervanto.example"),
            "https://mervanto.example/tarn/latest-windows.json");
  EXPECT_EQ(update::latest_release_address(std::nullopt, "https://mervanto.example/"),
            "https://mervanto.example/tarn/latest-windows.json");
  EXPECT_EQ(update::latest_release_address("http://x/y?z=1", "https://mervanto.example"), "http://x/y?z=1");
  EXPECT_EQ(update::without_cache("http://x/y?z=1", std::chrono::system_clock::time_point(std::chrono::seconds(42))),
            "http://x/y?z=1?t=42");
  EXPECT_EQ(update::without_cache("http://x/y", std::chrono::system_clock::time_point(std::chrono::seconds(-5))),
            "http://x/y?t=0");
}

TEST(LatestReleaseAddress, OverrideThatIsNotUtf8IsAbsent) {
  ScopedEnv env(update::latest_url_variable, "http://127.0.0.1/\xff\xfe");
  EXPECT_FALSE(update::address_override(update::latest_url_variable).has_value());
  ScopedEnv valid(update::update_url_variable, "http://127.0.0.1/é");
  EXPECT_EQ(update::address_override(update::update_url_variable), "http://127.0.0.1/é");
}

}  // namespace
}  // namespace tarn::test
