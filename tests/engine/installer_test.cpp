#include "install/installer.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

TEST(Installer, ExitStatusDecides) {
  TempDir dir;
  struct Case {
    int exit_code;
    std::string text;  // empty: success
  };
  const Case cases[] = {{0, ""}, {2, "L'installateur de Mervanto Studio s'est arrêté (code 2)."}};
  for (const auto& c : cases) {
    fs::path installer = dir / ("setup-" + std::to_string(c.exit_code) + ".exe");
    // Written without execute permission, as a download is.
    write_file(installer, "#!/bin/sh\necho \"$@\" > \"$0.args\"\nexit " + std::to_string(c.exit_code) + "\n");
    auto r = run_installer(installer, sha256_of(installer), "Mervanto Studio");
    EXPECT_EQ(r ? "" : r.error(), c.text);
    EXPECT_EQ(read_file(installer.string() + ".args"), "/SILENT /NORESTART /SUPPRESSMSGBOXES\n");
  }
}

TEST(Installer, DigestIsCheckedBeforeRunning) {
  TempDir dir;
  fs::path installer = dir / "setup.exe";
  write_file(installer, "#!/bin/sh\ntouch \"$0.ran\"\n");
  auto r = run_installer(installer, std::string(64, 'f'), "Mervanto Studio");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.");
  EXPECT_FALSE(fs::exists(dir / "setup.exe.ran"));
}

TEST(Installer, ThatCannotStart) {
  TempDir dir;
  fs::path installer = dir / "setup.exe";
  write_file(installer, "MZ not a program for this system");
  auto r = run_installer(installer, sha256_of(installer), "Mervanto Studio");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Autorisation administrateur refusée : rien n'a été installé.");
}

}  // namespace
