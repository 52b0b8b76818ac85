// A real install over an installed older copy, ended abruptly (SIGKILL, as a
// crash or a power cut would) at every step the engine passes, then the engine
// started again: exactly one complete copy must stand, old or new, byte for byte,
// with no backup, hidden copy, journal or staging folder left, and the next
// install must succeed. The steps are the engine's own fault points, listed by
// a first run that traces them; a test build stops at the N-th.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "support.hpp"

namespace {
using namespace tarn::test;

using Snapshot = std::map<std::string, std::string>;  // relative path → content ("/" for a folder)

Snapshot snapshot(const fs::path& root) {
  Snapshot out;
  for (const auto& p : tree(root)) out[p] = fs::is_directory(fs::symlink_status(root / p)) ? "/" : read_file(root / p);
  return out;
}

// The bundle as it stands in the plugin folder: the folder's whole content,
// so that anything beside the bundle (a backup, a hidden copy, a journal) shows.
std::string describe(const Snapshot& found, const Snapshot& old_copy, const Snapshot& new_copy) {
  if (found == old_copy) return "old";
  if (found == new_copy) return "new";
  if (found.empty()) return "nothing";
  std::string names;
  for (const auto& [p, content] : found)
    if (p.find('/') == std::string::npos) names += p + " ";
  return "other: " + names;
}

const int killed = 128 + SIGKILL;

class FaultInjection : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path vst3 = dir / "home/.vst3";  // the user's own folder: no folder is chosen
  fs::path downloads = dir / "data/com.mervantoaudio.tarn/downloads";
  LoopbackServer server;
  std::string release;
  Snapshot old_copy, new_copy;

  void SetUp() override {
    std::vector<ZipEntry> entries = {{"Orvane.vst3/Contents/x86_64-linux/Orvane.so", std::string(300000, 'n')}};
    for (int i = 0; i < 40; ++i)
      entries.push_back({"Orvane.vst3/Contents/Resources/r" + std::to_string(i) + ".txt", "new " + std::to_string(i)});
    make_zip(dir / "release.zip", entries);
    release = read_file(dir / "release.zip");
    // Served in small pieces so that the download really is under way at its step.
    server.server.Get("/release.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(release.size(), "application/zip",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 sink.write(release.data() + offset, std::min<std::size_t>(16384, release.size() - offset));
                                 return true;
                               });
    });
    server.start();
    install_old();
    old_copy = snapshot(vst3);
    fs::remove_all(dir / "expected");
    for (const auto& e : entries) write_file(dir / "expected" / e.name, e.data);
    write_file(dir / "expected/Orvane.vst3/Contents/mervanto-tarn-version.txt", "2.0.0");
    new_copy = snapshot(dir / "expected");
  }

  void install_old() {
    fs::remove_all(vst3 / "Orvane.vst3");
    write_file(vst3 / "Orvane.vst3/Contents/x86_64-linux/Orvane.so", std::string(200000, 'o'));
    for (int i = 0; i < 30; ++i) write_file(vst3 / ("Orvane.vst3/Contents/Resources/old" + std::to_string(i)), "old");
    write_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt", "1.0.0");
  }

  // What stands under the bundle's real name: the old copy, the new one, none.
  std::string under_real_name() {
    Snapshot bundle;
    for (const auto& [p, content] : snapshot(vst3))
      if (p.starts_with("Orvane.vst3")) bundle[p] = content;
    return describe(bundle, old_copy, new_copy);
  }

  // tarn-invoke with the engine's folders in the test folder; its exit status.
  int invoke(const std::string& command, const nlohmann::json& args, const std::vector<std::string>& hook = {}) {
    std::vector<std::string> argv = {"env", "XDG_DATA_HOME=" + (dir / "data").string(),
                                     "APPDATA=" + (dir / "appdata").string(),
                                     "CommonProgramW6432=" + (dir / "common").string(),
                                     "HOME=" + (dir / "home").string()};
    argv.insert(argv.end(), hook.begin(), hook.end());
    argv.insert(argv.end(), {TARN_INVOKE, command, args.dump()});
    auto out = tarn::platform::run_capture(argv);
    return out ? out->exit_code == -1 ? killed : out->exit_code : -2;
  }
  nlohmann::json install_args() const {
    return {{"args", {{"product_id", "orvane"}, {"name", "Orvane"}, {"url", server.url("/release.zip")},
                      {"sha256", sha256_of(dir / "release.zip")}, {"size_bytes", release.size()}, {"version", "2.0.0"}}}};
  }

  // The steps one uninterrupted run of `command` passes, in order.
  std::vector<std::string> trace(const std::string& command, const nlohmann::json& args) {
    fs::path file = dir / "trace";
    fs::remove(file);
    EXPECT_EQ(invoke(command, args, {"TARN_FAULT_TRACE=" + file.string()}), 0);
    std::vector<std::string> steps;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) steps.push_back(line);
    return steps;
  }

  // What the downloads folder holds besides a download kept for the next attempt.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto& p : tree(downloads))
      if (p != "orvane.zip") out.push_back(p);
    return out;
  }

  // After a reboot the number in a token may belong to any live process: gives
  // every working file of the plugin folder the number of one that runs (init).
  void hand_tokens_to_a_live_process() {
    for (const auto& name : tree(vst3)) {
      if (name.find('/') != std::string::npos) continue;
      for (const char* marker : {"journal-", "mervanto-new-", "mervanto-removed-"}) {
        auto at = name.find(marker);
        if (at == std::string::npos) continue;
        auto token = at + std::string_view(marker).size();
        auto dash = name.find('-', token);
        fs::rename(vst3 / name, vst3 / (name.substr(0, token) + "1" + name.substr(dash)));
      }
    }
  }

  // Kills an install at each step, starts the engine again, checks, installs.
  void install_killed_at_every_step(const char* label, bool number_reused = false) {
    // Traced from the state every killed run starts from: the steps of deleting
    // the old copy are one per file of it.
    install_old();
    auto steps = trace("install_release", install_args());
    ASSERT_EQ(describe(snapshot(vst3), old_copy, new_copy), "new");
    for (const char* expected : {"download begun", "downloaded", "digest verified", "archive unpacked",
                                 "new copy beside the old one", "version marker written", "journal written",
                                 "new copies on the disk", "old copy renamed aside", "new copy renamed into place",
                                 "journal committed", "backups deleted", "download deleted"})
      EXPECT_NE(std::find(steps.begin(), steps.end(), expected), steps.end()) << expected;
    std::cout << "| " << label << " step | killed there | real name right after | after the next start |\n";
    for (std::size_t n = 1; n <= steps.size(); ++n) {
      install_old();
      fs::remove_all(downloads);
      ASSERT_EQ(invoke("install_release", install_args(), {"TARN_FAULT_STOP=" + std::to_string(n)}), killed) << steps[n - 1];
      auto right_after = under_real_name();
      if (number_reused) hand_tokens_to_a_live_process();
      ASSERT_EQ(invoke("install_location", nlohmann::json::object()), 0);  // the next start of the engine
      auto after = describe(snapshot(vst3), old_copy, new_copy);
      std::cout << "| " << n << ". " << steps[n - 1] << " | yes | " << right_after << " | " << after << " |\n";
      EXPECT_TRUE(after == "old" || after == "new") << steps[n - 1] << ": " << after;
      EXPECT_EQ(leftovers(), std::vector<std::string>{}) << steps[n - 1];
      ASSERT_EQ(invoke("install_release", install_args()), 0) << steps[n - 1];
      EXPECT_EQ(describe(snapshot(vst3), old_copy, new_copy), "new") << steps[n - 1];
      EXPECT_EQ(tree(downloads), std::vector<std::string>{}) << steps[n - 1];
    }
  }
};

