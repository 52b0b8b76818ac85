// "install_release" against a real HTTP server on loopback that controls the
// status, the length header and how the body is cut into chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "install/release_install.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;
using namespace std::chrono_literals;

struct Event {
  std::string phase;
  std::uint64_t received, total;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Event& e) {
  return o << e.phase << ' ' << e.received << '/' << e.total;
}

class Download : public ::testing::Test, protected EngineFolders {
 protected:
  fs::path downloads = data_folder() / "downloads";
  fs::path vst3 = default_vst3();
  LoopbackServer server;
  std::string body;  // what the server sends for /release.zip
  std::mutex mutex;
  std::vector<Event> events;

  // A plugin archive of exactly `size` bytes: one stored file, padded by the archive comment.
  void make_release(std::size_t size) {
    const char* script = R"(
import sys, zipfile, os
path, size = sys.argv[1], int(sys.argv[2])
def build(n, comment):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
        z.writestr('Orvane.vst3/Contents/x86_64-linux/Orvane.so', bytes(i * 31 % 251 for i in range(n)))
        z.writestr('Orvane.vst3/Contents/Resources/readme.txt', b'hello')
        z.comment = comment
build(size - 2000, b'')
build(size - 2000, b'#' * (size - os.path.getsize(path)))
assert os.path.getsize(path) == size
)";
    ASSERT_EQ(run_fixture_tool({"python3", "-c", script, tool_path(dir / "release.zip"), std::to_string(size)}), 0);
    body = read_file(dir / "release.zip");
  }

  InstallArgs args(const std::string& path, std::uint64_t size_bytes) {
    return {"orvane", "Orvane", server.url(path), sha256_of(dir / "release.zip"), size_bytes, "1.4.0", std::nullopt};
  }

  std::expected<InstalledProduct, tarn::text::Text> install(const InstallArgs& a, std::chrono::seconds stall_limit = tarn::net::default_stall_limit) {
    auto engine = setup();
    engine.stall_limit = stall_limit;
    return install_release(
        a,
        [&](const nlohmann::ordered_json& p) {
          std::lock_guard lock(mutex);
          EXPECT_EQ(p["product_id"], a.product_id);
          events.push_back({p["phase"], p["received"], p["total"]});
        },
        engine);
  }
};

// Sends `body` in pieces of `chunk` bytes with a pause before each, so that every
// piece reaches the client as one read.
void serve_chunks(httplib::Server& s, const std::string& path, const std::string& body, std::size_t chunk,
                  std::chrono::milliseconds pause, bool with_length) {
  auto provider = [&body, chunk, pause](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= body.size()) {
      sink.done();
      return true;
    }
    std::this_thread::sleep_for(pause);
    sink.write(body.data() + offset, std::min(chunk, body.size() - offset));
    return true;
  };
  s.Get(path, [&body, provider, with_length](const httplib::Request&, httplib::Response& res) {
    if (with_length)
      res.set_content_provider(body.size(), "application/zip",
                               [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provider(offset, sink); });
    else
      res.set_chunked_content_provider("application/zip", [provider, &body, offset = std::make_shared<std::size_t>(0)](
                                                               std::size_t, httplib::DataSink& sink) mutable {
        bool ok = provider(*offset, sink);
        *offset += std::min<std::size_t>(16384, body.size() - std::min(*offset, body.size()));
        return ok;
      });
  });
}

TEST_F(Download, OneMebibyteInSixteenKibibyteChunks) {
  make_release(1048576);
  serve_chunks(server.server, "/release.zip", body, 16384, 20ms, true);
  server.start();
  auto installed = install(args("/release.zip", 999));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(events, (std::vector<Event>{{"download", 278528, 1048576},
                                        {"download", 557056, 1048576},
                                        {"download", 835584, 1048576},
                                        {"download", 1048576, 1048576},
                                        {"install", 1048576, 1048576},
                                        {"done", 1048576, 1048576}}));
  EXPECT_EQ(installed->version, "1.4.0");
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "1.4.0");
  EXPECT_TRUE(tree(downloads).empty());  // download and staging folder gone
}

TEST_F(Download, SmallFileReportsOnceAtTheTotal) {
  make_release(50000);
  server.server.Get("/release.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/zip");
  });
  server.start();
  ASSERT_TRUE(install(args("/release.zip", 1)));
  EXPECT_EQ(events, (std::vector<Event>{{"download", 50000, 50000}, {"install", 50000, 50000}, {"done", 50000, 50000}}));
}

