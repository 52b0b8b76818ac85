// Files another program holds open (Windows): a virus scanner that reads a file
// for a moment is waited for, a plugin host that keeps the plugin loaded is named
// to the user with what to do. The holder is a real second process
// (file_holder.exe), the refusals the system's own.
//
// Under Wine a folder is held by opening the folder itself: Wine lets a folder be
// renamed while a file inside it is open, which Windows refuses (access denied),
// and both refusals take the same path through the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <functional>
#include <thread>

#include "error_text.hpp"
#include "files.hpp"
#include "install/messages.hpp"
#include "install/placement.hpp"
#include "open_file.hpp"
#include "support.hpp"

#include <windows.h>  // after the sockets header support.hpp brings

namespace {
using namespace tarn::install;
using namespace tarn::test;
using namespace std::chrono_literals;

// A file_holder process that holds `path` open for `hold` from the moment the
// constructor returns; the destructor waits for it to let go and end.
class Holder {
 public:
  Holder(const fs::path& path, std::chrono::milliseconds hold, const fs::path& ready) {
    fs::remove(ready);
    thread_ = std::thread([=, this] {
      status_ = run({TARN_FILE_HOLDER, display_text(path), std::to_string(hold.count()), display_text(ready)});
      ended_ = true;
    });
    while (!ended_ && !fs::exists(ready)) std::this_thread::sleep_for(1ms);
  }
  ~Holder() { thread_.join(); }
  // Whether the file was held (the holder could open it and is still there or was).
  bool held() const { return !ended_ || status_ == 0; }

 private:
  std::atomic<bool> ended_{false};
  std::atomic<int> status_{-1};
  std::thread thread_;
};

constexpr auto a_moment = 400ms;  // a scan of a just-written file
constexpr auto for_good = 3000ms;   // a plugin host that keeps the plugin loaded

class HeldFile : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path ready = dir / "held";

  void SetUp() override {
    write_file(dir / "Orvane.vst3/Contents/x86_64-win/Orvane.vst3", "code");
    write_file(dir / "settings.json", "{}");
  }
};

// Each operation of the engine on a held entry: held for a moment it succeeds
// once the holder lets go; held for good it fails, and the failure says a
// program holds the entry.
TEST_F(HeldFile, EachOperationWaitsAMomentButNotForever) {
  struct Case {
    const char* what;
    const char* held;
    std::function<std::error_code()> run;
    std::function<bool()> done;
  };
  std::vector<Case> cases = {
      {"folder renamed", "Orvane.vst3",
       [&] {
         std::error_code ec;
         tarn::platform::rename_entry(dir / "Orvane.vst3", dir / ".Orvane.vst3.mervanto-old", ec);
         return ec;
       },
       [&] { return fs::exists(dir / ".Orvane.vst3.mervanto-old/Contents"); }},
      {"file renamed over another", "settings.json",
       [&] {
         write_file(dir / "settings.json.tmp", R"({"vst3_dir":"D:\\VST3"})");
         std::error_code ec;
         tarn::platform::rename_entry(dir / "settings.json.tmp", dir / "settings.json", ec);
         return ec;
       },
       [&] { return read_file(dir / "settings.json") == R"({"vst3_dir":"D:\\VST3"})"; }},
      {"file deleted", "settings.json",
       [&] {
         std::error_code ec;
         tarn::platform::remove_entry(dir / "settings.json", ec);
         return ec;
       },
       [&] { return !fs::exists(dir / "settings.json"); }},
      {"file opened for writing", "settings.json",
       [&] {
         std::FILE* f = tarn::platform::open_file(dir / "settings.json", "wb");
         if (!f) return std::error_code(errno, std::generic_category());
         std::fclose(f);
         return std::error_code();
       },
       [&] { return fs::file_size(dir / "settings.json") == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Holder holder(dir / c.held, for_good, ready);
      ASSERT_TRUE(holder.held());
      auto ec = c.run();
      ASSERT_TRUE(ec);
      EXPECT_FALSE(c.done());
      // open_file says why through errno, as fopen does; the others in the system's words.
      if (ec.category() == std::system_category()) {
        EXPECT_TRUE(tarn::platform::held_by_another_program(ec)) << ec.value();
      }
    }
    {
      Holder holder(dir / c.held, a_moment, ready);
      ASSERT_TRUE(holder.held());
      auto ec = c.run();
      EXPECT_FALSE(ec) << tarn::platform::error_text(ec);
      EXPECT_TRUE(c.done());
    }
    // Back as it was for the next case.
    if (fs::exists(dir / ".Orvane.vst3.mervanto-old")) fs::rename(dir / ".Orvane.vst3.mervanto-old", dir / "Orvane.vst3");
    write_file(dir / "settings.json", "{}");
  }
}

// An update of a plugin the audio software holds: for good, it fails with the
// uninstall's advice and the installed copy stays; for a moment, it goes through.
TEST_F(HeldFile, UpdateOfAHeldPluginSaysWhatToCloseOrWaitsAMoment) {
  const fs::path vst3 = dir / "VST3", staging = dir / "staging";
  write_file(vst3 / "Orvane.vst3/Contents/x86_64-win/Orvane.vst3", "1.0");
  write_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt", "1.0.0");
  auto stage = [&](const std::string& content) {
    write_file(staging / "Orvane.vst3/Contents/x86_64-win/Orvane.vst3", content);
  };
  auto code = [&] { return read_file(vst3 / "Orvane.vst3/Contents/x86_64-win/Orvane.vst3"); };

  stage("1.1");
  {
    Holder holder(vst3 / "Orvane.vst3", for_good, ready);
    ASSERT_TRUE(holder.held());
    auto placed = place_bundles(staging, PluginRoot{vst3}, "1.1.0");
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), messages::cannot_place_held(
                                  "Orvane.vst3", tarn::platform::error_text(std::error_code(
                                                     ERROR_SHARING_VIOLATION, std::system_category()))));
    EXPECT_NE(placed.error().fr.find("Ferme les logiciels qui l'utilisent, puis réessaie."), std::string::npos);
    EXPECT_NE(placed.error().en.find("Close the software using it, then try again."), std::string::npos);
    EXPECT_EQ(code(), "1.0");
  }
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "1.0.0");
  EXPECT_EQ(tree(vst3), (std::vector<std::string>{"Orvane.vst3", "Orvane.vst3/Contents",
                                                  "Orvane.vst3/Contents/mervanto-tarn-version.txt",
                                                  "Orvane.vst3/Contents/x86_64-win",
                                                  "Orvane.vst3/Contents/x86_64-win/Orvane.vst3"}));

  stage("1.1");
  {
    Holder holder(vst3 / "Orvane.vst3", a_moment, ready);
    ASSERT_TRUE(holder.held());
    auto placed = place_bundles(staging, PluginRoot{vst3}, "1.1.0");
    ASSERT_TRUE(placed) << placed.error();
  }
  EXPECT_EQ(code(), "1.1");
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "1.1.0");
}

}  // namespace
