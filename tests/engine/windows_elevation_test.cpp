// The elevated copy on Windows for real: ShellExecuteExW with "runas" starts the
// requester's own executable (Wine shows no prompt). The copy records the
// arguments it received beside its result file, so the quoting of the command
// line is checked on what really arrived.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cerrno>
#include <map>

#include "text/text.hpp"

#include "install/elevation.hpp"
#include "install/locations.hpp"
#include "requester_files.hpp"
#include "support.hpp"
#include "windows/parent_process.hpp"
#include "windows/wide.hpp"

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

// Whom the elevated copy takes as the user who asked: the process that started
// it, found by the system's record of its parent, never by a text it was given.
// Under the administrator prompt that parent is the requesting program; the
// probe's copies start each other the same way.
std::map<std::string, std::string> fields_of(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  return out;
}

std::map<std::string, std::string> probe(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{TARN_PARENT_PROBE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto out = tarn::platform::run_capture(argv);
  EXPECT_TRUE(out && out->exit_code == 0) << (out ? out->standard_output : "not started");
  return out ? fields_of(out->standard_output) : std::map<std::string, std::string>{};
}

TEST(ElevatedCopysRequester, IsTheCopyOfTheProgramThatStartedIt) {
  // The claim is what the requester's texts say; it can only take away.
  struct Case {
    const char* claim;
    bool accepted;
  };
  for (const Case& c : {Case{"own", true}, Case{"none", true}, Case{"other", false}}) {
    SCOPED_TRACE(c.claim);
    auto found = probe({"spawn", c.claim});
    ASSERT_TRUE(found["spawner_user"].starts_with("S-1-")) << found["spawner_user"];
    EXPECT_EQ(found["parent"], found["spawner"]);
    EXPECT_EQ(found["parent_state"], "running");
    EXPECT_EQ(found["requester"], c.accepted ? found["spawner_user"] : "none");
    // One user under Wine: the requester's user is the copy's own, counted once.
    EXPECT_EQ(found["self"], found["spawner_user"]);
    EXPECT_EQ(found["users"], "1");
  }
}

TEST(ElevatedCopysRequester, ThroughTheAdministratorPrompt) {
  TempDir dir;
  const fs::path answer = dir / "found.txt";
  auto spawner = probe({"runas", display_text(answer)});
  auto found = fields_of(read_file(answer));
  EXPECT_EQ(found["parent"], spawner["spawner"]);
  EXPECT_EQ(found["requester"], spawner["spawner_user"]);
  EXPECT_TRUE(found["requester"].starts_with("S-1-")) << found["requester"];
}

TEST(ElevatedCopysRequester, NotAParentThatRunsAnotherProgram) {
  // This test program starts the probe: its parent, but not the same program.
  const std::string me = std::to_string(::GetCurrentProcessId());
  auto found = probe({"identify", me, "-"});
  EXPECT_EQ(found["parent"], me);
  EXPECT_EQ(found["parent_state"], "running");
  EXPECT_EQ(found["requester"], "none");
  EXPECT_EQ(found["users"], "1");  // its own user still
}

TEST(ElevatedCopysRequester, NotAParentThatHasEnded) {
  // The copy holds the ended parent's object, so that it can still be read.
  auto found = probe({"orphan"});
  EXPECT_EQ(found["parent"], found["spawner"]);
  EXPECT_EQ(found["parent_state"], "ended");
  EXPECT_EQ(found["requester"], "none");
}

// The comparisons on what was read of real processes: this one, and a parent
// made from it.
TEST(ElevatedCopysRequester, WhatItsParentMustBe) {
  namespace win = tarn::platform::win;
  auto self = win::facts_of(::GetCurrentProcessId());
  ASSERT_TRUE(self);
  ASSERT_TRUE(self->running);
  ASSERT_FALSE(self->image.empty());
  win::ProcessFacts asker = *self;
  asker.id = self->id + 4;
  asker.created = self->created - 1;
  struct Case {
    const char* what;
    void (*change)(win::ProcessFacts&, DWORD& claim);
    bool accepted;
  };
  const Case cases[] = {
      {"the process that started it", [](win::ProcessFacts&, DWORD&) {}, true},
      {"named by the claim too", [](win::ProcessFacts& p, DWORD& claim) { claim = p.id; }, true},
      {"its executable's name in other case",
       [](win::ProcessFacts& p, DWORD&) { ::CharUpperBuffW(p.image.data(), static_cast<DWORD>(p.image.size())); },
       true},
      {"another process claimed", [](win::ProcessFacts& p, DWORD& claim) { claim = p.id + 4; }, false},
      {"a later process given the ended parent's id", [](win::ProcessFacts& p, DWORD&) { p.created += 2; }, false},
      {"created in the same instant", [](win::ProcessFacts& p, DWORD&) { p.created += 1; }, false},
      {"ended", [](win::ProcessFacts& p, DWORD&) { p.running = false; }, false},
      {"another program", [](win::ProcessFacts& p, DWORD&) { p.image += L".other.exe"; }, false},
      {"no user read", [](win::ProcessFacts& p, DWORD&) { p.user.clear(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win::ProcessFacts parent = asker;
    DWORD claim = 0;
    c.change(parent, claim);
    EXPECT_EQ(win::is_requesting_parent(*self, parent, claim), c.accepted);
  }
  // Itself is never its own requester.
  EXPECT_FALSE(win::is_requesting_parent(*self, *self, 0));
}

std::string sid_bytes(const wchar_t* text) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(text, &sid)) return {};
  std::string out(static_cast<const char*>(sid), ::GetLengthSid(sid));
  ::LocalFree(sid);
  return out;
}

// Files are the requester's when one of the requester's users owns them: the
// copy's own user (found here) or the asking process's (another account's
// under a real prompt; given here as a list with a user who owns nothing).
TEST(RequesterFiles, OwnedByOneOfTheRequestersUsers) {
  TempDir dir;
  write_file(dir / "settings.json", "{}");
  const auto own = tarn::platform::find_requester(0);
  ASSERT_EQ(own.users.size(), 1u);
  const std::string system_user = sid_bytes(L"S-1-5-18");
  ASSERT_FALSE(system_user.empty());
  ASSERT_NE(system_user, own.users[0]);
  struct Case {
    const char* what;
    tarn::platform::Requester requester;
    bool opens;
  };
  const Case cases[] = {
      {"the copy's own user", own, true},
      {"the owner second in the list", {{system_user, own.users[0]}}, true},
      {"another user alone", {{system_user}}, false},
      {"no user", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    std::FILE* f = tarn::platform::open_requester_file(dir / "settings.json", c.requester);
    EXPECT_EQ(f != nullptr, c.opens);
    if (f) {
      char text[8] = {};
      EXPECT_EQ(std::fread(text, 1, sizeof text, f), 2u);
      EXPECT_STREQ(text, "{}");
      std::fclose(f);
    } else {
      EXPECT_EQ(errno, EACCES);
    }
  }
  // Not a file: a folder, a missing name.
  EXPECT_EQ(tarn::platform::open_requester_file(dir.path(), own), nullptr);
  EXPECT_EQ(tarn::platform::open_requester_file(dir / "absent.json", own), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(RequesterFiles, ALinkIsRefusedWhoeverOwnsIt) {
  TempDir dir;
  write_file(dir / "elsewhere.json", "{}");
  const fs::path link = dir / "settings.json";
  if (!::CreateSymbolicLinkW(link.c_str(), (dir / "elsewhere.json").c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "no symbolic links here: " << tarn::platform::win::last_error_text();
  // A working link, to a file the copy would accept.
  if (read_file(link) != "{}")
    GTEST_SKIP() << "a link made here does not lead to its file (attributes " << ::GetFileAttributesW(link.c_str())
                 << ")";
  EXPECT_EQ(tarn::platform::open_requester_file(link, tarn::platform::find_requester(0)), nullptr);
}

}  // namespace