TEST_F(Download, WithoutContentLengthTheAnnouncedSizeIsTheTotal) {
  make_release(300000);
  serve_chunks(server.server, "/release.zip", body, 16384, 0ms, false);
  server.start();
  ASSERT_TRUE(install(args("/release.zip", 123456)));
  ASSERT_GE(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(e.total, 123456u) << e;
  EXPECT_EQ(events[events.size() - 2], (Event{"install", 123456, 123456}));
  EXPECT_EQ(events.back(), (Event{"done", 123456, 123456}));
}

TEST_F(Download, RefusalsWriteNothing) {
  make_release(1000);
  struct Case {
    int status;
    std::string text;
  };
  const Case cases[] = {
      {403, "Téléchargement refusé (403 Forbidden). Le lien a peut-être expiré : réessaie."},
      {404, "Téléchargement refusé (404 Not Found). Le lien a peut-être expiré : réessaie."},
      {500, "Téléchargement refusé (500 Internal Server Error). Le lien a peut-être expiré : réessaie."},
      {599, "Téléchargement refusé (599 <unknown status code>). Le lien a peut-être expiré : réessaie."},
      {204, ""},  // success without a body: an empty file, then an unreadable archive
  };
  server.server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    if (res.status != 204) res.set_content("refused", "text/plain");
  });
  server.start();
  for (const auto& c : cases) {
    events.clear();
    auto r = install(args("/status/" + std::to_string(c.status), 1000));
    ASSERT_FALSE(r) << c.status;
    if (c.status == 204) {
      EXPECT_TRUE(r.error().fr.starts_with("Le fichier téléchargé est abîmé")) << r.error();
    } else {
      EXPECT_EQ(r.error().fr, c.text);
      EXPECT_TRUE(events.empty());
    }
    EXPECT_FALSE(fs::exists(downloads / "orvane.zip")) << c.status;
  }
}

TEST_F(Download, BrokenBodyKeepsThePartialFileUntilTheNextAttempt) {
  make_release(1048576);
  auto cut_after = std::make_shared<std::size_t>(300000);
  server.server.Get("/release.zip", [&, cut_after](const httplib::Request&, httplib::Response& res) {
    std::size_t cut = *cut_after;
    res.set_content_provider(body.size(), "application/zip",
                             [&, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= cut) return false;  // the connection drops here
                               sink.write(body.data() + offset, std::min<std::size_t>(10000, cut - offset));
                               return true;
                             });
  });
  server.start();
  auto first = install(args("/release.zip", 1));
  ASSERT_FALSE(first);
  EXPECT_FALSE(first.error().empty());
  EXPECT_EQ(fs::file_size(downloads / "orvane.zip"), 300000u);
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Event& e) { return e.phase != "download"; }));

  // The next attempt asks for the rest of the same file; it breaks off at once
  // and what was kept stays as it was.
  ASSERT_FALSE(install(args("/release.zip", 1)));
  EXPECT_EQ(fs::file_size(downloads / "orvane.zip"), 300000u);
  EXPECT_EQ(read_file(downloads / "orvane.zip"), body.substr(0, 300000));

  // Then it completes from there: progress counts from the bytes already there,
  // and the installed plugin is the whole release.
  *cut_after = body.size();
  events.clear();
  auto third = install(args("/release.zip", 1));
  ASSERT_TRUE(third) << third.error();
  ASSERT_FALSE(events.empty());
  EXPECT_GT(events.front().received, 300000u + 262144u);
  EXPECT_EQ(events.back(), (Event{"done", 1048576, 1048576}));
  EXPECT_FALSE(fs::exists(downloads / "orvane.zip"));
}

// A server that stops sending with the connection open ends the install with the
// stall text once nothing came for the limit; what arrived stays and the next
// attempt continues from there. A slow server that keeps sending, for longer than
// the limit in all, is waited for.
TEST_F(Download, AStalledServerEndsTheInstallAndTheNextAttemptResumes) {
  make_release(1048576);
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void release() {
      std::lock_guard lock(m);
      open = true;
      cv.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();  // outlives the test: a stalled answer waits on it
  struct Releaser {
    std::shared_ptr<Gate> g;
    ~Releaser() { g->release(); }
  } releaser{gate};
  auto stall_at = std::make_shared<std::atomic<std::size_t>>(300000);
  server.server.Get("/release.zip", [this, gate, stall_at](const httplib::Request&, httplib::Response& res) {
    const std::size_t stall = *stall_at;
    res.set_header("ETag", "\"r1\"");
    res.set_content_provider(body.size(), "application/zip",
                             [this, gate, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= stall) {  // silent, with the connection open
                                 std::unique_lock lock(gate->m);
                                 gate->cv.wait_for(lock, 60s, [&] { return gate->open; });
                               }
                               const std::size_t end = offset < stall ? stall : body.size();
                               sink.write(body.data() + offset, std::min<std::size_t>(10000, end - offset));
                               return true;
                             });
  });
  serve_chunks(server.server, "/slow.zip", body, 131072, 700ms, true);
  server.start();

  const auto started = std::chrono::steady_clock::now();
  auto first = std::async(std::launch::async, [&] { return install(args("/release.zip", 1), 2s); });
  if (first.wait_for(30s) != std::future_status::ready) {
    gate->release();
    FAIL() << "the install still waits for a server that sends nothing";
  }
  auto stalled = first.get();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().fr,
            "Le serveur n'envoie plus rien depuis 2 secondes. Réessaie : le téléchargement reprendra là où il s'est arrêté.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(read_file(downloads / "orvane.zip"), body.substr(0, 300000));
  EXPECT_TRUE(std::all_of(events.begin(), events.end(), [](const Event& e) { return e.phase == "download"; }));

  *stall_at = body.size();
  events.clear();
  auto resumed = install(args("/release.zip", 1), 2s);
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(server.requests().back().get_header_value("Range"), "bytes=300000-");
  EXPECT_EQ(events.back(), (Event{"done", 1048576, 1048576}));
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "1.4.0");

  // Eight pieces 0.7 s apart: about 5 s in all, never 2 s without a byte.
  fs::remove_all(vst3);
  auto slow = args("/slow.zip", 1);
  slow.product_id = "slow";
  const auto slow_start = std::chrono::steady_clock::now();
  auto waited = install(slow, 2s);
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_GT(std::chrono::steady_clock::now() - slow_start, 4s);
  EXPECT_EQ(waited->version, "1.4.0");
}

