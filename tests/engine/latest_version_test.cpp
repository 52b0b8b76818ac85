/*
 * Checks how the latest published version is looked up. An address is first held against the
 * allowed hosts, and the body of the answer is then read either as a JSON object or as an appcast
 * feed. The first two tests take these steps apart, without a network. The last one runs the whole
 * fetch against a local server.
 */
#include "install/latest_version.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

TEST(LatestVersion, OnlyHttpsToTheAllowedHosts) {
  const std::vector<std::string> hosts = {"www.mervanto.example", "apps.mervanto.example"};
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://www.mervanto.example/studio/latest.json", true},
      {"https://apps.mervanto.example:8443/appcast.xml", true},
      {"http://www.mervanto.example/studio/latest.json", false},
      {"https://evil.example/latest.json", false},
      {"https://www.mervanto.example.evil.example/x", false},
      {"https://user@evil.example/www.mervanto.example", false},
      {"ftp://www.mervanto.example/x", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(latest_url_allowed(c.url, hosts), c.allowed) << c.url;
  EXPECT_FALSE(latest_url_allowed("https://www.mervanto.example/x", {}));  // an empty list disables the fetch
}

TEST(LatestVersion, Documents) {
  struct Case {
    const char* body;
    std::optional<std::string> latest;
  };
  // In a feed the first closed element counts, trimmed, so " 4.2.0 " gives 4.2.0; one that is
  // blank or never closed gives nothing.
  const Case cases[] = {
      {R"({"latest":"2.1.0","version":"1.0.0"})", "2.1.0"},
      {R"({"version":"1.5.0"})", "1.5.0"},
      {R"({"latest":3,"version":"1.0.0"})", std::nullopt},  // no fall back to "version"
      {R"({"other":"x"})", std::nullopt},
      {R"(["2.0.0"])", std::nullopt},
      {R"(<rss><channel><item><sparkle:shortVersionString> 4.2.0 </sparkle:shortVersionString></item></channel></rss>)", "4.2.0"},
      {R"(<rss><sparkle:shortVersionString>1.0.0</sparkle:shortVersionString><sparkle:shortVersionString>9.0.0<)", "1.0.0"},
      {R"(<rss><sparkle:shortVersionString>   </sparkle:shortVersionString>)", std::nullopt},
      {R"(<rss><sparkle:shortVersionString>1.0.0)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(latest_from_document(c.body), c.latest) << c.body;
}

// The fetch itself, through the HTTP client, refuses plain http even on an allowed host.
TEST(LatestVersion, PlainHttpIsNeverFetched) {
  LoopbackServer server;
  int hits = 0;
  server.server.Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(R"({"latest":"9.9.9"})", "application/json");
  });
  server.start();
  EXPECT_EQ(fetch_latest_version(server.url("/latest.json"), {"127.0.0.1"}), std::nullopt);
  // The host is allowed and the server would answer 9.9.9, so zero hits show that the refusal came
  // before a request was sent.
  EXPECT_EQ(hits, 0);
}

}  // namespace
