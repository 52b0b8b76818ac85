// Installing on Windows for real: a plugin downloaded from a loopback server into
// the system's own common VST3 folder (%CommonProgramFiles%\VST3 of the Wine
// prefix), found by the inventory, updated (and the update rolled back when it
// fails) and uninstalled; then the same into a chosen folder whose path is longer
// than the old 260-character limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "environment.hpp"
#include "install/inventory.hpp"
#include "install/locations.hpp"
#include "install/release_install.hpp"
#include "install/uninstall.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

class WindowsInstall : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv appdata{"APPDATA", display_text(dir / "appdata")};
  // The system's own folder: neither variable is overridden here, and the prefix
  // is shared by the run, so the plugin's name is this test's own.
  std::string name = "Orvané 日本 " + std::to_string(std::random_device{}() % 1000000);
  LoopbackServer server;
  std::string archive;
  EngineSetup setup{dir / "data", {}, system_locations()};

  void SetUp() override {
    serve({{name + ".vst3/Contents/x86_64-win/" + name + ".vst3", "plugin 2.1"},
           {"__MACOSX/" + name + ".vst3/._x", "junk"}});
    server.server.Get("/release.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(archive, "application/zip");
    });
    server.start();
  }
  void serve(const std::vector<ZipEntry>& entries) {
    make_zip(dir / "release.zip", entries);
    archive = read_file(dir / "release.zip");
  }

  std::expected<InstalledProduct, tarn::text::Text> install(const std::string& version) {
    InstallArgs args{"orvane-win", name, server.url("/release.zip"), sha256_of(dir / "release.zip"), 1, version,
                     std::nullopt};
    return install_release(args, [](const nlohmann::ordered_json&) {}, setup);
  }
};

TEST_F(WindowsInstall, IntoTheCommonProgramFilesFolderThenUpdatedAndRemoved) {
  auto common = tarn::platform::environment("CommonProgramFiles");
  ASSERT_TRUE(common);
  const fs::path folder = path_of(*common) / "VST3";
  EXPECT_EQ(install_location()["vst3"], display_text(folder));
  auto installed = install("2.1.0");
  ASSERT_TRUE(installed) << installed.error();
  const fs::path bundle = folder / path_of(name + ".vst3");
  EXPECT_EQ(read_file(bundle / "Contents/mervanto-tarn-version.txt"), "2.1.0");
  EXPECT_FALSE(fs::exists(folder / "__MACOSX"));
  EXPECT_EQ(installed->version, "2.1.0");
  ASSERT_EQ(installed->bundles.size(), 1u);
  EXPECT_EQ(installed->bundles[0].scope, Scope::system);
  EXPECT_EQ(display_text(installed->bundles[0].path), display_text(bundle));
  EXPECT_EQ(inventory_of(name).version, "2.1.0");

  // An update whose second bundle cannot take its marker (a file stands where
  // its folder must be): the first is put back as it was, no backup stays.
  serve({{name + ".vst3/Contents/x86_64-win/" + name + ".vst3", "plugin 2.2"},
         {name + "ü.vst3/Contents", "a file, not a folder"}});
  auto failed = install("2.2.0");
  ASSERT_FALSE(failed);
  EXPECT_EQ(read_file(bundle / "Contents/x86_64-win" / path_of(name + ".vst3")), "plugin 2.1");
  EXPECT_EQ(inventory_of(name).version, "2.1.0");
  EXPECT_FALSE(fs::exists(folder / path_of(name + "ü.vst3")));
  EXPECT_FALSE(fs::exists(folder / path_of("." + name + ".vst3.mervanto-old")));

  serve({{name + ".vst3/Contents/x86_64-win/" + name + ".vst3", "plugin 2.2"}});
  auto updated = install("2.2.0");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(read_file(bundle / "Contents/x86_64-win" / path_of(name + ".vst3")), "plugin 2.2");
  EXPECT_EQ(updated->version, "2.2.0");
  EXPECT_FALSE(fs::exists(folder / path_of("." + name + ".vst3.mervanto-old")));

  auto removed = uninstall_product(name, setup);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->bundles.empty());
  EXPECT_FALSE(fs::exists(bundle));
}

// Wine has no 260-character limit; Windows has one wherever LongPathsEnabled is 0,
// its default. So this case also runs under WINEDEBUG=trace+file, where
// long_path_form.py checks that every call the engine makes on a path in this
// test's folder, between the marks below, hands the system the "\\?\" form.
TEST_F(WindowsInstall, IntoAChosenFolderBeyondTwoHundredSixtyCharacters) {
  fs::path folder = dir.path();
  while (display_text(folder).size() < 300) folder /= path_of("dossier très profond");
  const fs::path bundle = folder / path_of(name + ".vst3");
  const bool marked = tarn::platform::environment("TARN_LONG_PATH_MARKS").has_value();
  auto mark = [&](const char* what) {
    if (!marked) return;
    std::fprintf(stderr, "long-path-form %s %s\n", what, display_text(dir.path().filename()).c_str());
    std::fflush(stderr);
  };
  auto traced = [&](auto engine_calls) {
    mark("begin");
    auto result = engine_calls();
    mark("end");
    return result;
  };
  auto installed = traced([&] {
    auto chosen = write_chosen_folder(settings_file(), folder);
    return chosen ? install("2.1.0") : std::unexpected(chosen.error());
  });
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(installed->bundles.size(), 1u);
  EXPECT_EQ(installed->bundles[0].scope, Scope::custom);
  EXPECT_EQ(installed->version, "2.1.0");
  EXPECT_EQ(read_file(bundle / "Contents/mervanto-tarn-version.txt"), "2.1.0");

  // The update moves the old copy aside and deletes it, the uninstall the new one.
  serve({{name + ".vst3/Contents/x86_64-win/" + name + ".vst3", "plugin 2.2"}});
  auto updated = traced([&] { return install("2.2.0"); });
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->version, "2.2.0");
  EXPECT_EQ(read_file(bundle / "Contents/x86_64-win" / path_of(name + ".vst3")), "plugin 2.2");
  EXPECT_EQ(tree(folder).size(), tree(bundle).size() + 1);  // no backup, journal or lock beside it
  auto removed = traced([&] { return uninstall_product(name, setup); });
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(bundle));
}

}  // namespace
