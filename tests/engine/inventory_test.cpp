/*
 * Checks which installed copies of a plugin are found in the plugin folders, which version is
 * reported for them and how the result reads as JSON. The fixture writes small bundles to disk, in
 * the chosen folder or the common one, and the queries then scan those folders. The chosen folder
 * is known through the settings file alone, so a test that fills it saves that choice first.
 * Further tests go down to reading the version of a single bundle and to picking the lowest and
 * highest of a list.
 */
#include "install/inventory.hpp"

#include "install/external_apps.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

// A path as a JSON string (Windows paths hold backslashes).
std::string json_text(const fs::path& p) { return nlohmann::json(display_text(p)).dump(); }

class Inventory : public ::testing::Test, protected EngineFolders {
 protected:
  // Must be the path the engine takes as its common folder under this fixture, or bundles put here
  // would not be listed with Scope::system.
  fs::path system = dir / "common" / "VST3";
  fs::path mine = dir / "mine";

  // ASSERT_TRUE leaves this helper only: after a failed save the calling test still runs on,
  // without a chosen folder.
  void choose_mine() { ASSERT_TRUE(write_chosen_folder(settings_file(), mine)); }
  // A marker of nullopt gives a bundle without a version file, which is still a bundle; an empty
  // string would write an empty file.
  void bundle(const fs::path& root, const std::string& name, std::optional<std::string> marker) {
    fs::create_directories(root / (name + ".vst3/Contents"));
    if (marker) write_file(root / (name + ".vst3/Contents/mervanto-tarn-version.txt"), *marker);
  }
};

TEST_F(Inventory, ChosenFolderIsThePrimaryRoot) {
  choose_mine();
  bundle(mine, "Orvane", "1.2.0");
  bundle(system, "Orvane", "1.0.0");
  auto p = inventory_of("Orvane");
  EXPECT_EQ(p.version, "1.2.0");
  ASSERT_EQ(p.bundles.size(), 2u);
  EXPECT_EQ(p.bundles[0].scope, Scope::custom);
  EXPECT_EQ(p.bundles[0].path, mine / "Orvane.vst3");
  EXPECT_EQ(p.bundles[1].scope, Scope::system);
  EXPECT_EQ(p.bundles[1].version, "1.0.0");
  // Compared as text, so the order of the members counts too.
  EXPECT_EQ(to_json(p).dump(),
            R"({"version":"1.2.0","bundles":[{"format":"vst3","scope":"custom","path":)" + json_text(mine / "Orvane.vst3") +
                R"(,"version":"1.2.0"},{"format":"vst3","scope":"system","path":)" + json_text(system / "Orvane.vst3") +
                R"(,"version":"1.0.0"}],"has_legacy_system_copy":false})");
}

TEST_F(Inventory, FallsBackToOtherRootsThenToNothing) {
  choose_mine();
  bundle(system, "OnlyCommon", "1.0.0");
  auto only_common = inventory_of("OnlyCommon");
  EXPECT_EQ(only_common.version, "1.0.0");
  ASSERT_EQ(only_common.bundles.size(), 1u);
  EXPECT_EQ(only_common.bundles[0].scope, Scope::system);

  bundle(mine, "Unversioned", std::nullopt);
  bundle(system, "Unversioned", "0.9.0");
  EXPECT_EQ(inventory_of("Unversioned").version, "0.9.0");  // primary list empty: all known versions

  bundle(mine, "Bare", std::nullopt);
  auto bare = inventory_of("Bare");
  EXPECT_EQ(bare.version, std::nullopt);
  ASSERT_EQ(bare.bundles.size(), 1u);
  EXPECT_EQ(bare.bundles[0].version, std::nullopt);
  EXPECT_EQ(to_json(bare)["bundles"][0]["version"], nullptr);

  // The name alone does not make a bundle: a plain file called AFile.vst3 is passed over.
  write_file(mine / "AFile.vst3", "not a bundle");
  EXPECT_TRUE(inventory_of("AFile").bundles.empty());
  EXPECT_EQ(to_json(inventory_of("Absent")).dump(), R"({"version":null,"bundles":[],"has_legacy_system_copy":false})");
}

