// Elevation for real: the requesting side runs as "nobody" against a plugin folder
// owned by root, and sudo (allowed by a rule this test writes) starts the elevated
// copy with the rights to write there. sudo builds the copy's environment afresh,
// as pkexec does: the system's VST3 folder of these tests is handed to it
// explicitly, and the user who asked is named by sudo itself.
#include <gtest/gtest.h>

#include "text/text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "folder_lock.hpp"
#include "support.hpp"

namespace {

// The elevated copy's text in its result file, as the requester reads it (French on the wire).
std::string written_text(const std::filesystem::path& result) {
  auto text = tarn::test::read_file(result);
  return text.empty() ? text : tarn::text::deserialize(text).wire();
}

using namespace tarn::test;

class RealElevation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create an unprivileged requester and a sudo rule";
    if (tarn::test::run({"sh", "-c", "command -v sudo && command -v setpriv && id nobody"}) != 0)
      GTEST_SKIP() << "needs sudo, setpriv and the user nobody";
    // Under /tmp with open modes: the unprivileged user must reach the program and files.
    std::string pattern = "/tmp/tarn-elevation-XXXXXX";
    root = ::mkdtemp(pattern.data());
    fs::permissions(root, fs::perms(0755));
    requester = root / "requester";
    fs::copy_file(TARN_ELEVATION_REQUESTER, requester);
    fs::permissions(requester, fs::perms(0755));
    vst3 = root / "common/VST3";
    fs::create_directories(vst3);  // root's, 0755: nobody cannot write
    fs::create_directories(root / "data");
    fs::create_directories(root / "appdata");
    for (const char* d : {"data", "appdata"}) ASSERT_EQ(::chown((root / d).c_str(), nobody_uid(), nobody_gid()), 0);
    sudoers = "/etc/sudoers.d/tarn-engine-test-" + std::to_string(::getpid());
    // SETENV: a test may hand the fault-injection hook to the elevated copy alone.
    write_file(sudoers, "nobody ALL=(root) NOPASSWD:SETENV: " + requester.string() + " --mervanto-elevated *\n");
    fs::permissions(sudoers, fs::perms(0440));
    make_zip(root / "orvane.zip", {{"Orvane.vst3/Contents/x86_64-linux/Orvane.so", "plugin"}});
    give_to_nobody(root / "orvane.zip");
  }
  void TearDown() override {
    std::error_code ec;
    if (!sudoers.empty()) fs::remove(sudoers, ec);
    if (!root.empty()) fs::remove_all(root, ec);
  }

  // The user's own files: the downloaded package, the settings.
  static void give_to_nobody(const fs::path& file) {
    fs::permissions(file, fs::perms(0644));
    ASSERT_EQ(::chown(file.c_str(), nobody_uid(), nobody_gid()), 0);
  }
  static unsigned nobody_uid() { return static_cast<unsigned>(std::stoul(capture({"id", "-u", "nobody"}))); }
  static unsigned nobody_gid() { return static_cast<unsigned>(std::stoul(capture({"id", "-g", "nobody"}))); }
  static std::string capture(const std::vector<std::string>& argv) {
    auto out = tarn::platform::run_capture(argv);
    return out ? out->standard_output : "";
  }

  // Runs the requester as nobody; its printed outcome.
  std::string as_nobody(std::vector<std::string> args) {
    std::vector<std::string> argv = {"setpriv", "--reuid=nobody", "--regid=" + std::to_string(nobody_gid()),
                                     // No home: the requester's plugins go to the system's folder, as
                                     // when the user chose it, and the elevated copy is asked to place there.
                                     "--clear-groups", "env", "-u", "HOME", "XDG_DATA_HOME=" + (root / "data").string(),
                                     "APPDATA=" + (root / "appdata").string(),
                                     "CommonProgramW6432=" + (root / "common").string(), requester.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return capture(argv);
  }
  std::string place(std::vector<std::string> launcher) {
    std::vector<std::string> args = {"place", (root / "orvane.zip").string(), sha256_of(root / "orvane.zip")};
    args.insert(args.end(), launcher.begin(), launcher.end());
    return as_nobody(args);
  }
  fs::path downloads() const { return root / "data/com.mervantoaudio.tarn/downloads"; }
  fs::path settings() const { return root / "appdata/Mervanto Audio/Tarn/settings.json"; }
  // sudo, telling the elevated copy where this test's system VST3 folder is.
  std::vector<std::string> sudo(std::vector<std::string> more = {}) const {
    std::vector<std::string> launcher = {"sudo", "-n", "CommonProgramW6432=" + (root / "common").string()};
    launcher.insert(launcher.end(), more.begin(), more.end());
    return launcher;
  }
  // The elevated copies' own working folders left in the administrators' folder.
  static std::vector<std::string> admin_work_folders() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/var/lib/com.mervantoaudio.tarn", ec))
      names.push_back(e.path().filename().string());
    return names;
  }

  fs::path root, requester, vst3, sudoers;
};

