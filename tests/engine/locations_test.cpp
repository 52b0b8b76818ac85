/*
 * Checks where plugins are installed and scanned, and how the user's choice of folder is kept. The
 * choice is one member of a JSON settings file, whose own place comes from environment variables.
 * Reading it yields a folder or nothing, and from that follow the install target, the list of
 * scanned roots and the location record. The tests write the settings file first and then ask for
 * these, partly through the environment the fixture sets up and partly with explicit paths. Saving
 * is also checked when it fails and when the program ends midway.
 */
#include "install/locations.hpp"

#include <gtest/gtest.h>

#include "support.hpp"
#include "system_info.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

// Inside the tests this name hides the engine's own Locations type, which is why that one is
// written out as tarn::install::Locations.
class Locations : public ::testing::Test, protected EngineFolders {
 protected:
  // Has to be the file the engine itself resolves under this fixture: install_location() without
  // arguments reads the engine's file, not this member.
  fs::path settings = dir / "appdata/Mervanto Audio/Tarn/settings.json";
};

TEST_F(Locations, ReadingTheChosenFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::optional<std::string> expected;
  };
  // A value of spaces only counts as no choice, yet a padded path is returned with its spaces. A
  // byte-order mark or a single byte that is not UTF-8 makes the whole file count as holding no
  // choice.
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"a folder", R"({"vst3_dir":"/data/VST3"})", "/data/VST3"},
      {"blank", R"({"vst3_dir":"   "})", std::nullopt},
      {"empty", R"({"vst3_dir":""})", std::nullopt},
      {"number", R"({"vst3_dir":3})", std::nullopt},
      {"null", R"({"vst3_dir":null})", std::nullopt},
      {"padded keeps its spaces", R"({"vst3_dir":" D:\\VST "})", " D:\\VST "},
      {"byte-order mark", "\xEF\xBB\xBF{\"vst3_dir\":\"/x\"}", std::nullopt},
      {"not JSON", "{vst3_dir:", std::nullopt},
      {"not UTF-8", "{\"vst3_dir\":\"/x\xFF\"}", std::nullopt},
      {"an array", R"(["/x"])", std::nullopt},
  };
  for (const auto& c : cases) {
    // The file of the previous case has to go, since a case without content expects none to be
    // there.
    fs::remove(settings);
    if (c.content) write_file(settings, *c.content);
    auto chosen = read_chosen_folder(settings);
    // Asserted before the texts are compared, because *c.expected may be read only when it holds a
    // value.
    ASSERT_EQ(chosen.has_value(), c.expected.has_value()) << c.name;
    if (chosen) {
      EXPECT_EQ(display_text(*chosen), *c.expected) << c.name;
    }
    // The record follows the same rule.
    auto location = install_location();
    EXPECT_EQ(location["custom"], c.expected.has_value()) << c.name;
    EXPECT_EQ(location["vst3"], c.expected ? *c.expected : display_text(default_vst3())) << c.name;
  }
}

TEST_F(Locations, WritingKeepsOtherMembersInAscendingOrder) {
  write_file(settings, R"({"zeta":{"b":1,"a":[2]},"theme":"dark","vst3_dir":7})");
  ASSERT_TRUE(write_chosen_folder(settings, path_of("/home/u/VST3 é")));
  // The number 7 under vst3_dir is simply replaced. Members are sorted inside nested objects too,
  // so "zeta" comes back with "a" before "b", while "theme" keeps its value.
  EXPECT_EQ(read_file(settings), R"({"theme":"dark","vst3_dir":"/home/u/VST3 é","zeta":{"a":[2],"b":1}})");
  ASSERT_TRUE(write_chosen_folder(settings, std::nullopt));
  // A reset takes the member out; it does not leave a null behind.
  EXPECT_EQ(read_file(settings), R"({"theme":"dark","zeta":{"a":[2],"b":1}})");
}

TEST_F(Locations, WritingOverUnreadableFiles) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> folder;
    std::string after;
  };
  const Case cases[] = {
      {"reset without a file creates {}", std::nullopt, std::nullopt, "{}"},
      {"choose without a file", std::nullopt, "D:\\Audio\\VST3", R"({"vst3_dir":"D:\\Audio\\VST3"})"},
      {"byte-order mark is replaced, members lost", "\xEF\xBB\xBF{\"theme\":1}", "/v", R"({"vst3_dir":"/v"})"},
      {"an array becomes an object", "[1]", "/v", R"({"vst3_dir":"/v"})"},
  };
  for (const auto& c : cases) {
    // Removes the folders along with the file, so each save must also create the path down to
    // settings.json.
    fs::remove_all(dir / "appdata");
    if (c.before) write_file(settings, *c.before);
    std::optional<fs::path> folder;
    if (c.folder) folder = *c.folder;
    ASSERT_TRUE(write_chosen_folder(settings, folder)) << c.name;
    EXPECT_EQ(read_file(settings), c.after) << c.name;
  }
}

