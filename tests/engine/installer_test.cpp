// App installers run with the silent switches, their exit code deciding, and
// never run when their digest differs.
#include "install/installer.hpp"

#include <gtest/gtest.h>

#include "recording_program.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;
using namespace std::chrono_literals;

TEST(Installer, RunsSilentlyAndItsExitCodeDecides) {
  TempDir dir;
  struct Case {
    int exit_code;
    std::string text;  // empty: success
  };
  const Case cases[] = {{0, ""}, {2, "L'installateur de Mervanto Studio s'est arrêté (code 2)."}};
  for (const auto& c : cases) {
    fs::path installer = recording_program(dir / ("downloads é/setup " + std::to_string(c.exit_code) + ".exe"), c.exit_code);
    auto r = run_installer(installer, sha256_of(installer), "Mervanto Studio");
    EXPECT_EQ(r ? "" : r.error().fr, c.text);
    EXPECT_EQ(started_with(installer, 0ms), "/SILENT\n/NORESTART\n/SUPPRESSMSGBOXES\n");
  }
}

TEST(Installer, IsNotRunWhenItsDigestDiffers) {
  TempDir dir;
  fs::path installer = recording_program(dir / "setup.exe");
  auto r = run_installer(installer, std::string(64, 'f'), "Mervanto Studio");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().fr, "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.");
  EXPECT_FALSE(started_with(installer, 500ms));
}

TEST(Installer, ThatIsNotAProgram) {
  TempDir dir;
  fs::path installer = dir / "setup.exe";
  write_file(installer, "MZ not a program for this system");
  auto r = run_installer(installer, sha256_of(installer), "Mervanto Studio");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().fr, "Autorisation administrateur refusée : rien n'a été installé.");
}

}  // namespace