TEST_F(RealElevation, TheFolderIsReallyProtected) {
  // Without a launcher that raises rights the copy cannot even make its folder
  // among the administrator's, let alone place.
  EXPECT_EQ(place({"env"}), "Impossible de préparer la décompression du paquet (" +
                                std::make_error_code(std::errc::permission_denied).message() + ").");
  EXPECT_FALSE(fs::exists(vst3 / "Orvane.vst3"));
}

TEST_F(RealElevation, AcceptedPlacesTheBundleAndRemovesTheResultFile) {
  ASSERT_EQ(place(sudo()), "ok");
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/x86_64-linux/Orvane.so"), "plugin");
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "1.0.0");
  EXPECT_TRUE(tree(downloads()).empty());  // no staging folder, no result file
  // Staged by nobody, but what lies in the protected folder now belongs to root.
  for (const auto& p : tree(vst3)) {
    struct stat st{};
    ASSERT_EQ(::lstat((vst3 / p).c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_uid, 0u) << p;
  }

  // Uninstalling goes through the same door.
  std::vector<std::string> remove = {"remove", "Orvane"};
  for (const auto& a : sudo()) remove.push_back(a);
  ASSERT_EQ(as_nobody(remove), "ok");
  EXPECT_FALSE(fs::exists(vst3 / "Orvane.vst3"));
  EXPECT_TRUE(tree(downloads()).empty());
}

TEST_F(RealElevation, DeclinedChangesNothing) {
  write_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt", "0.9.0");
  // pkexec answers 126 when the prompt is dismissed and 127 when authorisation is refused.
  for (const char* status : {"126", "127"}) {
    EXPECT_EQ(place({"sh", "-c", std::string("exit ") + status}),
              "Autorisation administrateur refusée : rien n'a été modifié.");
    EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "0.9.0");
    EXPECT_EQ(tree(vst3).size(), 3u);
    EXPECT_TRUE(tree(downloads()).empty());
  }
  EXPECT_EQ(as_nobody({"remove", "Orvane", "sh", "-c", "exit 126"}),
            "Autorisation administrateur refusée : rien n'a été modifié.");
  EXPECT_TRUE(fs::exists(vst3 / "Orvane.vst3"));
}

TEST_F(RealElevation, FailureWithoutTextAndWithText) {
  // The elevated side ends with status 1 and leaves the result file empty.
  EXPECT_EQ(place({"sh", "-c", "exit 1"}), "L'installation dans le dossier VST3 a échoué.");
  EXPECT_TRUE(tree(downloads()).empty());
  // The elevated copy really runs and fails (the new bundle has a file where the
  // marker's folder must be): its own text comes back and the old copy stays.
  write_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt", "0.9.0");
  make_zip(root / "broken.zip", {{"Orvane.vst3/Contents", "not a folder"}});
  give_to_nobody(root / "broken.zip");
  std::vector<std::string> broken = {"place", (root / "broken.zip").string(), sha256_of(root / "broken.zip")};
  for (const auto& a : sudo()) broken.push_back(a);
  EXPECT_EQ(as_nobody(broken),
            "Impossible de placer Orvane.vst3 dans le dossier des plugins (" +
                std::make_error_code(std::errc::not_a_directory).message() + ").");
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "0.9.0");
  EXPECT_EQ(tree(vst3).size(), 3u);  // no backup left behind
  EXPECT_TRUE(tree(downloads()).empty());
}

