// "tarn_self_update" end to end on loopback: a manifest and an installer signed by
// the real minisign tool at test time, then tampered with. Only a verified
// installer may be started, and only then does the program end.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "loopback_server.hpp"
#include "support.hpp"
#include "tarn/build_settings.hpp"
#include "update/endpoint.hpp"
#include "net/transport.hpp"
#include "update/latest_release.hpp"
#include "update_commands.hpp"

namespace tarn::test {
namespace {

using commands::Json;

constexpr const char* manifest_path = "/tarn/update-linux-x86_64.json";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string with_line(const std::string& sig, std::size_t index, const std::string& line) {
  auto lines = lines_of(sig);
  lines[index] = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// What the stand-in starter saw when the command asked it to start the installer.
struct Started {
  std::vector<std::string> argv;
  std::string contents;
  unsigned file_mode = 0, folder_mode = 0;
};

class SelfUpdateTest : public ::testing::Test {
 public:  // the table's arrangements reach into the fixture
  void SetUp() override {
    own = make_key_pair(dir, "own");
    other = make_key_pair(dir, "other");
    for (int i = 0; i < 300000; ++i) installer += static_cast<char>(i * 131 >> 5);
    write_file(dir / "installer", installer);

    server.server.Get(manifest_path, [this](const httplib::Request&, httplib::Response& res) {
      res.status = manifest_status;
      res.set_content(manifest, "application/json");
    });
    server.server.Get("/installer", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served, "application/octet-stream");
    });
    server.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/installer");
    });
    server.server.Get("/moved-away", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://updates.example.invalid/installer");
    });
    server.server.Get("/installer-without-length", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset < served.size()) {
          sink.write(served.data() + offset, std::min<std::size_t>(65536, served.size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
    });
    server.start();
  }

  std::string signature(SignatureKind kind, const KeyPair& key) { return sign(key, dir / "installer", kind); }

  std::string manifest_for(const std::string& version, const std::string& url, const std::string& sig,
                           bool per_platform = true) {
    Json m{{"version", version}, {"notes", "Corrections"}, {"pub_date", "2026-12-01T10:00:00Z"}};
    Json entry{{"url", url}, {"signature", sig}};
    if (per_platform) {
      m["platforms"] = Json{{"windows-x86_64", Json{{"url", "https://elsewhere.example/x"}, {"signature", "x"}}},
                            {"linux-x86_64", entry}};
    } else {
      m.update(entry);
    }
    return m.dump();
  }

  commands::Answer invoke(commands::CommandContext& ctx) {
    ScopedEnv endpoint(update::update_url_variable, server.url("/tarn/update-{{target}}.json"));
    return commands::tarn_self_update(Json::object(), ctx);
  }

  commands::CommandContext recording_context() {
    commands::CommandContext ctx{services};
    ctx.update_public_key = base64(own.public_text());
    ctx.start_installer = [this](const std::vector<std::string>& argv) -> std::expected<std::optional<int>, std::string> {
      fs::path path = argv.at(0);
      started.push_back({argv, read_file(path), mode_of(path), mode_of(path.parent_path())});
      return {};
    };
    return ctx;
  }

  bool installer_requested() const {
    for (const auto& t : server.targets())
      if (t.starts_with("/installer")) return true;
    return false;
  }

  TempDir dir;
  // Started installers keep their folder (they run from it); keep those in ours.
  ScopedEnv private_tmp{"TMPDIR", dir.path().string()};
  KeyPair own, other;
  std::string installer;  // the signed bytes
  std::string served;     // what the server sends as the installer
  std::string manifest;
  int manifest_status = 200;
  LoopbackServer server;
  RecordingServices services;
  std::vector<Started> started;
};

