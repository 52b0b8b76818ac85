#include "install/placement.hpp"

#include <gtest/gtest.h>

#include "install/recovery.hpp"
#include "install/release_install.hpp"
#include "install/removal.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

class Placement : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path staging = dir / "staging";
  fs::path vst3 = dir / "VST3";
  PluginRoot target{vst3};

  void stage(const std::string& bundle, const std::string& content) {
    write_file(staging / bundle / "Contents/x86_64-linux/plugin.so", content);
  }
  void install_old(const std::string& bundle, const std::string& content) {
    write_file(vst3 / bundle / "Contents/x86_64-linux/plugin.so", content);
    write_file(vst3 / bundle / "Contents/mervanto-tarn-version.txt", "1.0.0");
  }
  std::string so(const std::string& bundle) { return read_file(vst3 / bundle / "Contents/x86_64-linux/plugin.so"); }
};

TEST_F(Placement, FreshInstallWritesTheMarkerAsReceived) {
  stage("Orvane.vst3", "new");
  ASSERT_TRUE(place_bundles(staging, target, "2.0.0-beta1"));
  EXPECT_EQ(so("Orvane.vst3"), "new");
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "2.0.0-beta1");
  EXPECT_FALSE(fs::exists(staging / "Orvane.vst3"));  // moved, not copied
}

TEST_F(Placement, NoVersionWritesNoMarker) {
  stage("Orvane.vst3", "new");
  ASSERT_TRUE(place_bundles(staging, target, std::nullopt));
  EXPECT_FALSE(fs::exists(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"));
}

TEST_F(Placement, UpdateDeletesTheBackup) {
  install_old("Orvane.vst3", "old");
  write_file(vst3 / "Orvane.vst3/Contents/old-only.txt", "gone after update");
  stage("Orvane.vst3", "new");
  ASSERT_TRUE(place_bundles(staging, target, "1.1.0"));
  EXPECT_EQ(so("Orvane.vst3"), "new");
  EXPECT_FALSE(fs::exists(vst3 / "Orvane.vst3/Contents/old-only.txt"));
  EXPECT_EQ(tree(vst3).size(), tree(vst3 / "Orvane.vst3").size() + 1);  // nothing beside the bundle
  EXPECT_FALSE(fs::exists(vst3 / ".Orvane.vst3.mervanto-old"));
}

TEST_F(Placement, StaleBackupIsReplaced) {
  install_old("Orvane.vst3", "old");
  write_file(vst3 / ".Orvane.vst3.mervanto-old/Contents/stale.txt", "from an interrupted run");
  stage("Orvane.vst3", "new");
  ASSERT_TRUE(place_bundles(staging, target, "1.1.0"));
  EXPECT_EQ(so("Orvane.vst3"), "new");
  EXPECT_FALSE(fs::exists(vst3 / ".Orvane.vst3.mervanto-old"));
}

// Part of the old copy cannot be deleted after an update (a file held open): it
// stops neither the next update nor, once the plugin is uninstalled, comes back.
TEST_F(Placement, AnOldCopyThatCannotWhollyGoStopsNoLaterUpdateAndNeverComesBack) {
  install_old("Orvane.vst3", "old");
  write_file(vst3 / "Orvane.vst3/Contents/Resources/held.txt", "held");
  Immutable held(vst3 / "Orvane.vst3/Contents/Resources/held.txt");
  if (!held.ok()) GTEST_SKIP() << "needs chattr on a file system with the immutable flag";
  stage("Orvane.vst3", "new");
  ASSERT_TRUE(place_bundles(staging, target, "1.1.0"));
  EXPECT_EQ(so("Orvane.vst3"), "new");
  EXPECT_FALSE(fs::exists(vst3 / ".Orvane.vst3.mervanto-old"));
  std::vector<std::string> left;
  for (const auto& name : tree(vst3))
    if (name.find('/') == std::string::npos && name != "Orvane.vst3") left.push_back(name);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".Orvane.vst3.mervanto-removed-")) << left[0];
  held.moved_to(vst3 / left[0] / "Contents/Resources/held.txt");

  stage("Orvane.vst3", "newer");
  auto again = place_bundles(staging, target, "1.2.0");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(so("Orvane.vst3"), "newer");
  ASSERT_TRUE(remove_bundles(target, "Orvane"));
  recover_plugin_folder(vst3);
  EXPECT_FALSE(fs::exists(vst3 / "Orvane.vst3"));
  held.release();
  recover_plugin_folder(vst3);
  EXPECT_EQ(tree(vst3), std::vector<std::string>{});
}