TEST_F(RealElevation, WrongArgumentCount) {
  fs::path result = root / "result.txt";
  write_file(result, "");  // made by the requester: the copy writes only into it
  // "place" with eight texts in all: the last is still the result file.
  EXPECT_EQ(tarn::test::run({requester.string(), "--mervanto-elevated", "place", (root / "orvane.zip").string(),
                             "sha", vst3.string(), settings().string(), result.string()}),
            1);
  EXPECT_EQ(written_text(result), "Arguments invalides.");
  EXPECT_EQ(tarn::test::run({requester.string(), "--mervanto-elevated", "rename", "a", "b", result.string()}), 1);
  EXPECT_EQ(written_text(result), "Arguments invalides.");
  ScopedEnv common("CommonProgramW6432", (root / "common").string());
  EXPECT_EQ(tarn::test::run({requester.string(), "--mervanto-elevated", "remove", vst3.string(), "Absent",
                             settings().string(), result.string()}),
            0);
  EXPECT_EQ(read_file(result), "");
}

// The folder the elevated copy changes is the system's VST3 folder as its own
// environment gives it, or the folder the asking user chose, read by the copy
// from that user's own settings file; the folder on the command line only says
// which, and any other is refused with nothing changed.
TEST_F(RealElevation, OnlyTheSystemFolderOrTheUsersChosenOne) {
  fs::path chosen = root / "chosen";
  fs::create_directories(chosen);  // root's: nobody needs the administrator there too
  fs::path victim = root / "victim";
  fs::create_directories(victim / "Orvane.vst3");
  write_file(victim / "Orvane.vst3/keep", "precious");
  const std::string refused_common =
      "Dossier refusé : " + vst3.string() + " n'est ni le dossier VST3 du système ni le dossier choisi dans les réglages.";
  const std::string refused_chosen =
      "Dossier refusé : " + chosen.string() + " n'est ni le dossier VST3 du système ni le dossier choisi dans les réglages.";
  auto choose = [&](const fs::path& folder, bool nobodys) {
    fs::remove(settings());
    write_file(settings(), "{\"vst3_dir\":\"" + folder.string() + "\"}");
    if (nobodys) give_to_nobody(settings());
    else fs::permissions(settings(), fs::perms(0644));
  };

  // Without the test's variable the copy's system folder is the real one, and
  // the requester's is refused: the requester's environment is not the copy's.
  EXPECT_EQ(place({"sudo", "-n"}), refused_common);
  EXPECT_FALSE(fs::exists(vst3 / "Orvane.vst3"));

  // The user's own settings name the folder: allowed.
  choose(chosen, true);
  ASSERT_EQ(place({"sudo", "-n"}), "ok");
  EXPECT_EQ(read_file(chosen / "Orvane.vst3/Contents/x86_64-linux/Orvane.so"), "plugin");
  fs::remove_all(chosen / "Orvane.vst3");

  // A settings file that is not the user's own (the administrator's, or a link
  // the user made to one) names nothing for the copy.
  choose(chosen, false);
  EXPECT_EQ(place({"sudo", "-n"}), refused_chosen);
  fs::path admins = root / "admins-settings.json";
  fs::rename(settings(), admins);
  fs::create_symlink(admins, settings());
  ASSERT_EQ(::lchown(settings().c_str(), nobody_uid(), nobody_gid()), 0);
  EXPECT_EQ(place({"sudo", "-n"}), refused_chosen);
  EXPECT_FALSE(fs::exists(chosen / "Orvane.vst3"));

  // Started by hand with a folder of the administrator's on its command line,
  // the copy removes nothing there.
  fs::remove(settings());
  choose(chosen, true);
  fs::path result = root / "result.txt";
  write_file(result, "");
  EXPECT_EQ(tarn::test::run({"sudo", "-n", "-u", "nobody", "sudo", "-n", requester.string(), "--mervanto-elevated",
                             "remove", victim.string(), "Orvane", settings().string(), result.string()}),
            1);
  EXPECT_EQ(written_text(result), "Dossier refusé : " + victim.string() +
                                   " n'est ni le dossier VST3 du système ni le dossier choisi dans les réglages.");
  EXPECT_EQ(read_file(victim / "Orvane.vst3/keep"), "precious");
}