// A server that keeps its validator while the bytes change makes a wrong splice;
// the digest refuses it, the download is forgotten and the next attempt starts over.
TEST_F(Download, TheDigestCatchesAWrongSplice) {
  make_release(600000);
  const std::string good = body;
  auto serving = std::make_shared<std::string>(std::string(300000, 'x') + good.substr(300000));
  auto cut = std::make_shared<std::size_t>(300000);
  // cpp-httplib answers a Range request from the content provider by itself.
  server.server.Get("/release.zip", [serving, cut](const httplib::Request&, httplib::Response& res) {
    res.set_header("ETag", "\"same\"");
    const std::string b = *serving;
    const std::size_t end = *cut;
    res.set_content_provider(b.size(), "application/zip", [b, end](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset >= end) return false;
      sink.write(b.data() + offset, std::min<std::size_t>(16384, end - offset));
      return true;
    });
  });
  server.start();
  ASSERT_FALSE(install(args("/release.zip", 1)));  // 300000 bytes of 'x' kept
  *serving = good;
  *cut = good.size();
  auto spliced = install(args("/release.zip", 1));
  ASSERT_FALSE(spliced);
  EXPECT_EQ(spliced.error().fr, "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.");
  EXPECT_FALSE(fs::exists(downloads / "orvane.zip"));
  EXPECT_FALSE(fs::exists(downloads.parent_path() / "resume/orvane.zip.json"));
  auto again = install(args("/release.zip", 1));
  ASSERT_TRUE(again) << again.error();
}

TEST_F(Download, FailedInstallationStepDeletesTheDownload) {
  make_release(5000);
  server.server.Get("/release.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/zip");
  });
  server.start();
  fs::create_directories(vst3.parent_path());
  write_file(vst3, "a file where the plugin folder must go");  // probe and placement fail
  struct Case {
    const char* name;
    std::string sha256;
  };
  const Case cases[] = {{"digest mismatch", std::string(63, 'a')}, {"placement", sha256_of(dir / "release.zip")}};
  for (const auto& c : cases) {
    events.clear();
    auto a = args("/release.zip", 1);
    a.sha256 = c.sha256;
    auto r = install(a);
    ASSERT_FALSE(r) << c.name;
    EXPECT_FALSE(fs::exists(downloads / "orvane.zip")) << c.name;
    EXPECT_TRUE(tree(downloads).empty()) << c.name;
    EXPECT_EQ(events.back().phase, "install") << c.name;  // no "done"
  }
}

TEST_F(Download, TransportFailureAndBadIdentifiers) {
  make_release(1000);
  auto unreachable = args("/x", 1);
  unreachable.url = "http://127.0.0.1:1/release.zip";
  auto r = install(unreachable);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());

  auto malformed = args("/x", 1);
  malformed.url = "not a url";
  EXPECT_FALSE(install(malformed));

  for (const char* id : {"../escape", "a/b", "..", ""}) {
    auto bad = args("/x", 1);
    bad.product_id = id;
    auto refused = install(bad);
    ASSERT_FALSE(refused) << id;
    EXPECT_TRUE(refused.error().fr.starts_with("Identifiant de produit invalide")) << refused.error();
  }
  // The downloads folder itself, nothing in it.
  EXPECT_TRUE(tree(dir / "data").size() <= 2u);
}

// Two products at once: separate files, staging folders and events.
TEST_F(Download, TwoInstallsAtTheSameTime) {
  make_release(400000);
  std::string second_zip;
  make_zip(dir / "second.zip", {{"Second.vst3/Contents/a.txt", "second"}});
  second_zip = read_file(dir / "second.zip");
  serve_chunks(server.server, "/release.zip", body, 16384, 2ms, true);
  serve_chunks(server.server, "/second.zip", second_zip, 16384, 2ms, true);
  server.start();
  auto a = args("/release.zip", 1);
  InstallArgs b{"second", "Second", server.url("/second.zip"), sha256_of(dir / "second.zip"), 1, "2.0.0", std::nullopt};
  std::expected<InstalledProduct, tarn::text::Text> ra, rb;
  std::thread t([&] { ra = install(a); });
  rb = install(b);
  t.join();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_EQ(ra->version, "1.4.0");
  EXPECT_EQ(rb->version, "2.0.0");
  EXPECT_TRUE(tree(downloads).empty());
}

}  // namespace