TEST_F(SelfUpdateTest, OnlyAVerifiedNewerInstallerIsStarted) {
  struct Case {
    const char* name;
    std::function<void(SelfUpdateTest&)> arrange;  // sets manifest, manifest_status, served
    std::optional<bool> answer;                    // or
    const char* error = nullptr;                   // a piece of the failure text
    bool downloads = true;  // whether the installer is fetched at all
  };
  auto newer = [](SignatureKind kind, bool per_platform) {
    return [kind, per_platform](SelfUpdateTest& t) {
      t.manifest = t.manifest_for("0.2.47", t.server.url("/installer"), t.signature(kind, t.own), per_platform);
    };
  };
  auto newer_with = [](std::function<std::string(SelfUpdateTest&)> make_signature) {
    return [make_signature](SelfUpdateTest& t) {
      t.manifest = t.manifest_for("0.3.0", t.server.url("/installer"), make_signature(t));
    };
  };
  auto version = [](const char* v) {
    return [v](SelfUpdateTest& t) {
      t.manifest = t.manifest_for(v, t.server.url("/installer"), t.signature(SignatureKind::prehashed, t.own));
    };
  };

  const std::vector<Case> cases = {
      {"valid prehashed signature", newer(SignatureKind::prehashed, true), true},
      {"valid legacy signature, url and signature at the top", newer(SignatureKind::legacy, false), true},
      {"one byte of the installer flipped in transit",
       [&](SelfUpdateTest& t) {
         newer(SignatureKind::prehashed, true)(t);
         t.served[4096] ^= 1;
       },
       {}, "ne correspond pas"},
      {"signed with another key",
       newer_with([](SelfUpdateTest& t) { return t.signature(SignatureKind::prehashed, t.other); }), {}, "autre clé"},
      {"trusted comment edited", newer_with([](SelfUpdateTest& t) {
         return with_line(t.signature(SignatureKind::prehashed, t.own), 2, "trusted comment: timestamp:1\tfile:x");
       }),
       {}, "commentaire de confiance"},
      {"unknown algorithm tag", newer_with([](SelfUpdateTest& t) {
         auto sig = t.signature(SignatureKind::prehashed, t.own);
         auto blob = unbase64(lines_of(sig)[1]);
         blob[0] = 'X';
         return with_line(sig, 1, base64(blob));
       }),
       {}, "algorithme"},
      {"truncated signature", newer_with([](SelfUpdateTest& t) {
         auto sig = t.signature(SignatureKind::prehashed, t.own);
         return sig.substr(0, sig.size() / 2);
       }),
       {}, "illisible"},
      {"bad Base64 in the signature", newer_with([](SelfUpdateTest& t) {
         auto sig = t.signature(SignatureKind::legacy, t.own);
         auto line = lines_of(sig)[1];
         line[10] = '*';
         return with_line(sig, 1, line);
       }),
       {}, "illisible"},
      {"equal version", version(tarn::build::version), false, nullptr, false},
      {"lower version", version("0.2.45"), false, nullptr, false},
      {"pre-release of the running version", version("0.2.46-rc1"), false, nullptr, false},
      {"no update (204)",
       [](SelfUpdateTest& t) {
         t.manifest_status = 204;
         t.manifest.clear();
       },
       false, nullptr, false},
      {"manifest server error", [](SelfUpdateTest& t) { t.manifest_status = 500; }, {},
       "Manifeste de mise à jour inaccessible (500 Internal Server Error).", false},
      {"manifest not JSON", [](SelfUpdateTest& t) { t.manifest = "<html>"; }, {}, "Manifeste de mise à jour illisible",
       false},
      {"no entry for this platform",
       [](SelfUpdateTest& t) {
         t.manifest = Json{{"version", "9.0.0"}, {"platforms", Json{{"windows-x86_64", Json{{"url", "u"}, {"signature", "s"}}}}}}
                          .dump();
       },
       {}, "Aucune mise à jour publiée pour cette plateforme (linux-x86_64).", false},
      {"installer over plain HTTP off this computer",
       [](SelfUpdateTest& t) {
         t.manifest = t.manifest_for("0.2.47", "http://updates.example.invalid/installer",
                                     t.signature(SignatureKind::prehashed, t.own));
       },
       {}, "HTTPS", false},
      {"installer behind a redirect on this computer",
       [](SelfUpdateTest& t) {
         t.manifest = t.manifest_for("0.2.47", t.server.url("/moved"), t.signature(SignatureKind::prehashed, t.own));
       },
       true},
      {"redirect to plain HTTP off this computer",
       [](SelfUpdateTest& t) {
         t.manifest =
             t.manifest_for("0.2.47", t.server.url("/moved-away"), t.signature(SignatureKind::prehashed, t.own));
       },
       {}, "HTTPS", false},
      {"installer missing on the server",
       [](SelfUpdateTest& t) {
         t.manifest = t.manifest_for("0.2.47", t.server.url("/gone"), t.signature(SignatureKind::prehashed, t.own));
       },
       {}, "Téléchargement de la mise à jour refusé (404 Not Found).", false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manifest.clear();
    manifest_status = 200;
    served = installer;
    started.clear();
    services.events.clear();
    services.exits = 0;
    auto targets_before = server.targets().size();
    c.arrange(*this);

    auto ctx = recording_context();
    auto answer = invoke(ctx);
    if (c.error) {
      ASSERT_FALSE(answer.has_value()) << answer->dump();
      EXPECT_NE(answer.error().fr.find(c.error), std::string::npos) << answer.error();
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(*answer, Json(*c.answer));
    }

    bool success = c.answer == std::optional<bool>(true);
    ASSERT_EQ(started.size(), success ? 1u : 0u);
    EXPECT_EQ(services.exits, success ? 1 : 0);
    auto targets = server.targets();
    EXPECT_EQ(targets.at(targets_before), manifest_path);
    bool requested = false;
    for (auto i = targets_before; i < targets.size(); ++i) requested |= targets[i].starts_with("/installer");
    EXPECT_EQ(requested, c.downloads);
    if (!success) {
      if (!c.downloads) {
        EXPECT_TRUE(services.events.empty());
      }
      continue;
    }

    const auto& s = started.front();
    EXPECT_EQ(s.contents, installer);
    EXPECT_EQ(s.file_mode, 0700u);
    EXPECT_EQ(s.folder_mode, 0700u);
    EXPECT_EQ(fs::path(s.argv.front()).filename(), "mervanto-tarn-setup.exe");
    EXPECT_EQ(std::vector<std::string>(s.argv.begin() + 1, s.argv.end()),
              (std::vector<std::string>{"/P", "/UPDATE"}));

    ASSERT_FALSE(services.events.empty());
    std::uint64_t previous = 0;
    for (const auto& e : services.events) {
      EXPECT_EQ(e.name, "tarn-update-progress");
      EXPECT_EQ(e.payload["total"], Json(installer.size()));
      auto received = e.payload["received"].get<std::uint64_t>();
      EXPECT_GT(received, previous);
      previous = received;
    }
    EXPECT_EQ(previous, installer.size());
  }
}

TEST_F(SelfUpdateTest, ProgressWithoutALengthHasANullTotal) {
  served = installer;
  manifest = manifest_for("1.0.0", server.url("/installer-without-length"), signature(SignatureKind::prehashed, own));
  auto ctx = recording_context();
  auto answer = invoke(ctx);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_GE(services.events.size(), 2u);
  for (const auto& e : services.events) EXPECT_TRUE(e.payload["total"].is_null()) << e.payload.dump();
  EXPECT_EQ(services.events.back().payload["received"], Json(installer.size()));
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(SelfUpdateTest, OverrideThatIsNotAUrlFailsBeforeAnyRequest) {
  for (const char* text : {"not a url", "", "/tarn/update.json", "http://"}) {
    SCOPED_TRACE(text);
    ScopedEnv env(update::update_url_variable, text);
    auto ctx = recording_context();
    auto answer = commands::tarn_self_update(Json::object(), ctx);
    ASSERT_FALSE(answer.has_value());
    auto parsed = update::parse_absolute_url(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(answer.error().fr, parsed.error().fr);
  }
  EXPECT_TRUE(server.targets().empty());
  EXPECT_TRUE(started.empty());
}

// On this system the package installer replaces the program's files while the
// program runs: the real starter waits for it, and only an installer that ended
// with status 0 makes the program start again (the new copy); one that failed
// leaves the program running and says so.
TEST_F(SelfUpdateTest, TheRealStarterWaitsForTheInstallerThenStartsTheProgramAgain) {
  struct Case {
    int status;
    const char* error;  // nullptr: success
  };
  for (const Case& c : {Case{0, nullptr}, Case{3, "L'installateur de la mise à jour s'est arrêté (code 3)."}}) {
    SCOPED_TRACE(c.status);
    // A stand-in installer that reports how it was started, a little slowly.
    auto report = dir / "report";
    fs::remove(report);
    installer = "#!/bin/sh\n"
                "sleep 0.3\n"
                "{ echo \"$@\"; stat -c %a \"$(dirname \"$0\")\" \"$0\"; } > '" + report.string() + "'\n"
                "exit " + std::to_string(c.status) + "\n";
    write_file(dir / "installer", installer);
    served = installer;
    manifest = manifest_for("0.2.47", server.url("/installer"), signature(SignatureKind::legacy, own));

    auto work = dir / "tmp";
    fs::remove_all(work);
    fs::create_directory(work);
    ScopedEnv tmpdir("TMPDIR", work.string());
    services.exits = services.restarts = 0;
    commands::CommandContext ctx{services};
    ctx.update_public_key = base64(own.public_text());
    auto answer = invoke(ctx);
    // The installer has ended by the time the command decides.
    ASSERT_TRUE(fs::exists(report));
    EXPECT_EQ(read_file(report), "/P /UPDATE\n700\n700\n");
    EXPECT_EQ(services.exits, 0);
    if (c.error) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().fr, c.error);
      EXPECT_EQ(services.restarts, 0);
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(services.restarts, 1);
    }
    // The installer's folder went with it.
    EXPECT_TRUE(fs::is_empty(work));
  }
}

TEST_F(SelfUpdateTest, AnInstallerThatCannotStartLeavesNothingBehind) {
  served = installer;
  manifest = manifest_for("0.2.47", server.url("/installer"), signature(SignatureKind::prehashed, own));
  auto work = dir / "tmp";
  fs::create_directory(work);
  ScopedEnv tmpdir("TMPDIR", work.string());
  auto ctx = recording_context();
  ctx.start_installer = [](const std::vector<std::string>&) -> std::expected<std::optional<int>, std::string> {
    return std::unexpected(std::string("Exec format error"));
  };
  auto answer = invoke(ctx);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().fr, "Impossible de lancer l'installateur de la mise à jour : Exec format error");
  EXPECT_EQ(services.exits, 0);
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(SelfUpdateTest, WithoutAKeyNothingIsAsked) {
  commands::CommandContext ctx{services};
  ctx.update_public_key = " ";  // an empty setting, as a build without a key has
  ctx.start_installer = [this](const std::vector<std::string>&) -> std::expected<std::optional<int>, std::string> {
    started.push_back({});
    return {};
  };
  auto answer = invoke(ctx);
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().fr.find("Clé publique"), std::string::npos) << answer.error();
  EXPECT_TRUE(server.targets().empty());
  EXPECT_TRUE(started.empty());
}