TEST_F(Inventory, BundleVersionSources) {
  struct Case {
    const char* name;
    std::optional<std::string> plist;  // "binary:V", "xml:V" or raw bytes
    std::optional<std::string> marker;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"binary plist beats marker", "binary:3.1.0", "1.0.0", "3.1.0"},
      {"xml plist beats marker", "xml:3.2.0 ", "1.0.0", "3.2.0 "},  // taken exactly as stored
      {"marker with a newline", std::nullopt, "1.3.0\n", "1.3.0"},
      {"marker padded", std::nullopt, "  1.3.1 \r\n", "1.3.1"},
      {"blank marker", std::nullopt, " \n", std::nullopt},
      {"empty marker", std::nullopt, "", std::nullopt},
      {"corrupt plist, marker", "raw:<?xml garbage", "1.0.1", "1.0.1"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt},
  };
  // Each case gets a folder of its own (b0.vst3, b1.vst3, …), so no plist or marker of an earlier
  // case can answer for a later one.
  int i = 0;
  for (const auto& c : cases) {
    fs::path b = dir / ("b" + std::to_string(i++) + ".vst3");
    fs::create_directories(b / "Contents");
    if (c.plist) {
      // "binary:3.1.0" is cut after its first colon, which gives the version 3.1.0 and a binary
      // plist; "raw:" is cut after four characters and the rest is written as it stands.
      std::string spec = *c.plist;
      if (spec.starts_with("raw:")) write_file(b / "Contents/Info.plist", spec.substr(4));
      else make_plist(b / "Contents/Info.plist", spec.substr(spec.find(':') + 1), spec.starts_with("binary"));
    }
    if (c.marker) write_file(b / "Contents/mervanto-tarn-version.txt", *c.marker);
    EXPECT_EQ(bundle_version(b), c.expected) << c.name;
  }
}

TEST_F(Inventory, PlistWithoutAStringVersionFallsBack) {
  fs::path b = dir / "b.vst3";
  fs::create_directories(b / "Contents");
  // The plist is well formed, but its version is the integer 3 and not a string, so the marker's
  // 1.0.2 has to be used.
  const char* script = R"(
import sys, plistlib
with open(sys.argv[1], 'wb') as f:
    plistlib.dump({'CFBundleShortVersionString': 3}, f, fmt=plistlib.FMT_BINARY)
)";
  // Asserted because without the plist the marker alone would give 1.0.2, and the test would pass
  // with nothing tested.
  ASSERT_EQ(run_fixture_tool({"python3", "-c", script, tool_path(b / "Contents/Info.plist")}), 0);
  write_file(b / "Contents/mervanto-tarn-version.txt", "1.0.2");
  EXPECT_EQ(bundle_version(b), "1.0.2");
}

TEST_F(Inventory, ExternalPluginsTakeTheHighestVersion) {
  choose_mine();
  bundle(mine, "Orvane", "1.2.0");
  bundle(system, "Orvane", "1.10.0");
  // The inventory keeps to the chosen folder's 1.2.0 although the common folder holds 1.10.0;
  // detect_external finds the same two bundles and answers 1.10.0.
  EXPECT_EQ(inventory_of("Orvane").version, "1.2.0");
  struct Case {
    ExternalRef ref;
    std::string json;
  };
  // The kind is matched exactly: "app" and "Plugin" report nothing installed although an Orvane
  // bundle exists.
  const Case cases[] = {
      {{"plugin", "Orvane", std::nullopt, std::nullopt}, R"({"installed":true,"version":"1.10.0","latest":null})"},
      {{"plugin", "Absent", std::nullopt, std::nullopt}, R"({"installed":false,"version":null,"latest":null})"},
      {{"app", "Orvane", std::nullopt, std::nullopt}, R"({"installed":false,"version":null,"latest":null})"},
      {{"Plugin", "Orvane", std::nullopt, std::nullopt}, R"({"installed":false,"version":null,"latest":null})"},
      // Installed, but the address is not https on an allowed host: no latest version.
      {{"plugin", "Orvane", std::nullopt, "http://127.0.0.1:9/latest.json"},
       R"({"installed":true,"version":"1.10.0","latest":null})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_json(detect_external(c.ref, {"127.0.0.1"})).dump(), c.json) << c.ref.kind << ' ' << c.ref.name;
}

TEST(InventoryOrder, LowestAndHighest) {
  struct Case {
    std::vector<std::string> versions;
    std::optional<std::string> lowest, highest;
  };
  // Versions compare by number, so 1.9.0 is below 1.10.0, and a pre-release is below its release.
  // Two-part strings compare by bytes: the third character, '1' against '9', puts 1.10 below 1.9.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"1.10.0", "1.9.0"}, "1.9.0", "1.10.0"},
      {{"1.10", "1.9"}, "1.10", "1.9"},  // not versions: byte-wise
      {{"2.0.0", "2.0.0-beta"}, "2.0.0-beta", "2.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowest_version(c.versions), c.lowest);
    EXPECT_EQ(highest_version(c.versions), c.highest);
  }
}

}  // namespace
