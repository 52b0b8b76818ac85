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
// chosen byte.
struct Resource {
  std::string body;
  std::string etag;           // "" sends none
  std::string last_modified;  // "" sends none
  bool ranges = true;
  std::optional<std::size_t> cut_at;  // the connection drops when this byte is reached
};

class ResumeTest : public ::testing::Test {
 protected:
  NoProxyEnvironment no_proxy;
  TempDir dir;
  fs::path file = dir / "orvane.zip";
  HttpServer server;
  std::shared_ptr<Resource> resource = std::make_shared<Resource>();

  void SetUp() override {
    server.server.Get("/release.zip", [r = resource](const httplib::Request& req, httplib::Response& res) {
      std::size_t start = 0;
      const std::string range = req.get_header_value("Range"), if_range = req.get_header_value("If-Range");
      const bool same = if_range.empty() || (!r->etag.empty() && if_range == r->etag) ||
                        (!r->last_modified.empty() && if_range == r->last_modified);
      if (r->ranges && range.starts_with("bytes=") && range.ends_with("-") && same) {
        start = std::stoull(range.substr(6));
        if (start >= r->body.size()) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(r->body.size()));
          return;
        }
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(r->body.size() - 1) +
                                            "/" + std::to_string(r->body.size()));
      }
      if (!r->etag.empty()) res.set_header("ETag", r->etag);
      if (!r->last_modified.empty()) res.set_header("Last-Modified", r->last_modified);
      const std::string body = r->body;
      const auto cut = r->cut_at;
      res.set_content_provider(body.size() - start, "application/zip",
                               [body, start, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 std::size_t at = start + offset;
                                 std::size_t end = cut ? std::min(*cut, body.size()) : body.size();
                                 if (at >= end) return false;  // the connection drops here
                                 sink.write(body.data() + at, std::min<std::size_t>(16384, end - at));
                                 return true;
                               });
    });
    server.start();
  }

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
    a.ok = net::download_to_file(url, file, net::Policy{}, hooks).has_value();
    return a;
  }

  // The Range and If-Range headers of the last request.
  std::pair<std::string, std::string> last_range() {
    auto requests = server.requests();
    if (requests.empty()) return {};
    return {requests.back().get_header_value("Range"), requests.back().get_header_value("If-Range")};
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
    net::discard_download(file);
    *resource = {pattern(size, static_cast<unsigned>(c.cut)), c.etag, c.last_modified, true, c.cut};
    ASSERT_FALSE(attempt(server.url("/release.zip")).ok);
    ASSERT_EQ(fs::file_size(file), c.cut);
    EXPECT_TRUE(fs::exists(net::resume_note_path(file)));

    resource->cut_at.reset();
    auto second = attempt(server.url("/release.zip"));
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(last_range(), std::make_pair("bytes=" + std::to_string(c.cut) + "-", c.if_range));
    EXPECT_EQ(read_file(file), resource->body);
    // Progress counts from the bytes already there, towards the whole file.
    EXPECT_EQ(second.kept, c.cut);
    EXPECT_EQ(second.total, size);
    EXPECT_GT(second.first_received, c.cut);
    EXPECT_FALSE(fs::exists(net::resume_note_path(file))) << "a complete file keeps no note";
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
    net::discard_download(file);
    *resource = {old_body, "\"v1\"", "", true, 300000};
    ASSERT_FALSE(attempt(server.url("/release.zip?token=a")).ok);
    ASSERT_EQ(fs::file_size(file), 300000u);

    *resource = c.then;
    const std::string second_url = server.url("/release.zip" + (c.second_query.empty() ? "?token=a" : c.second_query));
    auto second = attempt(second_url);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(read_file(file), c.expected);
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
  EXPECT_EQ(read_file(file), resource->body);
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
  EXPECT_EQ(read_file(file), resource->body);
}

}  // namespace
}  // namespace tarn::test
