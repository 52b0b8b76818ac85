// Staging folders and result files in the downloads folder are their run's only
// while it holds the folder's lock: a sweep takes what a run that ended left,
// even when its process number belongs to a live process again (after a
// reboot), and never what a run at work still uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "folder_lock.hpp"
#include "install/downloads.hpp"
#include "install/recovery.hpp"
#include "install/work_path.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

class DownloadsSweep : public ::testing::Test, protected EngineFolders {
 protected:
  fs::path downloads = *downloads_folder(data_folder());
  // Numbers of live processes: this one (with a token it still holds) and, on
  // Linux, init.
  WorkToken live;
  std::vector<std::string> leftovers = {"staging-" + live.text(), "elevated-" + live.text() + ".txt",
#ifndef _WIN32
                                        "staging-1-1", "elevated-1-2.txt",
#endif
                                        "staging-999999-3"};
  // Not working files of ours: never touched.
  std::vector<std::string> others = {"orvane.zip", "staging-notes", "elevated-.txt", "elevated-1-2.txt.bak"};

  void SetUp() override {
    for (const auto& name : leftovers) {
      if (name.starts_with("staging-")) write_file(downloads / name / "Orvane.vst3/Contents/x", "half");
      else write_file(downloads / name, "");
    }
    for (const auto& name : others) write_file(downloads / name, "keep");
  }
  std::vector<std::string> top() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(downloads)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DownloadsSweep, LeftoversGoWhateverTheirProcessNumber) {
  recover_interrupted(data_folder());
  EXPECT_EQ(top(), sorted(others));
}

TEST_F(DownloadsSweep, NothingGoesWhileARunIsAtWork) {
  std::vector<std::string> all = leftovers;
  all.insert(all.end(), others.begin(), others.end());
  all.push_back(tarn::platform::folder_lock_name);  // while it is held
  {
    auto at_work = downloads_in_use(downloads);
    ASSERT_TRUE(at_work) << at_work.error();
    auto second = downloads_in_use(downloads);  // two runs side by side
    ASSERT_TRUE(second) << second.error();
    sweep_downloads(downloads);
    EXPECT_EQ(top(), sorted(all));
  }
  sweep_downloads(downloads);
  EXPECT_EQ(top(), sorted(others));  // the lock file went with the last run
}

#ifndef _WIN32
// Another process at work, holding the lock as the system's flock tool does.
TEST_F(DownloadsSweep, NothingGoesWhileAnotherProcessIsAtWork) {
  fs::path lock = downloads / tarn::platform::folder_lock_name;
  fs::path ready = dir / "ready";
  std::string script = "touch '" + ready.string() + "'; sleep 2";
  auto holder = std::async(std::launch::async, [&] {
    return run({"flock", "--shared", lock.string(), "sh", "-c", script});
  });
  while (!fs::exists(ready) && holder.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
  }
  ASSERT_TRUE(fs::exists(ready));
  sweep_downloads(downloads);
  for (const auto& name : leftovers) EXPECT_TRUE(fs::exists(downloads / name)) << name;
  EXPECT_EQ(holder.get(), 0);
  sweep_downloads(downloads);
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(downloads / name)) << name;
}
#endif

}  // namespace
