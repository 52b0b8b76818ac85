// The elevated copy on Windows for real: ShellExecuteExW with "runas" starts the
// requester's own executable (Wine shows no prompt). The copy records the
// arguments it received beside its result file, so the quoting of the command
// line is checked on what really arrived.
#include <gtest/gtest.h>

#include "text/text.hpp"

#include "install/elevation.hpp"
#include "install/locations.hpp"
#include "support.hpp"

namespace {

// The elevated copy's text in its result file, as the requester reads it (French on the wire).
std::string written_text(const std::filesystem::path& result) {
  auto text = tarn::test::read_file(result);
  return text.empty() ? text : tarn::text::deserialize(text).wire();
}

using namespace tarn::install;
using namespace tarn::test;

class WindowsElevation : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv appdata{"APPDATA", display_text(dir / "appdata")};
  fs::path downloads = dir / "downloads";
  fs::path folder = dir / "Plugins é ü 日本 (x86)" / "VST3";
  fs::path archive = dir / "downloads" / "orvane.zip";  // made by python, which names files in ASCII best
  Elevation elevation{{}, TARN_ELEVATION_REQUESTER};
  ScopedEnv record{"TARN_RECORD_ELEVATED_ARGS", "1"};

  void SetUp() override {
    fs::create_directories(downloads);
    make_zip(archive, {{"Orvane.vst3/Contents/x86_64-win/Orvane.vst3", "plugin"}});
  }

  // The user chooses `chosen` in the program, as the settings screen does.
  void choose(const fs::path& chosen) { ASSERT_TRUE(write_chosen_folder(settings_file(), chosen)); }

  // The arguments the elevated copy received; the record is deleted.
  std::vector<std::string> received() {
    std::vector<std::string> lines;
    for (const auto& e : fs::directory_iterator(downloads)) {
      if (e.path().extension() != ".args") continue;
      std::istringstream in(read_file(e.path()));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      fs::remove(e.path());
    }
    return lines;
  }
};

TEST_F(WindowsElevation, PlacesWithTheSwitchAndTheExactArguments) {
  // A trailing backslash must not swallow the closing quote; quotes inside a text
  // are removed, since a quoted item cannot carry them.
  const std::string vst3 = display_text(folder) + "\\";
  choose(folder);
  auto placed = request_elevated(PlaceRequest{archive, sha256_of(archive), path_of(vst3), "1.0 \"beta\""},
                                 settings_file(), downloads, elevation);
  ASSERT_TRUE(placed) << placed.error();
  auto args = received();
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[0], "--mervanto-elevated");
  EXPECT_EQ(args[1], "place");
  EXPECT_EQ(args[2], display_text(archive));
  EXPECT_EQ(args[3], sha256_of(archive));
  EXPECT_EQ(args[4], vst3);
  EXPECT_EQ(args[5], "1.0 beta");
  EXPECT_EQ(args[6], display_text(settings_file()));
  EXPECT_TRUE(args[7].starts_with(display_text(downloads / "elevated-"))) << args[7];
  EXPECT_EQ(read_file(folder / "Orvane.vst3/Contents/x86_64-win/Orvane.vst3"), "plugin");
  EXPECT_EQ(read_file(folder / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "1.0 beta");
  // The result file was read and deleted; the package stays for its owner to discard.
  EXPECT_EQ(tree(downloads), std::vector<std::string>{"orvane.zip"});

  ASSERT_TRUE(request_elevated(RemoveRequest{path_of(vst3), "Orvane"}, settings_file(), downloads, elevation));
  args = received();
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
            (std::vector<std::string>{"--mervanto-elevated", "remove", vst3, "Orvane", display_text(settings_file())}));
  EXPECT_FALSE(fs::exists(folder / "Orvane.vst3"));
}

TEST_F(WindowsElevation, TheCopysOwnFailureTextComesBack) {
  choose(folder);
  make_zip(archive, {{"Orvane/readme.txt", "nothing to place"}});
  auto placed =
      request_elevated(PlaceRequest{archive, sha256_of(archive), folder, ""}, settings_file(), downloads, elevation);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().fr, "Le paquet ne contient aucun plugin (.vst3 ou .component).");
  received();
  EXPECT_EQ(tree(downloads), std::vector<std::string>{"orvane.zip"});
}

// The copy checks the digest on its own copy of the package, and changes only the
// system's folder or the one the user chose.
TEST_F(WindowsElevation, WhatItPlacesAndWhere) {
  choose(folder);
  auto placed = request_elevated(PlaceRequest{archive, std::string(64, '0'), folder, ""}, settings_file(), downloads,
                                 elevation);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().fr, "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.");
  EXPECT_FALSE(fs::exists(folder / "Orvane.vst3"));

  fs::path other = dir / "Other" / "VST3";
  fs::create_directories(other / "Orvane.vst3");
  for (const ElevatedRequest& request :
       {ElevatedRequest{PlaceRequest{archive, sha256_of(archive), other, ""}}, ElevatedRequest{RemoveRequest{other, "Orvane"}}}) {
    auto r = request_elevated(request, settings_file(), downloads, elevation);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().fr, "Dossier refusé : " + display_text(other) +
                             " n'est ni le dossier VST3 du système ni le dossier choisi dans les réglages.");
  }
  EXPECT_EQ(tree(other), std::vector<std::string>{"Orvane.vst3"});
  received();
}

TEST_F(WindowsElevation, ACopyThatCannotStartIsADecline) {
  Elevation missing{{}, dir / "absent.exe"};
  auto placed = request_elevated(RemoveRequest{folder, "Orvane"}, settings_file(), downloads, missing);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().fr, "Autorisation administrateur refusée : rien n'a été modifié.");
}

TEST_F(WindowsElevation, WrongArgumentCount) {
  fs::path result = dir / "résultat.txt";
  write_file(result, "");  // made by the requester: the copy writes only into it
  EXPECT_EQ(run({TARN_ELEVATION_REQUESTER, "--mervanto-elevated", "place", display_text(archive), "sha",
                 display_text(folder), display_text(settings_file()), display_text(result)}),
            1);
  EXPECT_EQ(written_text(result), "Arguments invalides.");
}

}  // namespace
