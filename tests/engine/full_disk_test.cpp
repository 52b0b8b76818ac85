// A plugin folder on another, small volume (a tmpfs in a private mount namespace):
// the bundle cannot be renamed there and is copied; when the volume fills up the
// copy fails and the old plugin is restored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support.hpp"

namespace {
using namespace tarn::test;

class SmallVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small volume in a private namespace";
    if (run({"sh", "-c", "command -v unshare >/dev/null"}) != 0) GTEST_SKIP() << "needs unshare";
    // 2 MiB of incompressible plugin code.
    std::string code(2 << 20, '\0');
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<char>(1 + ((i * 2654435761u) >> 13) % 255);
    make_zip(dir / "orvane.zip", {{"Orvane.vst3/Contents/x86_64-linux/Orvane.so", code},
                                  {"Orvane.vst3/Contents/Resources/moduleinfo.json", "{}"}});
  }

  // Mounts a tmpfs of `size` on the plugin folder, installs an old Orvane there,
  // places the archive, and prints what the folder holds afterwards.
  std::string place_on_volume(const std::string& size) {
    const char* script = R"sh(
set -e
vst3="$1"; size="$2"; shift 2
mkdir -p "$vst3"
mount -t tmpfs -o "size=$size" tmpfs "$vst3"
mkdir -p "$vst3/Orvane.vst3/Contents"
printf old > "$vst3/Orvane.vst3/Contents/mervanto-tarn-version.txt"
set +e
outcome=$("$@")
echo "outcome=$outcome"
echo "marker=$(cat "$vst3/Orvane.vst3/Contents/mervanto-tarn-version.txt")"
echo "entries=$(ls -A "$vst3" | tr '\n' ' ')"
)sh";
    auto out = tarn::platform::run_capture(
        {"unshare", "-m", "sh", "-c", script, "sh", (dir / "home/.vst3").string(), size, "env",
         "XDG_DATA_HOME=" + (dir / "data").string(), "APPDATA=" + (dir / "appdata").string(),
         "CommonProgramW6432=" + (dir / "common").string(), "HOME=" + (dir / "home").string(), TARN_ELEVATION_REQUESTER, "place",
         (dir / "orvane.zip").string(), sha256_of(dir / "orvane.zip"), "false"});
    return out ? out->standard_output : "";
  }

  TempDir dir;
  // Runs tarn-invoke install_release of `release` (served on loopback) with the
  // downloads folder on a tmpfs of `size`; its output, then what the folder holds.
  std::string install_with_small_downloads(const std::string& size, const std::string& release) {
    LoopbackServer server;
    server.server.Get("/release.zip", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(release, "application/zip");
    });
    server.start();
    const char* script = R"sh(
data="$1"; size="$2"; shift 2
mkdir -p "$data"
mount -t tmpfs -o size="$size" tmpfs "$data"
"$@"
echo "left=$(ls "$data/com.mervantoaudio.tarn/downloads")"
)sh";
    write_file(dir / "release.zip", release);
    nlohmann::json args = {{"args", {{"product_id", "orvane"}, {"name", "Orvane"}, {"url", server.url("/release.zip")},
                                     {"sha256", sha256_of(dir / "release.zip")}, {"size_bytes", release.size()}}}};
    auto out = tarn::platform::run_capture({"unshare", "-m", "sh", "-c", script, "sh", (dir / "data").string(), size,
                                            "env", "XDG_DATA_HOME=" + (dir / "data").string(),
                                            "APPDATA=" + (dir / "appdata").string(),
                                            "CommonProgramW6432=" + (dir / "common").string(),
                                            "HOME=" + (dir / "home").string(), TARN_INVOKE,
                                            "install_release", args.dump()});
    return out ? out->standard_output : "";
  }
};

// The downloads folder on a small volume: the download stops with the system's
// words in a sentence of ours, and what arrived stays for the next attempt.
TEST_F(SmallVolume, FullDownloadsFolder) {
  auto out = install_with_small_downloads("1m", read_file(dir / "orvane.zip"));
  EXPECT_NE(out.find(R"({"error":"Impossible d'enregistrer le fichier téléchargé ()" +
                     std::make_error_code(std::errc::no_space_on_device).message() + R"().",)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("left=orvane.zip\n"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir / "home/.vst3/Orvane.vst3"));
}

// 64 MiB of zeros in an archive of a few kilobytes, against a 16 MiB volume: the
// declared sizes are compared with the free space before anything is unpacked.
TEST_F(SmallVolume, ArchiveThatWouldFillTheStagingVolume) {
  write_file(dir / "home/.vst3/Orvane.vst3/Contents/mervanto-tarn-version.txt", "1.0.0");
  ASSERT_EQ(run({"python3", "-c",
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    z.writestr('Orvane.vst3/Contents/Resources/zeros.bin', bytes(64 << 20))\n",
                 (dir / "bomb.zip").string()}),
            0);
  ASSERT_LT(fs::file_size(dir / "bomb.zip"), 1u << 20);
  auto out = install_with_small_downloads("16m", read_file(dir / "bomb.zip"));
  EXPECT_NE(out.find(R"({"error":"Pas assez d'espace libre pour décompresser le paquet : 64 Mo nécessaires, )"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("left=\n"), std::string::npos) << out;
  EXPECT_EQ(tree(dir / "home/.vst3"), (std::vector<std::string>{"Orvane.vst3", "Orvane.vst3/Contents",
                                                                  "Orvane.vst3/Contents/mervanto-tarn-version.txt"}));
}


TEST_F(SmallVolume, CopiedWhenItFits) {
  EXPECT_EQ(place_on_volume("8m"), "outcome=ok\nmarker=1.0.0\nentries=Orvane.vst3 \n");
  EXPECT_TRUE(tree(dir / "data/com.mervantoaudio.tarn/downloads").empty());
}

TEST_F(SmallVolume, FullVolumeRestoresTheOldPlugin) {
  EXPECT_EQ(place_on_volume("1m"), "outcome=Impossible de placer Orvane.vst3 dans le dossier des plugins (" +
                                       std::make_error_code(std::errc::no_space_on_device).message() +
                                       ").\nmarker=old\nentries=Orvane.vst3 \n");
  EXPECT_TRUE(tree(dir / "data/com.mervantoaudio.tarn/downloads").empty());
}

}  // namespace