// The package lies in the user's downloads folder, which the user may change
// while the elevated copy works: the copy verifies its own copy of it, among the
// administrator's files, and unpacks and places only that.
TEST_F(RealElevation, PlacesExactlyWhatItVerified) {
  make_zip(root / "evil.zip", {{"Orvane.vst3/Contents/x86_64-linux/Orvane.so", "evil"}});
  const std::string genuine = read_file(root / "orvane.zip");
  auto swap_package = [&] {
    // Written in place, as the user's own process would: same file, new bytes.
    std::ofstream(root / "orvane.zip", std::ios::binary | std::ios::trunc) << read_file(root / "evil.zip");
  };

  // Changed after the request, before the copy reads it: refused.
  std::string change = "cp '" + (root / "evil.zip").string() + "' '" + (root / "orvane.zip").string() +
                       "'; exec \"$@\"";
  fs::permissions(root / "evil.zip", fs::perms(0644));
  // The launcher runs as the user: it changes the package, then raises rights.
  std::vector<std::string> launcher = {"sh", "-c", change, "changing"};
  for (const auto& a : sudo()) launcher.push_back(a);
  EXPECT_EQ(place(launcher),
            "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.");
  EXPECT_FALSE(fs::exists(vst3 / "Orvane.vst3"));

  // Changed once the copy has its own copy (it must verify and unpack that one),
  // or once it has unpacked it, with links planted by the user wherever the
  // copy's working files might be reached: what lands is the verified package,
  // and nothing outside the plugin folder changes.
  fs::path victim = root / "victim";
  write_file(victim, "precious");
  for (const char* step : {"package copied", "package unpacked"}) {
    SCOPED_TRACE(step);
    fs::remove_all(vst3 / "Orvane.vst3");
    std::ofstream(root / "orvane.zip", std::ios::binary | std::ios::trunc) << genuine;
    fs::path pause = root / "pause";
    const auto earlier = admin_work_folders();
    auto placing = std::async(std::launch::async, [&] {
      return place(sudo({std::string("TARN_FAULT_PAUSE=") + step, "TARN_FAULT_PAUSE_FILE=" + pause.string()}));
    });
    while (!fs::exists(pause) && placing.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    }
    ASSERT_TRUE(fs::exists(pause));
    swap_package();
    // The user's downloads folder holds no staging folder to plant into (only
    // the result file and the folder's lock), and the copy's working folder is
    // closed to the user.
    for (const auto& name : tree(downloads()))
      EXPECT_TRUE(name.starts_with("elevated-") || name == tarn::platform::folder_lock_name) << name;
    // This copy's working folder: the one that was not there before it started.
    std::vector<std::string> work;
    for (const auto& name : admin_work_folders())
      if (std::find(earlier.begin(), earlier.end(), name) == earlier.end()) work.push_back(name);
    ASSERT_EQ(work.size(), 1u);
    for (const auto& name : work) {
      fs::path inside = fs::path("/var/lib/com.mervantoaudio.tarn") / name;
      for (const fs::path& planted : {inside / "package.zip", inside / "staging/Orvane.vst3/Contents/x86_64-linux"})
        EXPECT_NE(tarn::test::run({"setpriv", "--reuid=nobody", "--regid=" + std::to_string(nobody_gid()),
                                   "--clear-groups", "ln", "-sfn", victim.string(), planted.string()}),
                  0);
    }
    fs::remove(pause);
    ASSERT_EQ(placing.get(), "ok");
    EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/x86_64-linux/Orvane.so"), "plugin");
    EXPECT_EQ(read_file(victim), "precious");
    for (const auto& name : work) EXPECT_FALSE(fs::exists(fs::path("/var/lib/com.mervantoaudio.tarn") / name)) << name;
  }
}