TEST_F(Locations, WriteFailureIsTheSystemText) {
  // A plain file stands where a parent folder is needed, so the folder below it cannot be made.
  // The system's message is then handed back with nothing added.
  write_file(dir / "appdata/Mervanto Audio", "a file where the folder must go");
  auto written = write_chosen_folder(settings, fs::path("/v"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::make_error_code(std::errc::not_a_directory).message());
}

// The program ended abruptly (a crash, a power cut) while it saves the settings:
// the file then holds the settings from before or after, never less.
TEST_F(Locations, AnInterruptedWriteKeepsTheSettings) {
#if !TARN_TEST_HOOKS
  GTEST_SKIP() << "needs the fault points of a test build (the Windows build has none)";
#endif
  const std::string before = R"({"theme":"dark","vst3_dir":"/data/VST3"})";
  write_file(settings, before);
  {
    // The variable lives only within these braces: the write further down runs in this very
    // process and must not be stopped as well. The interrupted save runs in a program of its own
    // for the same reason.
    ScopedEnv stop{"TARN_FAULT_STOP", "1"};  // at the first step the engine marks
    // A run that ended normally would leave the reset settings, which the check below accepts, so
    // the exit code has to show that it was cut short.
    ASSERT_NE(run({TARN_INVOKE, "choose_vst3_folder", R"({"reset":true})"}), 0) << "not ended on its way";
  }
  const auto after = read_file(settings);
  EXPECT_TRUE(after == before || after == R"({"theme":"dark"})") << after;
  // And the next write is whole.
  ASSERT_TRUE(write_chosen_folder(settings, std::nullopt));
  EXPECT_EQ(read_file(settings), R"({"theme":"dark"})");
}

TEST(LocationFolders, SettingsFileFallbacks) {
  struct Case {
    std::optional<std::string> appdata, home, userprofile;
    std::string expected;
  };
  // The first variable that is set wins: APPDATA, then HOME, then USERPROFILE, and the current
  // folder when none is.
  const Case cases[] = {
      {"/a", "/h", "/u", "/a/Mervanto Audio/Tarn/settings.json"},
      {std::nullopt, "/h", "/u", "/h/Mervanto Audio/Tarn/settings.json"},
      {std::nullopt, std::nullopt, "/u", "/u/Mervanto Audio/Tarn/settings.json"},
      {std::nullopt, std::nullopt, std::nullopt, "./Mervanto Audio/Tarn/settings.json"},
  };
  for (const auto& c : cases) {
    // All three are controlled in each case, since the HOME of whoever runs the tests would
    // otherwise decide the later ones.
    ScopedEnv a("APPDATA", c.appdata), h("HOME", c.home), u("USERPROFILE", c.userprofile);
    EXPECT_EQ(settings_file(), fs::path(c.expected));
  }
}

TEST(LocationFolders, CommonFolderFallbacks) {
  struct Case {
    std::optional<std::string> w6432, files;
    std::string expected;
  };
  const Case cases[] = {
      {"/c64", "/c", "/c64/VST3"},
      {std::nullopt, "/c", "/c/VST3"},
      // The system's own folder: Windows names it; Linux keeps its shared plugin folder.
      {std::nullopt, std::nullopt,
       std::is_same_v<fs::path::value_type, wchar_t> ? "C:\\Program Files\\Common Files\\VST3" : "/usr/lib/vst3"},
  };
  // In a 32-bit process on 64-bit Windows, CommonProgramFiles names the x86 folder, so
  // CommonProgramW6432 goes first: with /c64 and /c both set, the answer is /c64/VST3.
  for (const auto& c : cases) {
    ScopedEnv a("CommonProgramW6432", c.w6432), b("CommonProgramFiles", c.files);
    EXPECT_EQ(common_vst3_folder(), fs::path(c.expected));
  }
}

TEST_F(Locations, RootsDropTheChosenFolderWhenItIsTheCommonOne) {
  // The trailing slash makes this a different fs::path from the common folder below, so the two
  // must be recognised as one folder despite their spelling.
  ASSERT_TRUE(write_chosen_folder(settings, dir / "common/VST3/"));
  // The third member, the user's own folder, is left out, so there are at most two roots: the
  // common folder and the chosen one.
  tarn::install::Locations common_only{settings, dir / "common/VST3"};
  auto roots = plugin_roots(common_only);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].scope, Scope::system);
  EXPECT_EQ(current_target(common_only).scope, Scope::custom);  // still custom: the user chose it

  ASSERT_TRUE(write_chosen_folder(settings, dir / "mine"));
  roots = plugin_roots(common_only);
  ASSERT_EQ(roots.size(), 2u);
  // The common folder comes first here and the chosen one last, whereas an inventory lists the
  // bundles of the chosen folder first.
  EXPECT_EQ(roots[1].scope, Scope::custom);
  EXPECT_EQ(roots[1].vst3, dir / "mine");
}

