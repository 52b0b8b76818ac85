// https on loopback: a server with a certificate made by openssl for 127.0.0.1,
// trusted by the transport through the test hook. What the policy promises for
// https holds against a real TLS peer: its redirects to plain http are refused
// before the plain address is asked, and the certificate is really checked.
#include <gtest/gtest.h>

#include "net/transport.hpp"
#include "process.hpp"
#include "servers.hpp"

namespace {
using namespace tarn;
using namespace tarn::test;
using net::Failure;

// A self-signed certificate for the address the server listens on.
struct Certificate {
  TempDir dir;
  fs::path cert = dir / "cert.pem", key = dir / "key.pem";
  bool made = platform::run_wait({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(),
                                  "-out", cert.string()}) == 0;
};

class TlsServer {
 public:
  explicit TlsServer(const Certificate& c) : server(c.cert.string().c_str(), c.key.string().c_str()) {}
  ~TlsServer() {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }
  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  httplib::SSLServer server;

 private:
  int port_ = 0;
  std::thread thread_;
};

TEST(Tls, RedirectsAndCertificates) {
  NoProxyEnvironment no_proxy;
  Certificate certificate;
  ASSERT_TRUE(certificate.made) << "openssl could not make the certificate";
  LoopbackServer plain;
  plain.server.Get("/doc", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  plain.start();
  TlsServer tls(certificate);
  ASSERT_TRUE(tls.server.is_valid());
  const std::string plain_doc = plain.url("/doc");
  tls.server.Get("/doc", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  tls.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/doc"); });
  tls.server.Get("/downgrade", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain_doc); });
  tls.start();

  struct Case {
    const char* label;
    std::optional<std::string> authority;  // the certificate trusted, or none beyond the system's
    std::string url;
    std::optional<std::string> body;       // expected success
    Failure::Kind kind = Failure::Kind::transport;
    std::string text = {};
  };
  const std::string trusted = certificate.cert.string();
  const Case cases[] = {
      {"document over https", trusted, tls.url("/doc"), "secret"},
      {"redirect within https", trusted, tls.url("/moved"), "secret"},
      {"redirect from https to http", trusted, tls.url("/downgrade"), std::nullopt, Failure::Kind::refused,
       "non chiffrée"},
      {"a certificate nobody vouches for", std::nullopt, tls.url("/doc"), std::nullopt, Failure::Kind::transport,
       "certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv authority("TARN_TEST_CA_FILE", c.authority);
    auto got = net::transfer({c.url, {}});
    if (c.body) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(got->body, *c.body);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, c.kind);
      EXPECT_NE(got.error().text.fr.find(c.text), std::string::npos) << got.error().text;
    }
  }
  // The plain address the https server pointed to was never asked.
  EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
