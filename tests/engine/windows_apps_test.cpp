// Apps on Windows for real: the registry read through reg.exe after `reg add` of
// uninstall entries in both views, and apps started through explorer.exe. The
// app is a stand-in program built with the tests that records its start (the
// installer cases shared with Linux are in installer_test.cpp).
#include <gtest/gtest.h>

#include <random>

#include "install/external_apps.hpp"
#include "install/installer.hpp"
#include "install/registry.hpp"
#include "install/uninstall.hpp"
#include "recording_program.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;
using namespace std::chrono_literals;

const std::string uninstall_root = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Uninstall keys of this test, under a name of its own, deleted afterwards.
class Apps : public ::testing::Test {
 protected:
  TempDir dir;
  std::string key = "Mervanto Test " + std::to_string(std::random_device{}() % 1000000);
  std::vector<std::pair<std::string, std::string>> added;  // hive, view

  void reg_add(const std::string& hive, const std::string& view, const std::string& value, const std::string& data,
               const std::string& type = "REG_SZ") {
    ASSERT_EQ(run({"reg", "add", hive + uninstall_root + key, "/v", value, "/t", type, "/d", data, "/f", view}), 0);
    added.emplace_back(hive, view);
  }
  void TearDown() override {
    for (const auto& [hive, view] : added) run({"reg", "delete", hive + uninstall_root + key, "/f", view});
  }
};

TEST_F(Apps, DetectionGoesThroughHivesAndViewsInOrder) {
  EXPECT_FALSE(detect_in_registry(key).installed);
  // Only the current user's 32-bit view: found after the three others said no.
  reg_add("HKCU", "/reg:32", "DisplayVersion", "2.3.1");
  auto found = detect_in_registry(key);
  EXPECT_TRUE(found.installed);
  EXPECT_EQ(found.version, "2.3.1");
  // The machine's 64-bit view comes first.
  reg_add("HKLM", "/reg:64", "DisplayVersion", "3.0.0-beta2");
  EXPECT_EQ(detect_in_registry(key).version, "3.0.0-beta2");
  // The views are really apart: the 32-bit machine view does not see the 64-bit entry.
  EXPECT_EQ(run({"reg", "query", "HKLM" + uninstall_root + key, "/v", "DisplayVersion", "/reg:32"}), 1);
}

TEST_F(Apps, OpensTheAppNamedByTheUninstallEntry) {
  // InstallLocation in quotes, in a folder with spaces.
  fs::path app = recording_program(dir / "Program Files" / "Mervanto Studio" / "Mervanto Studio.exe");
  reg_add("HKLM", "/reg:32", "InstallLocation", "\"" + display_text(app.parent_path()) + "\"");
  ASSERT_TRUE(open_external_app("Mervanto Studio", key));
  EXPECT_EQ(started_with(app), "");  // explorer.exe gives the app no arguments
}

TEST_F(Apps, OpensTheAppOfTheDisplayIcon) {
  fs::path app = recording_program(dir / "Other App" / "OTHER.EXE");
  reg_add("HKCU", "/reg:64", "DisplayIcon", "\"" + display_text(app) + "\",0", "REG_EXPAND_SZ");
  ASSERT_TRUE(open_external_app("Whatever", key));
  EXPECT_TRUE(started_with(app));
}

TEST_F(Apps, RefusesWhatIsNotTheApp) {
  fs::path uninstaller = recording_program(dir / "App" / "unins000.exe");
  write_file(dir / "App" / "app.ico", "icon");
  fs::create_directories(dir / "App" / "Folder.exe");
  for (const auto& icon : {uninstaller, dir / "App" / "app.ico", dir / "App" / "Folder.exe", dir / "App" / "absent.exe"}) {
    reg_add("HKLM", "/reg:64", "DisplayIcon", display_text(icon));
    auto opened = open_external_app("App", key);
    ASSERT_FALSE(opened) << display_text(icon);
    EXPECT_EQ(opened.error().fr, "App n'est pas installé");
  }
  EXPECT_FALSE(started_with(uninstaller, 500ms));
}

// A crashed installer ends with the exception's code, beyond what a Linux
// process can return.
TEST_F(Apps, InstallerEndedByACrashNamesItsCode) {
  fs::path installer = recording_program(dir / "setup.exe", static_cast<int>(0xC0000005));
  auto r = run_installer(installer, sha256_of(installer), "Mervanto Studio");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().fr, "L'installateur de Mervanto Studio s'est arrêté (code 3221225477).");
}

}  // namespace