// The new bundle holds a file where the marker's folder must be: writing the marker
// fails for real, after the old copy was moved aside and the new one moved in.
TEST_F(Placement, MarkerFailureRestoresTheOldCopy) {
  install_old("Orvane.vst3", "old");
  write_file(staging / "Orvane.vst3/Contents", "a file, not a folder");
  auto placed = place_bundles(staging, target, "1.1.0");
  ASSERT_FALSE(placed);
  // Windows says the marker's folder is not found where Linux says a file is in the way.
  const auto why = std::is_same_v<fs::path::value_type, char> ? std::errc::not_a_directory
                                                              : std::errc::no_such_file_or_directory;
  EXPECT_EQ(placed.error().fr,
            "Impossible de placer Orvane.vst3 dans le dossier des plugins (" + std::make_error_code(why).message() + ").");
  EXPECT_EQ(so("Orvane.vst3"), "old");
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "1.0.0");
  EXPECT_FALSE(fs::exists(vst3 / ".Orvane.vst3.mervanto-old"));
}

// Bundles are placed in name order; when the last one fails, every earlier one is
// undone too, from the last to the first.
TEST_F(Placement, RollbackUndoesEveryBundle) {
  install_old("A.vst3", "old A");
  install_old("B.vst3", "old B");
  stage("A.vst3", "new A");
  stage("B.vst3", "new B");
  write_file(staging / "C.vst3/Contents", "breaks the marker");  // C was not installed before
  auto placed = place_bundles(staging, target, "2.0.0");
  ASSERT_FALSE(placed);
  EXPECT_EQ(so("A.vst3"), "old A");
  EXPECT_EQ(so("B.vst3"), "old B");
  EXPECT_FALSE(fs::exists(vst3 / "C.vst3"));
  EXPECT_EQ(tree(vst3), (std::vector<std::string>{"A.vst3", "A.vst3/Contents", "A.vst3/Contents/mervanto-tarn-version.txt",
                                                  "A.vst3/Contents/x86_64-linux", "A.vst3/Contents/x86_64-linux/plugin.so",
                                                  "B.vst3", "B.vst3/Contents", "B.vst3/Contents/mervanto-tarn-version.txt",
                                                  "B.vst3/Contents/x86_64-linux", "B.vst3/Contents/x86_64-linux/plugin.so"}));
}

TEST_F(Placement, DestinationThatCannotBeCreatedPlacesNothing) {
  write_file(vst3, "a file where the plugin folder must go");
  stage("Orvane.vst3", "new");
  auto placed = place_bundles(staging, target, "1.0.0");
  ASSERT_FALSE(placed);
  EXPECT_EQ(read_file(vst3), "a file where the plugin folder must go");
}

TEST_F(Placement, CopyTreeSkipsLinks) {
  write_file(dir / "src/Contents/a.txt", "a");
  write_file(dir / "src/Contents/sub/b.txt", "b");
  std::error_code ec;
  fs::create_symlink("/etc/passwd", dir / "src/Contents/link", ec);
  // The C++ library of the Windows build can neither make nor tell symbolic links.
  if (ec) GTEST_SKIP() << "no symbolic links through this C++ library: " << ec.message();
  ASSERT_TRUE(copy_tree(dir / "src", dir / "dst"));
  EXPECT_EQ(tree(dir / "dst"), (std::vector<std::string>{"Contents", "Contents/a.txt", "Contents/sub", "Contents/sub/b.txt"}));
}

TEST_F(Placement, ProbeCreatesTheFolderAndLeavesNothing) {
  EXPECT_TRUE(folder_writable(vst3 / "deep/er"));
  EXPECT_TRUE(tree(vst3 / "deep/er").empty());
  write_file(dir / "file", "x");
  EXPECT_FALSE(folder_writable(dir / "file/sub"));
}

// The whole archive step: digest first, staging removed on every path.
TEST_F(Placement, ArchiveStepCleansItsStagingFolder) {
  fs::path downloads = dir / "downloads";
  fs::create_directories(downloads);
  make_zips({{dir / "ok.zip", {{"Orvane.vst3/Contents/a.txt", "a"}}},
             {dir / "evil.zip", {{"Orvane.vst3/Contents/a.txt", "a"}, {"../evil.dll", "x"}}}});
  auto sha = [&](const char* f) { return sha256_of(dir / f); };
  struct Case {
    const char* archive;
    std::string sha256;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"ok.zip", sha("ok.zip"), ""},
      {"ok.zip", std::string(64, '0'), "Le fichier téléchargé est abîmé (empreinte différente). Réessaie."},
      {"evil.zip", sha("evil.zip"), "Chemin refusé dans le paquet : ../evil.dll"},
  };
  for (const auto& c : cases) {
    fs::remove_all(vst3);
    auto r = place_archive(dir / c.archive, c.sha256, downloads, target, "1.0.0", EngineSetup{});
    EXPECT_EQ(r ? "" : r.error().fr, c.error) << c.archive;
    EXPECT_TRUE(tree(downloads).empty()) << c.archive;
    EXPECT_EQ(fs::exists(vst3 / "Orvane.vst3/Contents/a.txt"), c.error.empty()) << c.archive;
    EXPECT_FALSE(fs::exists(dir / "evil.dll"));
  }
}

}  // namespace