TEST(UpdateEndpoint, FillsEveryVariablePlainOrPercentEncoded) {
  update::TemplateValues v{"0.2.46", "linux-x86_64", "x86_64", "installer"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://s.example/tarn/update-{{target}}.json", "https://s.example/tarn/update-linux-x86_64.json"},
      {"https://s.example/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d", "https://s.example/linux-x86_64/x86_64"},
      {"https://s.example/u?v={{current_version}}&a={{arch}}&b={{bundle_type}}&t={{target}}",
       "https://s.example/u?v=0.2.46&a=x86_64&b=installer&t=linux-x86_64"},
      {"https://s.example/{{target}}/{{target}}", "https://s.example/linux-x86_64/linux-x86_64"},
      {"https://s.example/{{unknown}}/{target}", "https://s.example/{{unknown}}/{target}"},
  };
  for (const auto& [address, expected] : cases) EXPECT_EQ(update::fill_endpoint(address, v), expected) << address;
}

// Plain HTTP is accepted only where nothing leaves this computer.
TEST(UpdateTransport, LoopbackAddresses) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"http://127.0.0.1:54321/tarn/update.json", true},
      {"http://127.8.9.10/x", true},
      {"http://localhost:8080/x", true},
      {"http://[::1]:8080/x", true},
      {"https://127.0.0.1/x", true},
      {"http://127.evil.example/x", false},
      {"http://127.0.0.1.evil.example/x", false},
      // The URL parser writes short and numeric IPv4 forms out in full first.
      {"http://127.0.0/x", true},
      {"http://2130706433/x", true},
      {"http://1270.0.0.1/x", false},
      {"http://128.0.0.1/x", false},
      {"http://localhost.evil.example/x", false},
      {"http://updates.example/x", false},
      {"ftp://127.0.0.1/x", false},
      {"not a url", false},
  };
  for (const auto& [url, loopback] : cases) EXPECT_EQ(net::is_loopback_url(url), loopback) << url;
}

}  // namespace
}  // namespace tarn::test
