// Registry reading through a stand-in `reg` on PATH that answers from fixture files
// named "<hive> <view> <key> <value>" and logs every call.
#include "install/registry.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "install/external_apps.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;
using namespace std::chrono_literals;

class Registry : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv path{"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")};
  ScopedEnv log{"REG_LOG", (dir / "reg.log").string()};
  ScopedEnv fixtures{"REG_FIXTURES", (dir / "fixtures").string()};

  void SetUp() override {
    write_file(dir / "bin/reg", R"(#!/bin/sh
echo "$*" >> "$REG_LOG"
hive=${2%%\\*}
key=${2##*\\}
view=${5#/reg:}
f="$REG_FIXTURES/$hive $view $key $4"
[ -f "$f" ] || exit 1
cat "$f"
)");
    fs::permissions(dir / "bin/reg", fs::perms::owner_all);
    fs::create_directories(dir / "fixtures");
  }
  void answer(const std::string& hive_view_key_value, const std::string& output) {
    write_file(dir / "fixtures" / hive_view_key_value, output);
  }
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir / "reg.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // An "app" that records its start in a file next to it.
  fs::path make_app(const fs::path& file) {
    write_file(file, "#!/bin/sh\ntouch \"$0.started\"\n");
    fs::permissions(file, fs::perms::owner_all);
    return file;
  }
  static bool wait_for(const fs::path& p) {
    for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(p);
  }
};

const char* uninstall = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

TEST_F(Registry, KeyValidation) {
  struct Case {
    const char* key;
    bool valid;
  };
  const Case cases[] = {
      {"Mervanto Studio", true},
      {"{A1B2C3D4-0000-1111-2222-333344445555}_is1", true},
      {"App.Name-2", true},
      {"bad\\key", false},
      {"bad;key", false},
      {"bad\"key", false},
      {"", false},
      {"clé", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_uninstall_key(c.key), c.valid) << c.key;
    fs::remove(dir / "reg.log");
    detect_in_registry(c.key);
    if (!c.valid) {
      EXPECT_TRUE(calls().empty()) << c.key;  // reg never runs
    }
  }
}

TEST_F(Registry, HivesAndViewsInOrderUntilOneAnswers) {
  answer("HKCU 32 Mervanto Studio DisplayVersion",
         "\r\nHKEY_CURRENT_USER\\SOFTWARE\\...\\Mervanto Studio\r\n    DisplayVersion    REG_SZ    2.3.1\r\n\r\n");
  auto found = detect_in_registry("Mervanto Studio");
  EXPECT_TRUE(found.installed);
  EXPECT_EQ(found.version, "2.3.1");
  auto key = std::string(uninstall) + "Mervanto Studio";
  EXPECT_EQ(calls(), (std::vector<std::string>{"query HKLM" + key + " /v DisplayVersion /reg:64",
                                               "query HKLM" + key + " /v DisplayVersion /reg:32",
                                               "query HKCU" + key + " /v DisplayVersion /reg:64",
                                               "query HKCU" + key + " /v DisplayVersion /reg:32"}));
  fs::remove(dir / "reg.log");
  answer("HKLM 64 Mervanto Studio DisplayVersion", "no version line\n");
  found = detect_in_registry("Mervanto Studio");
  EXPECT_TRUE(found.installed);
  EXPECT_EQ(found.version, std::nullopt);
  EXPECT_EQ(calls().size(), 1u);

  EXPECT_FALSE(detect_in_registry("Absent").installed);
}

TEST(RegistryOutput, DisplayVersionAndValues) {
  EXPECT_EQ(display_version_from("    DisplayVersion    REG_SZ    2.3.1\r\n"), "2.3.1");
  EXPECT_EQ(display_version_from("x\nDisplayVersion REG_SZ 1.0 beta\n"), "beta");  // last word of the line
  EXPECT_EQ(display_version_from("nothing here\n"), std::nullopt);
  struct Case {
    const char* output;
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"    InstallLocation    REG_SZ    \"C:\\Program Files\\Mervanto\\\"\r\n", "InstallLocation",
       "\"C:\\Program Files\\Mervanto\\\""},
      {"    InstallLocation    REG_SZ    \r\n    InstallLocation    REG_SZ    D:\\x  \r\n", "InstallLocation", "D:\\x"},
      {"    InstallLocationX    REG_SZ    no\r\n", "InstallLocation", std::nullopt},
      {"    InstallLocation    SZ    no\r\n", "InstallLocation", std::nullopt},
      {"    DisplayIcon    REG_EXPAND_SZ    C:\\App\\App.exe,0\r\n", "DisplayIcon", "C:\\App\\App.exe,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_from(c.output, c.name), c.value) << c.output;
}

TEST(RegistryOutput, IconPath) {
  struct Case {
    const char* icon;
    const char* path;
  };
  const Case cases[] = {
      {"\"C:\\App\\App.exe\",0", "C:\\App\\App.exe"},
      {"C:\\App\\App.exe, -1 ", "C:\\App\\App.exe"},
      {"C:\\App\\App.exe,+2", "C:\\App\\App.exe"},
      {"C:\\App, Inc\\App.exe", "C:\\App, Inc\\App.exe"},     // not a number: the whole text
      {"C:\\App\\App.exe,99999999999", "C:\\App\\App.exe,99999999999"},  // beyond 32 bits
      {"C:\\App\\App.exe,", "C:\\App\\App.exe,"},
  };
  for (const auto& c : cases) EXPECT_EQ(icon_path(c.icon), c.path) << c.icon;
}

TEST_F(Registry, OpeningApps) {
  fs::path app_dir = dir / "Program Files/Mervanto Studio";
  make_app(app_dir / "Mervanto Studio.exe");
  answer("HKLM 64 Studio InstallLocation", "    InstallLocation    REG_SZ    \"" + app_dir.string() + "\"\r\n");
  ASSERT_TRUE(open_external_app("Mervanto Studio", "Studio"));
  EXPECT_TRUE(wait_for(app_dir / "Mervanto Studio.exe.started"));

  // No InstallLocation: the quoted DisplayIcon with its index.
  fs::path other = make_app(dir / "Other/OTHER.EXE");
  answer("HKCU 32 OtherKey DisplayIcon", "    DisplayIcon    REG_SZ    \"" + other.string() + "\",0\r\n");
  ASSERT_TRUE(open_external_app("Whatever", "OtherKey"));
  EXPECT_TRUE(wait_for(dir / "Other/OTHER.EXE.started"));

  struct Refusal {
    const char* name;
    std::optional<std::string> key;
    std::string icon;  // DisplayIcon answered for the key "R"
    std::string text;
  };
  make_app(dir / "Other/unins000.exe");
  write_file(dir / "Other/app.ico", "icon");
  fs::create_directories(dir / "Other/Folder.exe");
  const Refusal refusals[] = {
      {"..", "R", "", "Nom d'app invalide : .."},
      {"a/b", "R", "", "Nom d'app invalide : a/b"},
      {"C:x", "R", "", "Nom d'app invalide : C:x"},
      {"", "R", "", "Nom d'app invalide : "},
      {"App", std::nullopt, "", "App n'est pas installé"},
      {"App", "R", (dir / "Other/unins000.exe").string(), "App n'est pas installé"},
      {"App", "R", (dir / "Other/app.ico").string(), "App n'est pas installé"},
      {"App", "R", (dir / "Other/Folder.exe").string(), "App n'est pas installé"},
      {"App", "R", (dir / "Other/absent.exe").string(), "App n'est pas installé"},
      {"App", "bad;key", "", "App n'est pas installé"},
  };
  for (const auto& r : refusals) {
    fs::remove(dir / "fixtures/HKLM 64 R DisplayIcon");
    if (!r.icon.empty()) answer("HKLM 64 R DisplayIcon", "    DisplayIcon    REG_SZ    " + r.icon + "\r\n");
    auto opened = open_external_app(r.name, r.key);
    ASSERT_FALSE(opened) << r.name << ' ' << r.icon;
    EXPECT_EQ(opened.error().fr, r.text);
  }
  EXPECT_FALSE(fs::exists(dir / "Other/unins000.exe.started"));
}

}  // namespace
