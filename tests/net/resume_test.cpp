// A download that broke off continues on the next attempt only when the server
// honours ranges and still serves the same resource; otherwise it starts over.
#include <gtest/gtest.h>

#include <memory>

#include "net/download.hpp"
#include "servers.hpp"

namespace tarn::test {
namespace {

// One release file served with validators, honouring Range and If-Range as a
// careful server does (or ignoring them), and able to drop the connection at a
// chosen byte. A raw server, so that nothing in between handles ranges for it.
struct Resource {
  std::string body;
  std::string etag;           // "" sends none
  std::string last_modified;  // "" sends none
  bool ranges = true;
  std::optional<std::size_t> cut_at;  // the connection drops when this byte is reached
};

// The value of a request header, "" when absent.
std::string header_of(const std::string& head, const std::string& name) {
  auto at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

class ResumeTest : public ::testing::Test {
 protected:
  NoProxyEnvironment no_proxy;
  TempDir dir;
  fs::path file = dir / "downloads/orvane.zip";
  fs::path note = dir / "resume/orvane.zip.json";
  void SetUp() override { fs::create_directories(file.parent_path()); }
  std::shared_ptr<Resource> resource = std::make_shared<Resource>();
  RawServer server{[r = resource](const std::string& head) {
    const Resource now = *r;
    const std::string range = header_of(head, "Range"), if_range = header_of(head, "If-Range");
    const bool same = if_range.empty() || (!now.etag.empty() && if_range == now.etag) ||
                      (!now.last_modified.empty() && if_range == now.last_modified);
    std::string status = "200 OK", extra;
    std::size_t start = 0;
    if (now.ranges && range.starts_with("bytes=") && range.ends_with("-") && same) {
      start = std::stoull(range.substr(6));
      if (start >= now.body.size())
        return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(now.body.size()) +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      status = "206 Partial Content";
      extra = "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(now.body.size() - 1) + "/" +
              std::to_string(now.body.size()) + "\r\n";
    }
    if (!now.etag.empty()) extra += "ETag: " + now.etag + "\r\n";
    if (!now.last_modified.empty()) extra += "Last-Modified: " + now.last_modified + "\r\n";
    // The length announced is the whole answer's; the connection may drop before it.
    const std::size_t end = now.cut_at ? std::max(start, std::min(*now.cut_at, now.body.size())) : now.body.size();
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(now.body.size() - start) + "\r\n" + extra +
           "Connection: close\r\n\r\n" + now.body.substr(start, end - start);
  }};

  struct Attempt {
    bool ok;
    std::uint64_t kept = 0;  // what the response said was already there
    std::optional<std::uint64_t> total;
    std::uint64_t first_received = 0;  // the first progress figure
  };

  Attempt attempt(const std::string& url) {
    Attempt a{false};
    net::DownloadHooks hooks;
    hooks.on_response = [&](std::uint64_t kept, std::optional<std::uint64_t> total) {
      a.kept = kept;
      a.total = total;
    };
    hooks.on_chunk = [&](std::uint64_t received) {
      if (a.first_received == 0) a.first_received = received;
    };
    a.ok = net::download_to_file(url, file, note, net::Policy{}, hooks).has_value();
    return a;
  }

  // The Range and If-Range headers of the last request.
  std::pair<std::string, std::string> last_range() {
    auto heads = server.heads();
    if (heads.empty()) return {};
    return {header_of(heads.back(), "Range"), header_of(heads.back(), "If-Range")};
  }
};

// Broken off at several points, then continued with a range and the validator.
TEST_F(ResumeTest, ContinuesWhereItBrokeOff) {
  const std::size_t size = 600000;
  struct Case {
    const char* label;
    std::string etag, last_modified;
    std::size_t cut;
    std::string if_range;
  };
  const Case cases[] = {
      {"after one byte, ETag", "\"v1\"", "", 1, "\"v1\""},
      {"after one block, ETag", "\"v1\"", "", 16384, "\"v1\""},
      {"in the middle, ETag and date: the ETag is sent", "\"v1\"", "Sat, 12 Dec 2026 10:00:00 GMT", 300000, "\"v1\""},
      {"one byte short, date only", "", "Sat, 12 Dec 2026 10:00:00 GMT", size - 1, "Sat, 12 Dec 2026 10:00:00 GMT"},
      {"weak ETag: the date is sent", "W/\"v1\"", "Sat, 12 Dec 2026 10:00:00 GMT", 200000,
       "Sat, 12 Dec 2026 10:00:00 GMT"},
      {"no validator: the size tells", "", "", 400000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    net::discard_download(file, note);
    *resource = {pattern(size, static_cast<unsigned>(c.cut)), c.etag, c.last_modified, true, c.cut};
    ASSERT_FALSE(attempt(server.url("/release.zip")).ok);
    ASSERT_EQ(fs::file_size(file), c.cut);
    EXPECT_TRUE(fs::exists(note));

    resource->cut_at.reset();
    auto second = attempt(server.url("/release.zip"));
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(last_range(), std::make_pair("bytes=" + std::to_string(c.cut) + "-", c.if_range));
    EXPECT_TRUE(read_file(file) == resource->body);
    // Progress counts from the bytes already there, towards the whole file.
    EXPECT_EQ(second.kept, c.cut);
    EXPECT_EQ(second.total, size);
    EXPECT_GT(second.first_received, c.cut);
    EXPECT_FALSE(fs::exists(note)) << "a complete file keeps no note";
  }
}

// Whatever cannot be shown to be the same resource, or a server that ignores
// ranges, gets the whole file again.
TEST_F(ResumeTest, StartsOverUnlessItIsTheSameResource) {
  const std::string old_body = pattern(500000, 1), new_body = pattern(500000, 2), short_body = pattern(200000, 3);
  struct Case {
    const char* label;
    Resource then;                 // the resource at the second attempt
    std::string second_query;      // the second attempt's address differs by its query
    std::uint64_t kept;            // bytes the second attempt kept
    std::string expected;
  };
  const Case cases[] = {
      {"a server that ignores ranges", {old_body, "\"v1\"", "", false}, "", 0, old_body},
      {"a changed resource: the validator differs", {new_body, "\"v2\"", "", true}, "", 0, new_body},
      {"a renewed signed link, same validator: continued", {old_body, "\"v1\"", "", true}, "?token=b", 300000,
       old_body},
      {"the resource shrank under the same validator: past its end", {short_body, "\"v1\"", "", true}, "", 0,
       short_body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    net::discard_download(file, note);
    *resource = {old_body, "\"v1\"", "", true, 300000};
    ASSERT_FALSE(attempt(server.url("/release.zip?token=a")).ok);
    ASSERT_EQ(fs::file_size(file), 300000u);

    *resource = c.then;
    const std::string second_url = server.url("/release.zip" + (c.second_query.empty() ? "?token=a" : c.second_query));
    auto second = attempt(second_url);
    ASSERT_TRUE(second.ok);
    EXPECT_TRUE(read_file(file) == c.expected);
    EXPECT_EQ(second.kept, c.kept);
  }
}

// Without a validator, only the very same address with the same size continues.
TEST_F(ResumeTest, WithoutAValidatorAnotherAddressStartsOver) {
  *resource = {pattern(400000, 4), "", "", true, 100000};
  ASSERT_FALSE(attempt(server.url("/release.zip?token=a")).ok);
  resource->cut_at.reset();
  auto second = attempt(server.url("/release.zip?token=b"));
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(last_range().first, "");
  EXPECT_EQ(second.kept, 0u);
  EXPECT_TRUE(read_file(file) == resource->body);
}

// A partial file longer than the resource it was a copy of is not continued.
TEST_F(ResumeTest, APartialFileLongerThanTheResourceStartsOver) {
  *resource = {pattern(300000, 5), "\"v1\"", "", true, 200000};
  ASSERT_FALSE(attempt(server.url("/release.zip")).ok);
  {
    std::ofstream grow(file, std::ios::binary | std::ios::app);
    grow << std::string(150000, 'x');  // now 350000 bytes, past the 300000 announced
  }
  resource->cut_at.reset();
  auto second = attempt(server.url("/release.zip"));
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(last_range().first, "");
  EXPECT_TRUE(read_file(file) == resource->body);
}

}  // namespace
}  // namespace tarn::test
