// Two operations on one plugin started together, as a second window, tarn-invoke
// or a quick second click can: the first is held at one of its steps (the
// engine's test-only pause), the second started meanwhile, then the first let
// go. Both must end as they would one after the other, leaving one complete
// state in the plugin folder and nothing of ours beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "folder_lock.hpp"
#include "install/release_install.hpp"
#include "install/uninstall.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

using Outcome = std::expected<InstalledProduct, tarn::text::Text>;

class OneProduct : public ::testing::Test, protected EngineFolders {
 protected:
  fs::path vst3 = default_vst3();
  LoopbackServer server;
  std::string release;

  void SetUp() override {
    make_zip(dir / "release.zip", {{"Orvane.vst3/Contents/plugin.bin", "new"}});
    release = read_file(dir / "release.zip");
    server.server.Get("/release.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(release, "application/zip");
    });
    server.start();
    write_file(vst3 / "Orvane.vst3/Contents/plugin.bin", "old");
    write_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt", "1.0.0");
  }

  Outcome install() {
    InstallArgs args{"orvane", "Orvane", server.url("/release.zip"), sha256_of(dir / "release.zip"),
                     release.size(), "2.0.0", std::nullopt};
    return install_release(args, [](const nlohmann::ordered_json&) {}, setup());
  }
  Outcome uninstall() { return uninstall_product("Orvane", setup()); }

  // Runs `first` until it reaches `step`, starts `second`, gives it time to run
  // into the first, then lets the first go on.
  std::pair<Outcome, Outcome> together(std::function<Outcome()> first, const char* step,
                                       std::function<Outcome()> second) {
    fs::path pause = dir / "paused";
    std::future<Outcome> a, b;
    {
      ScopedEnv at{"TARN_FAULT_PAUSE", step};
      ScopedEnv file{"TARN_FAULT_PAUSE_FILE", display_text(pause)};
      a = std::async(std::launch::async, first);
      while (!fs::exists(pause) && a.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      }
    }
    EXPECT_TRUE(fs::exists(pause)) << "the first operation never reached " << step;
    b = std::async(std::launch::async, second);
    b.wait_for(std::chrono::milliseconds(500));
    fs::remove(pause);
    return {a.get(), b.get()};
  }
};

TEST_F(OneProduct, InstallAndUninstallStartedTogetherEndInOneState) {
#if !TARN_TEST_HOOKS
  GTEST_SKIP() << "needs the engine's test hooks (the Windows build is made without them)";
#endif
  struct Case {
    const char* first;
    const char* step;
    const char* final_copy;  // what stands under the real name at the end: "new" or "" (nothing)
  };
  for (const Case& c : {Case{"install", "journal written", ""}, Case{"install", "new copies on the disk", ""},
                        Case{"uninstall", "moved aside", "new"}}) {
    SCOPED_TRACE(std::string(c.first) + " held at " + c.step);
    fs::remove_all(vst3);
    write_file(vst3 / "Orvane.vst3/Contents/plugin.bin", "old");
    bool install_first = std::string(c.first) == "install";
    auto [a, b] = install_first ? together([&] { return install(); }, c.step, [&] { return uninstall(); })
                                : together([&] { return uninstall(); }, c.step, [&] { return install(); });
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    const auto& last = b;
    if (std::string(c.final_copy) == "new") {
      EXPECT_EQ(tree(vst3), (std::vector<std::string>{"Orvane.vst3", "Orvane.vst3/Contents",
                                                      "Orvane.vst3/Contents/mervanto-tarn-version.txt",
                                                      "Orvane.vst3/Contents/plugin.bin"}));
      EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/plugin.bin"), "new");
      EXPECT_EQ(last->version, "2.0.0");
    } else {
      EXPECT_EQ(tree(vst3), std::vector<std::string>{});
      EXPECT_TRUE(last->bundles.empty());
    }
  }
}

// The same order seen from outside: while another process holds the plugin
// folder's lock (here the test itself, with the system's real lock), an
// uninstall waits, and goes on as soon as the lock is let go.
TEST_F(OneProduct, AnUninstallWaitsForTheRunAtWorkInTheFolder) {
  auto held = tarn::platform::FolderLock::take(vst3, false);
  ASSERT_TRUE(held && *held);
  auto running = std::async(std::launch::async, [&] { return uninstall(); });
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  EXPECT_TRUE(fs::exists(vst3 / "Orvane.vst3/Contents/plugin.bin"));
  // Someone else holds it: taking it without waiting says so.
  auto second = tarn::platform::FolderLock::take(vst3, false);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  held->reset();
  auto after = running.get();
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->bundles.empty());
  EXPECT_EQ(tree(vst3), std::vector<std::string>{});
}

}  // namespace
