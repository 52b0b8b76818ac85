#include "install/uninstall.hpp"

#include <gtest/gtest.h>

#include "install/recovery.hpp"
#include "install/removal.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

class Uninstall : public ::testing::Test, protected EngineFolders {
 protected:
  fs::path system = dir / "common/VST3";
  fs::path target = default_vst3();  // where an uninstall removes while no folder is chosen
  fs::path mine = dir / "mine";

  void bundle(const fs::path& root, const std::string& name, const std::string& version) {
    write_file(root / (name + ".vst3/Contents/mervanto-tarn-version.txt"), version);
  }
};

TEST_F(Uninstall, RemovesFromTheTargetOnly) {
  ASSERT_TRUE(write_chosen_folder(settings_file(), mine));
  bundle(mine, "Orvane", "1.2.0");
  bundle(system, "Orvane", "1.0.0");
  bundle(mine, "Other", "3.0.0");
  auto after = uninstall_product("Orvane", setup());
  ASSERT_TRUE(after) << after.error();
  EXPECT_FALSE(fs::exists(mine / "Orvane.vst3"));
  EXPECT_TRUE(fs::exists(mine / "Other.vst3"));
  ASSERT_EQ(after->bundles.size(), 1u);  // the common copy is not touched and still listed
  EXPECT_EQ(after->bundles[0].scope, Scope::system);
  EXPECT_EQ(after->version, "1.0.0");
}

TEST_F(Uninstall, ALinkedBundleGoesAsALinkAndWhatItPointsAtStays) {
  // A developer links their own build into the plugin folder.
  ASSERT_TRUE(write_chosen_folder(settings_file(), mine));
  const fs::path build = dir / "dev/Orvane.vst3";
  bundle(dir / "dev", "Orvane", "1.2.0");
  write_file(build / "Contents/x86_64-linux/Orvane.so", "their build");
  fs::create_directories(mine);
  std::error_code ec;
  fs::create_directory_symlink(build, mine / "Orvane.vst3", ec);
  // The C++ library of the Windows build cannot make symbolic links.
  if (ec) GTEST_SKIP() << "no symbolic links through this C++ library: " << ec.message();
  auto after = uninstall_product("Orvane", setup());
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(tree(mine).empty());
  EXPECT_EQ(read_file(build / "Contents/x86_64-linux/Orvane.so"), "their build");
  EXPECT_EQ(read_file(build / "Contents/mervanto-tarn-version.txt"), "1.2.0");
}

TEST_F(Uninstall, AbsentPluginIsNotAnError) {
  auto after = uninstall_product("Absent", setup());
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->bundles.empty());
  EXPECT_TRUE(fs::is_directory(target));  // the probe creates the folder
}

// The name comes from outside: it may only ever name a bundle inside the folder.
TEST_F(Uninstall, NamesThatLeaveTheFolderAreRefused) {
  write_file(dir / "common/keep.vst3/file", "outside the plugin folder");
  write_file(dir / "keep.vst3/file", "outside the plugin folder");
  for (const char* name : {"../keep", "../../keep", "a/../../keep", "..\\keep", "", ".", ".."}) {
    auto r = uninstall_product(name, setup());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().fr, "Nom de plugin inattendu.");
    // Also when the elevated copy is asked directly.
    auto removed = remove_bundles(PluginRoot{system}, name);
    ASSERT_FALSE(removed) << name;
  }
  EXPECT_TRUE(fs::exists(dir / "common/keep.vst3/file"));
  EXPECT_TRUE(fs::exists(dir / "keep.vst3/file"));
}

TEST_F(Uninstall, ReportsWhatItDeleted) {
  bundle(system, "Orvane", "1.0.0");
  auto done = remove_bundles(PluginRoot{system}, "Orvane");
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, std::vector<fs::path>{system / "Orvane.vst3"});
  auto again = remove_bundles(PluginRoot{system}, "Orvane");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

// The bundle cannot be renamed aside: nothing is deleted and the user reads why.
TEST_F(Uninstall, RenameThatFailsChangesNothing) {
  bundle(target, "Orvane", "1.0.0");
  write_file(target / "Orvane.vst3/Contents/x86_64-linux/Orvane.so", "code");
  const auto before = tree(target);
  Immutable locked(target / "Orvane.vst3");
  if (!locked.ok()) GTEST_SKIP() << "needs chattr on a file target with the immutable flag";
  auto r = uninstall_product("Orvane", setup());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().fr, "Impossible de désinstaller Orvane (" + std::make_error_code(std::errc::operation_not_permitted).message() +
                           ") : rien n'a été supprimé. Ferme les logiciels qui l'utilisent, puis réessaie.");
  EXPECT_EQ(tree(target), before);
  EXPECT_EQ(read_file(target / "Orvane.vst3/Contents/x86_64-linux/Orvane.so"), "code");
}

// Deleting stops half-way (a folder whose files cannot go yet): nothing stays
// under the real name, and the next start of the engine deletes the rest.
TEST_F(Uninstall, DeletionThatStopsHalfWayIsSweptLater) {
  bundle(target, "Orvane", "1.0.0");
  for (int i = 0; i < 5; ++i) write_file(target / ("Orvane.vst3/Contents/Resources/r" + std::to_string(i)), "r");
  write_file(target / "Orvane.vst3/Contents/x86_64-linux/Orvane.so", "code");
  Immutable held(target / "Orvane.vst3/Contents/Resources");
  if (!held.ok()) GTEST_SKIP() << "needs chattr on a file target with the immutable flag";
  auto r = uninstall_product("Orvane", setup());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->bundles.empty());
  EXPECT_FALSE(fs::exists(target / "Orvane.vst3"));
  auto left = tree(target);
  ASSERT_FALSE(left.empty());
  for (const auto& p : left) EXPECT_TRUE(p.starts_with(".Orvane.vst3.mervanto-removed-")) << p;
  EXPECT_TRUE(std::find(left.begin(), left.end(), left.front() + "/Contents/Resources/r0") != left.end());
  held.moved_to(target / left.front() / "Contents/Resources");
  held.release();
  recover_interrupted(data_folder());
  EXPECT_EQ(tree(target), std::vector<std::string>{});
}

TEST(LegacyCopy, NameRule) {
  EngineFolders folders;
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {{"Orvane", true}, {"Orvane Pro-2", true}, {"Orv_ane", false}, {"Orv.ane", false},
                        {"", false},      {"../x", false},        {"Orvané", false}};
  for (const auto& c : cases) {
    auto r = remove_legacy_copy(c.name);
    EXPECT_EQ(r.has_value(), c.valid) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().fr, "Nom de plugin inattendu.");
    }
  }
}

}  // namespace