// Where the system has a folder of the user's own, plugins go there unless the
// user chose another; the common folder stays scanned, and a chosen folder that
// is one of the two is listed once.
TEST_F(Locations, TheUsersOwnFolderIsTheDefaultWhereThereIsOne) {
  const fs::path common = dir / "common/VST3", user = dir / "home/.vst3";
  tarn::install::Locations with_user{settings, common, user};
  struct Case {
    const char* name;
    std::optional<fs::path> chosen;
    fs::path target;
    Scope scope;
    std::vector<std::pair<fs::path, Scope>> roots;
  };
  const Case cases[] = {
      {"nothing chosen", std::nullopt, user, Scope::user, {{common, Scope::system}, {user, Scope::user}}},
      {"a folder of the user's", dir / "mine", dir / "mine", Scope::custom,
       {{common, Scope::system}, {user, Scope::user}, {dir / "mine", Scope::custom}}},
      {"the system folder, chosen", common, common, Scope::custom, {{common, Scope::system}, {user, Scope::user}}},
      {"the own folder, chosen", dir / "home/.vst3/", dir / "home/.vst3/", Scope::custom,
       {{common, Scope::system}, {user, Scope::user}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_chosen_folder(settings, c.chosen)) << c.name;
    auto target = current_target(with_user);
    // The target keeps the spelling that was chosen, "home/.vst3/" with its slash, while the list
    // of roots shows the same folder without it.
    EXPECT_EQ(target.vst3, c.target) << c.name;
    EXPECT_EQ(target.scope, c.scope) << c.name;
    std::vector<std::pair<fs::path, Scope>> roots;
    for (const auto& r : plugin_roots(with_user)) roots.emplace_back(r.vst3, r.scope);
    EXPECT_EQ(roots, c.roots) << c.name;
    auto record = install_location(with_user);
    EXPECT_EQ(record["vst3"], display_text(c.target)) << c.name;
    EXPECT_EQ(record["custom"], c.scope == Scope::custom) << c.name;
    EXPECT_EQ(record["system"], display_text(common)) << c.name;
  }
  // Without a folder of the user's, the common folder is the default and the
  // record names no other.
  ASSERT_TRUE(write_chosen_folder(settings, std::nullopt));
  // Comparing the dumped text also proves that there is no "system" member and that the order of
  // the others holds.
  auto record = install_location(tarn::install::Locations{settings, common});
  EXPECT_EQ(record.dump(), nlohmann::ordered_json({{"platform", std::string(tarn::platform::os_name())},
                                                    {"vst3", display_text(common)},
                                                    {"au", nullptr},
                                                    {"custom", false}})
                               .dump());
}

// This system's own rule: Linux hosts look first in ~/.vst3; Windows keeps the
// common folder, whatever HOME says.
TEST_F(Locations, ThisSystemsDefault) {
  auto record = install_location();
  EXPECT_EQ(record["platform"], std::string(tarn::platform::os_name()));
  EXPECT_EQ(record["vst3"], display_text(default_vst3()));
  // The character type of fs::path tells the systems apart: wchar_t on Windows, char on Linux. As
  // this is a plain if, both branches must compile on both.
  if (std::is_same_v<fs::path::value_type, wchar_t>) {
    EXPECT_EQ(default_vst3(), dir / "common/VST3");
    EXPECT_FALSE(record.contains("system"));
  } else {
    EXPECT_EQ(record["platform"], "linux");
    EXPECT_EQ(default_vst3(), dir / "home/.vst3");
    EXPECT_EQ(current_target().scope, Scope::user);
    EXPECT_EQ(record["system"], display_text(dir / "common/VST3"));
  }
}

}  // namespace
