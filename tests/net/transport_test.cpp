// The transport's policy: what it refuses before asking, what it refuses on a
// redirect, how it treats bodies that end early, run long or grow too large, and
// the proxies it takes from the environment.
#include <gtest/gtest.h>

#include "net/download.hpp"
#include "net/transport.hpp"
#include "servers.hpp"

namespace tarn::test {
namespace {

using net::Failure;
using net::Policy;

// Only the loopback rule differs from a default Policy, which lets plain http go to any host.
Policy update_policy() {
  Policy p;
  p.plain_http_only_on_loopback = true;
  return p;
}

Policy maker_sites_policy() {
  Policy p;
  p.schemes = {"https"};
  p.hosts = {"www.mervanto.example", "127.0.0.1"};
  return p;
}

struct VerdictCase {
  const char* label;
  Policy policy;
  const char* url;
  // The scheme of the address that redirected here. It lets the same http URL pass as a first
  // request and be refused as a step down from https.
  const char* previous_scheme;
  const char* refusal;  // a word of the refusal, nullptr: allowed
};

TEST(TransportPolicy, Verdicts) {
  const VerdictCase cases[] = {
      {"http", {}, "http://files.example/a.zip", "", nullptr},
      {"https", {}, "https://files.example/a.zip", "", nullptr},
      {"ftp", {}, "ftp://files.example/a.zip", "", "protocole"},
      {"a local file", {}, "file:///etc/passwd", "", "protocole"},
      {"from https to http", {}, "http://files.example/a.zip", "https", "non chiffrée"},
      {"from http to https", {}, "https://files.example/a.zip", "http", nullptr},
      {"from https to https", {}, "https://cdn.example/a.zip", "https", nullptr},
      {"update over https", update_policy(), "https://updates.example/u.json", "", nullptr},
      {"update over http off this computer", update_policy(), "http://updates.example/u.json", "", "HTTPS"},
      {"update over http on loopback by IPv4 literal", update_policy(), "http://127.0.0.1:9/u.json", "", nullptr},
      {"a name that starts like loopback", update_policy(), "http://127.0.0.1.evil.example/u.json", "", "HTTPS"},
      {"a name that starts like loopback (2)", update_policy(), "http://127.evil.example/u.json", "", "HTTPS"},
      {"update redirected from https to loopback http", update_policy(), "http://127.0.0.1/u.json", "https",
       "non chiffrée"},
      {"maker's site", maker_sites_policy(), "https://www.mervanto.example/app.json", "", nullptr},
      {"another site", maker_sites_policy(), "https://evil.example/app.json", "", "pas autorisé"},
      {"a sub-domain is another host", maker_sites_policy(), "https://x.www.mervanto.example/app.json", "",
       "pas autorisé"},
      {"maker's site over http", maker_sites_policy(), "http://www.mervanto.example/app.json", "", "protocole"},
      {"unreadable address: the client says why", {}, "http://[::1/x", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty verdict means that the address is allowed; otherwise it holds the text of the
    // refusal.
    auto verdict = net::refusal(c.policy, c.url, c.previous_scheme);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(verdict) << *verdict;
    } else {
      // ASSERT, because the next lines dereference the verdict. It leaves the whole test, so the
      // rows after a failing one do not run.
      ASSERT_TRUE(verdict);
      EXPECT_NE(verdict->fr.find(c.refusal), std::string::npos) << *verdict;
      // The refusal must also quote the full address, not just give the reason.
      EXPECT_NE(verdict->fr.find(c.url), std::string::npos) << *verdict;
    }
  }
}

// Each line in head_lines must bring its own "\r\n", as the blank line that ends the head is added
// here. No length is computed from the body, so a caller can announce 1000 bytes and send 400, or
// announce none and let the closed connection end the body.
std::string http_response(const std::string& head_lines, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + head_lines + "Connection: close\r\n\r\n" + body;
}

// Rows are filled by position, so a new or moved field shifts the values of the existing rows. A
// row that expects success with an unusual status has to fill kind and text with {} to reach it.
struct TransferCase {
  const char* label;
  Policy policy;
  std::string url;
  // When true, the body goes to a file and is compared from there instead of from the result.
  bool to_file = false;
  // Expected: a body (success), or a failure kind with a word of its text.
  std::optional<std::string> body;
  Failure::Kind kind = Failure::Kind::transport;
  std::string text = {};
  // Checked on every success, but on a failure only when its kind is status.
  long status = 200;
};

// The LoopbackServer gives well-formed answers and redirects, while the RawServers give bodies
// that disagree with their announced length. Each row makes one net::transfer and expects either a
// body or a kind of failure with a word of its text.
TEST(Transport, AgainstLoopbackServers) {
  NoProxyEnvironment no_proxy;
  TempDir dir;
  LoopbackServer http;
  http.server.Get("/doc", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  http.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  http.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/doc"); });
  // Points to itself, so the transfer can end only through a limit on the number of redirects.
  http.server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  http.server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/doc"); });
  http.server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
  // Names under .invalid never resolve. A lookup would end as a transport failure, so the expected
  // kind, refused, shows that the policy stepped in before it.
  http.server.Get("/away", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://updates.example.invalid/installer");
  });
  http.server.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(pattern(5000), "text/plain"); });
  http.start();
  const std::string localhost_doc = "http://localhost:" + std::to_string(http.port()) + "/doc";
  http.server.Get("/to-localhost", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(localhost_doc); });

  // Raw answers: a body cut short of its length, bytes past it, a body without a length.
  RawServer short_body([](const std::string&) { return http_response("Content-Length: 1000\r\n", pattern(400)); });
  RawServer long_body([](const std::string&) { return http_response("Content-Length: 10\r\n", pattern(20)); });
  // Without a length the size shows only while the body arrives, so the limit of 1000 has to stop
  // this one midway, whereas /big can be judged by its header.
  RawServer unannounced([](const std::string&) { return http_response("", pattern(5000)); });

  Policy capped;
  capped.max_memory_body = 1000;
  Policy only_loopback_ip;
  only_loopback_ip.hosts = {"127.0.0.1"};

  // The URLs are built here with the servers' ports, so the servers must be running before this
  // table.
  const TransferCase cases[] = {
      {"document", {}, http.url("/doc"), false, "hello"},
      {"a document's error page is its answer", {}, http.url("/missing"), false, "not here", {}, {}, 404},
      {"a file's error status writes nothing", {}, http.url("/missing"), true, std::nullopt, Failure::Kind::status, "",
       404},
      {"redirect on this computer", update_policy(), http.url("/moved"), true, "hello"},
      {"redirect to ftp", {}, http.url("/to-ftp"), false, std::nullopt, Failure::Kind::refused, "protocole"},
      {"redirect to a local file", {}, http.url("/to-file"), true, std::nullopt, Failure::Kind::refused, "protocole"},
      {"update redirected off this computer over http", update_policy(), http.url("/away"), false, std::nullopt,
       Failure::Kind::refused, "HTTPS"},
      {"update over http off this computer: nothing asked", update_policy(), "http://updates.example.invalid/u.json",
       false, std::nullopt, Failure::Kind::refused, "HTTPS"},
      {"redirect to a host not allowed", only_loopback_ip, http.url("/to-localhost"), false, std::nullopt,
       Failure::Kind::refused, "pas autorisé"},
      {"redirects without end", {}, http.url("/loop"), false, std::nullopt, Failure::Kind::transport, "redirect"},
      {"body cut short of its length", {}, short_body.url("/f"), true, std::nullopt, Failure::Kind::transport,
       "transfer closed with 600 bytes remaining"},
      {"bytes past the announced length are not kept", {}, long_body.url("/f"), true, pattern(20).substr(0, 10)},
      {"document larger than allowed, announced", capped, http.url("/big"), false, std::nullopt,
       Failure::Kind::transport, "trop volumineuse"},
      {"document larger than allowed, unannounced", capped, unannounced.url("/f"), false, std::nullopt,
       Failure::Kind::transport, "trop volumineuse"},
      {"unannounced body within the limit", {}, unannounced.url("/f"), false, pattern(5000)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    net::Request request{c.url, c.policy};
    // A new name for each row (f1, f2 and so on), so that a file left by one row cannot satisfy or
    // spoil the checks of another.
    const fs::path file = dir / ("f" + std::to_string(++n));
    if (c.to_file) request.file = file;
    auto got = net::transfer(request);
    if (c.body) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(got->status, c.status);
      EXPECT_EQ(c.to_file ? read_file(file) : got->body, *c.body);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, c.kind);
      // Messages that come from libcurl are looked up in the French text too. For the short body
      // it counts what is missing: 1000 announced less 400 received leaves "600 bytes remaining".
      EXPECT_NE(got.error().text.fr.find(c.text), std::string::npos) << got.error().text;
      if (c.kind == Failure::Kind::status) {
        EXPECT_EQ(got.error().status, c.status);
      }
      // A transfer to a file that breaks off may already have written some bytes, so nothing is
      // claimed about that file. A refusal, an error status or a request kept in memory must leave
      // none.
      if (c.kind != Failure::Kind::transport || !c.to_file) {
        EXPECT_FALSE(fs::exists(file));
      }
    }
  }
  // The refused hops were never asked for.
  for (const auto& r : http.requests()) EXPECT_NE(r.path, "/installer");
}

