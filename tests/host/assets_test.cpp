#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "assets/asset_table.hpp"
#include "config/content_policy.hpp"

namespace tarn::assets {
namespace {

std::vector<unsigned char> brotli(const std::string& data) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(AssetTable, RoundTripOfCompressedFiles) {
  std::string page = "<!doctype html><title>Mervanto Tarn</title>";
  std::string big(300 * 1024, '\0');  // larger than one decoding chunk, not all alike
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  auto packed_page = brotli(page), packed_big = brotli(big), packed_empty = brotli("");
  std::vector<unsigned char> corrupt = {0x1b, 0x03, 0x00, 0xff, 0x42};
  EmbeddedFile files[] = {{"/index.html", packed_page},
                          {"/assets/fonts/big.woff2", packed_big},
                          {"/assets/empty.css", packed_empty},
                          {"/assets/corrupt.js", corrupt}};
  AssetTable table(files);
  EXPECT_EQ(table.read("/index.html"), page);
  EXPECT_EQ(table.read("/assets/fonts/big.woff2"), big);
  EXPECT_EQ(table.read("/assets/empty.css"), std::string());
  EXPECT_EQ(table.read("/assets/corrupt.js"), std::nullopt);
  for (const char* missing : {"/assets/../index.html", "index.html", "/INDEX.html", "/assets/", ""})
    EXPECT_EQ(table.read(missing), std::nullopt) << missing;
}

TEST(AssetTable, ContentTypeFromExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/app.js", "text/javascript"},
      {"/assets/app.css", "text/css"},
      {"/assets/fonts/albert-sans-latin-400.woff2", "font/woff2"},
      {"/assets/icons/orvane.svg", "image/svg+xml"},
      {"/assets/tray.PNG", "image/png"},
      {"/assets/data.json", "application/json"},
      {"/assets/README", "application/octet-stream"},
      {"/assets.d/noext", "application/octet-stream"},
      {"/assets/archive.tar.gz", "application/octet-stream"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AssetTable, ContentSecurityPolicyText) {
  EXPECT_EQ(content_security_policy.size(), 209u);
  EXPECT_EQ(content_security_policy,
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://*.supabase.co "
            "wss://*.supabase.co http://127.0.0.1:54321; img-src 'self' data: https:; style-src 'self' "
            "'unsafe-inline'; font-src 'self'");
}


// A build for the hosted service serves the policy unchanged; one for the local
// service adds its loopback origin to the picture sources only.
TEST(ContentPolicy, LocalServiceOriginAllowedForPicturesOnly) {
  EXPECT_EQ(config::content_policy(""), std::string(content_security_policy));
  EXPECT_EQ(config::content_policy("http://127.0.0.1:54321"),
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://*.supabase.co "
            "wss://*.supabase.co http://127.0.0.1:54321; img-src 'self' data: https: http://127.0.0.1:54321; "
            "style-src 'self' 'unsafe-inline'; font-src 'self'");
}

// The page handed to the web view with its first navigation carries the policy
// as its head's first element, so nothing in the page comes before it.
TEST(ContentPolicy, WrittenAtTheTopOfThePagesHead) {
  struct Case {
    std::string page;
    std::string_view policy;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"a.js\"></script></head></html>",
       "default-src 'self'",
       "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">"
       "<meta charset=\"utf-8\"><script src=\"a.js\"></script></head></html>"},
      {"<head></head>", "a\" onload=\"x&y", "<head><meta http-equiv=\"Content-Security-Policy\" "
                                              "content=\"a&quot; onload=&quot;x&amp;y\"></head>"},
      {"<html><body>no head</body></html>", "default-src 'self'", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(config::page_with_policy(c.page, c.policy), c.expected) << c.page;
}

}  // namespace
}  // namespace tarn::assets