TEST_F(FaultInjection, InstallOnOneVolume) { install_killed_at_every_step("same volume"); }

// Killed as by a power cut, and the number of the killed process in use again
// at the next start: the work is still found ended and repaired.
TEST_F(FaultInjection, InstallWhoseNumberALiveProcessHolds) { install_killed_at_every_step("number reused", true); }

// The plugin folder on its own tmpfs, mounted in this test's private mount
// namespace: the bundle cannot be renamed there and is copied beside the old one.
TEST_F(FaultInjection, InstallAcrossVolumes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a volume in a private namespace";
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  fs::remove_all(vst3);
  fs::create_directories(vst3);
  ASSERT_EQ(::mount("tmpfs", vst3.c_str(), "tmpfs", 0, "size=16m"), 0);
  install_old();
  old_copy = snapshot(vst3);
  auto steps = trace("install_release", install_args());
  EXPECT_NE(std::find(steps.begin(), steps.end(), "copying across volumes"), steps.end());
  install_killed_at_every_step("across volumes");
}

// An uninstall killed at each of its steps: the plugin is whole under its name
// or gone, never half, and the next start deletes what was set aside, even with
// the killed process's number in use again.
TEST_F(FaultInjection, Uninstall) {
  nlohmann::json args = {{"productId", "orvane"}, {"name", "Orvane"}};
  auto steps = trace("uninstall_product", args);
  EXPECT_FALSE(fs::exists(vst3 / "Orvane.vst3"));
  ASSERT_GE(std::count(steps.begin(), steps.end(), "deleting aside copy"), 2);
  for (std::size_t n = 1; n <= steps.size(); ++n) {
    install_old();
    ASSERT_EQ(invoke("uninstall_product", args, {"TARN_FAULT_STOP=" + std::to_string(n)}), killed) << n;
    auto right_after = under_real_name();
    hand_tokens_to_a_live_process();
    ASSERT_EQ(invoke("install_location", nlohmann::json::object()), 0);
    auto after = describe(snapshot(vst3), old_copy, new_copy);
    std::cout << "| uninstall " << n << ". " << steps[n - 1] << " | yes | " << right_after << " | " << after << " |\n";
    EXPECT_TRUE(after == "old" || after == "nothing") << steps[n - 1] << ": " << after;
    ASSERT_EQ(invoke("uninstall_product", args), 0);
    EXPECT_EQ(tree(vst3), std::vector<std::string>{});
  }
}

}  // namespace