// Release downloads go through the proxy the environment names, as libcurl reads
// it; an address listed in no_proxy, or on this computer, goes direct.
TEST(Transport, ProxyFromTheEnvironment) {
  NoProxyEnvironment clean;
  TempDir dir;
  // The size must agree with the Content-Length of 3000 that the proxy's answer spells out below.
  const std::string through_proxy = pattern(3000, 9);
  // Refuses each CONNECT, so the https rows fail by design and are judged by what the proxy was
  // asked. A plain request gets the same body whatever host it names.
  RawServer proxy([&](const std::string& head) {
    if (head.starts_with("CONNECT ")) return std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return http_response("Content-Length: 3000\r\n", through_proxy);
  });
  LoopbackServer direct;
  direct.server.Get("/pkg.zip", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "application/zip"); });
  direct.start();
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());

  struct Case {
    const char* label;
    const char* variable;
    std::optional<std::string> no_proxy;
    std::string url;
    std::optional<std::string> content;  // nullopt: fails
    std::string proxy_saw;               // the head's first line, "" for nothing
  };
  // The .invalid hosts cannot be reached directly. Content for one of them can therefore come only
  // from the proxy, and a row exempted by no_proxy has to fail with the proxy unasked.
  const Case cases[] = {
      {"http through http_proxy", "http_proxy", std::nullopt, "http://files.example.invalid/pkg.zip", through_proxy,
       "GET http://files.example.invalid/pkg.zip HTTP/1.1"},
      {"https through https_proxy", "https_proxy", std::nullopt, "https://files.example.invalid/pkg.zip",
       std::nullopt, "CONNECT files.example.invalid:443 HTTP/1.1"},
      {"https through HTTPS_PROXY", "HTTPS_PROXY", std::nullopt, "https://files.example.invalid/pkg.zip",
       std::nullopt, "CONNECT files.example.invalid:443 HTTP/1.1"},
      {"no_proxy names the host", "https_proxy", "files.example.invalid", "https://files.example.invalid/pkg.zip",
       std::nullopt, ""},
      {"no_proxy names the domain", "http_proxy", ".example.invalid", "http://files.example.invalid/pkg.zip",
       std::nullopt, ""},
      {"this computer never through a proxy", "http_proxy", std::nullopt, direct.url("/pkg.zip"), "direct", ""},
  };
  std::size_t seen = 0;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both settings last for one iteration, so a row starts from the cleared environment and sees
    // one proxy variable at most.
    ScopedEnv variable(c.variable, proxy_url), exempt("no_proxy", c.no_proxy);
    const fs::path file = dir / ("pkg" + std::to_string(++n));
    auto got = net::download_to_file(c.url, file, dir / "note.json", Policy{}, {});
    if (c.content) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(read_file(file), *c.content);
    } else {
      ASSERT_FALSE(got);
      EXPECT_FALSE(fs::exists(file));
    }
    // The proxy records a head before it replies, so once the download has returned, the request
    // it made is already in this copy.
    auto heads = proxy.heads();
    if (c.proxy_saw.empty()) {
      EXPECT_EQ(heads.size(), seen) << "the proxy was asked";
    } else {
      // Exactly one more request than before: a retry would fail here. The check also guarantees
      // that heads.back() exists.
      ASSERT_EQ(heads.size(), seen + 1);
      EXPECT_EQ(heads.back().substr(0, heads.back().find("\r\n")), c.proxy_saw);
    }
    // The proxy's record grows over the whole test, so each row is measured against the count left
    // by the one before.
    seen = heads.size();
  }
}

}  // namespace
}  // namespace tarn::test