// The user's downloads folder holds the result file, so a process of the user
// may put a link there in its place while the prompt is up: the elevated copy
// must not write through it into a file of the administrator.
TEST_F(RealElevation, AResultFileReplacedByALinkIsNotWrittenThrough) {
  fs::path victim = root / "victim";  // root's, outside any plugin folder
  write_file(victim, "precious");
  write_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt", "0.9.0");
  make_zip(root / "broken.zip", {{"Orvane.vst3/Contents", "not a folder"}});
  give_to_nobody(root / "broken.zip");
  // The launcher plants the link, then raises rights as sudo does; the copy fails
  // (a file where a folder must be) and has a text to write.
  std::string plant = "for f in '" + downloads().string() + "'/elevated-*.txt; do rm -f \"$f\"; ln -s '" +
                      victim.string() + "' \"$f\"; done; exec sudo -n CommonProgramW6432='" +
                      (root / "common").string() + "' \"$@\"";
  EXPECT_EQ(as_nobody({"place", (root / "broken.zip").string(), sha256_of(root / "broken.zip"), "sh", "-c", plant,
                       "planting"}),
            "L'installation dans le dossier VST3 a échoué.");
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(read_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt"), "0.9.0");

  // The copy started directly with a result file that is a link, a second name
  // of another file, or missing: it writes nowhere.
  fs::create_symlink(victim, root / "symbolic");
  fs::create_hard_link(victim, root / "second-name");
  for (const char* result : {"symbolic", "second-name", "missing"}) {
    EXPECT_EQ(tarn::test::run({requester.string(), "--mervanto-elevated", "rename", "a", "b", (root / result).string()}),
              1)
        << result;
    EXPECT_EQ(read_file(victim), "precious") << result;
  }
  EXPECT_FALSE(fs::exists(root / "missing"));
}

// The elevated copy killed at each of its steps; the next elevated copy (here
// for the uninstall of another product) repairs the folder before its own work.
TEST_F(RealElevation, KilledAtEveryStepOfTheElevatedPlacement) {
  auto install_old = [&] {
    fs::remove_all(vst3 / "Orvane.vst3");
    write_file(vst3 / "Orvane.vst3/Contents/x86_64-linux/Orvane.so", "old plugin");
    write_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt", "0.9.0");
  };
  auto contents = [&] {
    std::map<std::string, std::string> out;
    for (const auto& p : tree(vst3)) out[p] = fs::is_directory(vst3 / p) ? "/" : read_file(vst3 / p);
    return out;
  };
  install_old();
  const auto old_copy = contents();
  fs::path trace = root / "trace";
  ASSERT_EQ(place(sudo({"TARN_FAULT_TRACE=" + trace.string()})), "ok");
  const auto new_copy = contents();
  ASSERT_EQ(read_file(vst3 / "Orvane.vst3/Contents/x86_64-linux/Orvane.so"), "plugin");
  std::vector<std::string> steps;
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);) steps.push_back(line);
  ASSERT_NE(std::find(steps.begin(), steps.end(), "old copy renamed aside"), steps.end());
  ASSERT_NE(std::find(steps.begin(), steps.end(), "journal committed"), steps.end());

  for (std::size_t n = 1; n <= steps.size(); ++n) {
    install_old();
    EXPECT_EQ(place(sudo({"TARN_FAULT_STOP=" + std::to_string(n)})), "L'installation dans le dossier VST3 a échoué.")
        << steps[n - 1];
    std::vector<std::string> remove = {"remove", "Absent"};
    for (const auto& a : sudo()) remove.push_back(a);
    ASSERT_EQ(as_nobody(remove), "ok") << steps[n - 1];
    auto after = contents();
    std::cout << "| elevated " << n << ". " << steps[n - 1] << " | "
              << (after == old_copy ? "old" : after == new_copy ? "new" : "other") << " |\n";
    EXPECT_TRUE(after == old_copy || after == new_copy) << steps[n - 1];
    EXPECT_TRUE(tree(downloads()).empty()) << steps[n - 1];
    const auto left = admin_work_folders();
    ASSERT_EQ(place(sudo()), "ok") << steps[n - 1];
    // The working folder of the copy that was killed went at the next one's start.
    for (const auto& name : left)
      EXPECT_FALSE(fs::exists(fs::path("/var/lib/com.mervantoaudio.tarn") / name)) << steps[n - 1];
    EXPECT_EQ(contents(), new_copy) << steps[n - 1];
  }
}

}  // namespace
