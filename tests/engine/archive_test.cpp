#include "install/archive.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "install/placement.hpp"
#include "install/release_install.hpp"
#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

// Each case unpacks into <dir>/down/staging; nothing may appear anywhere else in <dir>.
class Unpacking : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path staging = dir / "down/staging";

  // Makes one archive per entry list (in one python run), then unpacks each in turn.
  std::vector<fs::path> archives(const std::vector<std::vector<ZipEntry>>& lists) {
    std::vector<ZipSpec> specs;
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      paths.push_back(dir / "zips" / (std::to_string(i) + ".zip"));
      specs.push_back({paths.back(), lists[i]});
    }
    fs::create_directories(dir / "zips");
    make_zips(specs);
    return paths;
  }
  std::expected<void, tarn::text::Text> unpack(const fs::path& archive) {
    fs::remove_all(dir / "down");
    return unpack_zip(archive, staging);
  }
  std::expected<void, tarn::text::Text> unpack(const std::vector<ZipEntry>& entries) { return unpack(archives({entries})[0]); }
  // Everything in the test folder outside the staging folder and the archive.
  std::vector<std::string> outside() {
    std::vector<std::string> out;
    for (const auto& p : tree(dir.path()))
      if (!p.starts_with("zips") && p != "p.zip" && p != "down" && !p.starts_with("down/staging")) out.push_back(p);
    return out;
  }
};

TEST_F(Unpacking, RefusedPaths) {
  struct Case {
    std::string bad;       // the refused entry, after a good one
    std::string expected;  // the failure text
  };
  const Case cases[] = {
      {"../evil.dll", "Chemin refusé dans le paquet : ../evil.dll"},
      {"Orvane.vst3/../../evil.dll", "Chemin refusé dans le paquet : Orvane.vst3/../../evil.dll"},
      {"..\\evil.dll", "Chemin refusé dans le paquet : ..\\evil.dll"},
      {"/evil.dll", "Chemin refusé dans le paquet : /evil.dll"},
      {"\\evil.dll", "Chemin refusé dans le paquet : \\evil.dll"},
      {"C:/evil.dll", "Chemin refusé dans le paquet : C:/evil.dll"},
      {"c:evil.dll", "Chemin refusé dans le paquet : c:evil.dll"},
      {"\\\\server\\share\\evil.dll", "Chemin refusé dans le paquet : \\\\server\\share\\evil.dll"},
      {".", "Chemin refusé dans le paquet : ."},
      {"./", "Chemin refusé dans le paquet : ./"},
      {"././", "Chemin refusé dans le paquet : ././"},
      {"Orvane.vst3/D:evil.dll", "Chemin refusé dans le paquet : Orvane.vst3/D:evil.dll"},
      {"Orvane.vst3/Contents/a.txt:evil", "Chemin refusé dans le paquet : Orvane.vst3/Contents/a.txt:evil"},
      {"Orvane.vst3/CON", "Chemin refusé dans le paquet : Orvane.vst3/CON"},
      {"Orvane.vst3/Contents/nul.txt", "Chemin refusé dans le paquet : Orvane.vst3/Contents/nul.txt"},
      {"Orvane.vst3/COM1/x", "Chemin refusé dans le paquet : Orvane.vst3/COM1/x"},
      {"Orvane.vst3/Contents/a.txt.", "Chemin refusé dans le paquet : Orvane.vst3/Contents/a.txt."},
      {"Orvane.vst3/Contents /a.txt", "Chemin refusé dans le paquet : Orvane.vst3/Contents /a.txt"},
      {"Orvane.vst3/a\x01" "b", "Chemin refusé dans le paquet : Orvane.vst3/a\x01" "b"},
      {"orvane.vst3/contents/A.TXT", "Chemin refusé dans le paquet : orvane.vst3/contents/A.TXT"},
      {"Orvane.vst3/contents/b.txt", "Chemin refusé dans le paquet : Orvane.vst3/contents/b.txt"},
  };
  std::vector<std::vector<ZipEntry>> lists;
  for (const auto& c : cases) lists.push_back({{"Orvane.vst3/Contents/a.txt", "a"}, {c.bad, "evil"}});
  auto zips = archives(lists);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto r = unpack(zips[i]);
    ASSERT_FALSE(r) << c.bad;
    EXPECT_EQ(r.error().fr, c.expected);
    EXPECT_EQ(outside(), std::vector<std::string>{}) << c.bad;
    EXPECT_EQ(tree(staging), std::vector<std::string>{}) << c.bad;  // every name is checked before any is written
  }
}

TEST_F(Unpacking, SymbolicLinks) {
  struct Case {
    std::string target;
    std::string expected;
  };
  const Case cases[] = {
      {"../../../x", "Chemin refusé dans le paquet : Orvane.vst3/Contents/link -> ../../../x"},
      {"/etc/passwd", "Chemin refusé dans le paquet : Orvane.vst3/Contents/link -> /etc/passwd"},
      {"..\\..\\..\\x", "Chemin refusé dans le paquet : Orvane.vst3/Contents/link -> ..\\..\\..\\x"},
      {"C:/x", "Chemin refusé dans le paquet : Orvane.vst3/Contents/link -> C:/x"},
      {"../../x", "Liens symboliques non pris en charge sur ce système."},
      {"Resources", "Liens symboliques non pris en charge sur ce système."},
      {"./a/../b", "Liens symboliques non pris en charge sur ce système."},
  };
  std::vector<std::vector<ZipEntry>> lists;
  for (const auto& c : cases) lists.push_back({{"Orvane.vst3/Contents/a.txt", "a"}, {"Orvane.vst3/Contents/link", c.target, true}});
  auto zips = archives(lists);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto r = unpack(zips[i]);
    ASSERT_FALSE(r) << c.target;
    EXPECT_EQ(r.error().fr, c.expected);
    EXPECT_EQ(outside(), std::vector<std::string>{}) << c.target;
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging / "Orvane.vst3/Contents/link"))) << c.target;
  }
}

TEST_F(Unpacking, AcceptedNamesAndSkippedFolders) {
  ASSERT_TRUE(unpack({
      {"./Orvane.vst3/", ""},
      {"Orvane.vst3\\Contents\\win.txt", "w"},
      {"Orvane.vst3//Contents/./x86_64-linux/Orvane.so", "so"},
      {"__MACOSX/Orvane.vst3/._Info.plist", "junk"},
      {"__MACOSX/", ""},
  }));
  EXPECT_EQ(tree(staging), (std::vector<std::string>{"Orvane.vst3", "Orvane.vst3/Contents", "Orvane.vst3/Contents/win.txt",
                                                     "Orvane.vst3/Contents/x86_64-linux",
                                                     "Orvane.vst3/Contents/x86_64-linux/Orvane.so"}));
  EXPECT_EQ(read_file(staging / "Orvane.vst3/Contents/x86_64-linux/Orvane.so"), "so");
}

TEST_F(Unpacking, UnreadableArchives) {
  write_file(dir / "junk.zip", "this is not a zip archive at all");
  auto r = unpack_zip(dir / "junk.zip", staging);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().fr.starts_with("Archive illisible : ")) << r.error();

  auto missing = unpack_zip(dir / "absent.zip", staging);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().fr.starts_with("Archive illisible")) << missing.error();

  // An encrypted entry, made by the zip tool.
  write_file(dir / "src/Orvane.vst3/Contents/a.txt", "secret");
  ASSERT_EQ(run_fixture_tool({"sh", "-c", "cd \"$0\" && zip -q -r -P pw ../enc.zip Orvane.vst3", tool_path(dir / "src")}), 0);
  auto enc = unpack_zip(dir / "enc.zip", staging);
  ASSERT_FALSE(enc);
  EXPECT_TRUE(enc.error().fr.starts_with("Archive illisible : ")) << enc.error();
  EXPECT_FALSE(fs::exists(staging / "Orvane.vst3/Contents/a.txt"));
}

// Damaged data in each accepted method: a French sentence naming the entry, with
// the reader's own words in it.
TEST_F(Unpacking, DamagedEntriesNameTheEntry) {
  const char* script = R"(
import sys, zipfile
data = b''.join(b'%d bytes of plugin code\n' % (i * 7919 % 10007) for i in range(20000))
for n, method in enumerate([zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA]):
    with zipfile.ZipFile('%s/%d.zip' % (sys.argv[1], n), 'w', method) as z:
        z.writestr('Orvane.vst3/Contents/big.bin', data)
)";
  fs::create_directories(dir / "zips");
  ASSERT_EQ(run_fixture_tool({"python3", "-c", script, tool_path(dir / "zips")}), 0);
  for (const char* name : {"0.zip", "1.zip", "2.zip"}) {
    // Bytes flipped in the middle of the compressed data: the decoder or the checksum fails.
    std::string bytes = read_file(dir / "zips" / name);
    auto at = bytes.find("big.bin") + 400;
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(bytes[at + i] ^ 0x5a);
    write_file(dir / "zips" / name, bytes);
    auto r = unpack(dir / "zips" / name);
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().fr.starts_with("Archive illisible : Orvane.vst3/Contents/big.bin (")) << r.error();
    EXPECT_TRUE(r.error().fr.ends_with(")")) << r.error();
    EXPECT_EQ(outside(), std::vector<std::string>{}) << name;
  }
}

// Where the system refuses to write an entry, its words come inside a sentence
// that names the entry.
TEST_F(Unpacking, WriteFailuresNameTheEntry) {
  auto zips = archives({{{"Orvane.vst3/Contents/a.txt", "a"}}});
  fs::remove_all(dir / "down");
  // A file where the staging folder's bundle folder must go.
  write_file(staging / "Orvane.vst3", "in the way");
  auto r = unpack_zip(zips[0], staging);
  ASSERT_FALSE(r);
  const std::string start = "Impossible d'extraire Orvane.vst3/Contents/a.txt du paquet (";
  EXPECT_TRUE(r.error().fr.starts_with(start) && r.error().fr.ends_with(").") && r.error().fr.size() > start.size() + 2) << r.error();
}

TEST_F(Unpacking, WhichFoldersAreBundles) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    std::vector<std::string> bundles;  // file names, in order; empty: no plugin
  };
  const Case cases[] = {
      {"vst3 with __MACOSX", {{"Orvane.vst3/Contents/a", "a"}, {"__MACOSX/Orvane.vst3/._a", "j"}}, {"Orvane.vst3"}},
      {"wrapped in a folder", {{"Package/Orvane.vst3/Contents/a", "a"}}, {}},
      {"upper-case extension", {{"Orvane.VST3/Contents/a", "a"}}, {}},
      {"a file named .vst3", {{"Orvane.vst3", "not a folder"}}, {}},
      {"sorted by name", {{"c.vst3/x", "1"}, {"B.vst3/x", "1"}, {"a.vst3/x", "1"}}, {"B.vst3", "a.vst3", "c.vst3"}},
  };
  std::vector<std::vector<ZipEntry>> lists;
  for (const auto& c : cases) lists.push_back(c.entries);
  lists.push_back({{"Orvane.component/Contents/a", "a"}});
  auto zips = archives(lists);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    ASSERT_TRUE(unpack(zips[i])) << c.name;
    auto found = find_bundles(staging);
    if (c.bundles.empty()) {
      ASSERT_FALSE(found) << c.name;
      EXPECT_EQ(found.error().fr, "Le paquet ne contient aucun plugin (.vst3 ou .component).");
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    std::vector<std::string> names;
    for (const auto& b : *found) names.push_back(display_text(b.path.filename()));
    EXPECT_EQ(names, c.bundles) << c.name;
  }
  // A .component is a bundle, but with no AU folder nothing is placed.
  ASSERT_TRUE(unpack(zips.back()));
  ASSERT_TRUE(find_bundles(staging));
  auto placed = place_bundles(staging, PluginRoot{dir / "vst3"}, "1.0.0");
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().fr, "Le paquet ne contient aucun plugin (.vst3 ou .component).");
  EXPECT_FALSE(fs::exists(dir / "vst3/Orvane.component"));
}

// Rewrites the uncompressed size that the local and the central header announce
// for `entry`, as a forged archive would.
void forge_declared_size(const fs::path& archive, const std::string& entry, std::uint32_t size) {
  std::string bytes = read_file(archive);
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8); };
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  struct Header {
    const char* signature;
    std::size_t name_length, name, size;
  };
  for (const Header h : {Header{"PK\x03\x04", 26, 30, 22}, Header{"PK\x01\x02", 28, 46, 24}})
    for (auto at = bytes.find(h.signature); at != std::string::npos; at = bytes.find(h.signature, at + 4))
      if (bytes.compare(at + h.name, u16(at + h.name_length), entry) == 0) put32(at + h.size);
  write_file(archive, bytes);
}

// Replaces every `from` in the archive's bytes (names are not covered by a checksum).
void patch_bytes(const fs::path& archive, const std::string& from, const std::string& to) {
  std::string bytes = read_file(archive);
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) bytes.replace(at, from.size(), to);
  write_file(archive, bytes);
}

// The whole archive step over an installed copy: each hostile package is refused,
// the installed copy stays byte for byte, and the downloads folder ends empty.
TEST(HostileArchives, LeaveTheInstalledCopy) {
  TempDir dir;
  fs::path downloads = dir / "downloads", vst3 = dir / "VST3";
  write_file(vst3 / "Orvane.vst3/Contents/x86_64-linux/Orvane.so", "old code");
  write_file(vst3 / "Orvane.vst3/Contents/mervanto-tarn-version.txt", "1.0.0");
  const auto installed = tree(vst3);
  const std::string good = "Orvane.vst3/Contents/x86_64-linux/Orvane.so";
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
    std::function<void(const fs::path&)> forge;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"drive-relative", {{good, "new"}, {"Orvane.vst3/D:x", "x"}}, {}, "Chemin refusé dans le paquet : Orvane.vst3/D:x"},
      {"stream", {{good + ":evil", "x"}}, {}, "Chemin refusé dans le paquet : " + good + ":evil"},
      {"device", {{good, "new"}, {"Orvane.vst3/Contents/aux.so", "x"}}, {}, "Chemin refusé dans le paquet : Orvane.vst3/Contents/aux.so"},
      {"case clash", {{good, "new"}, {"Orvane.vst3/Contents/X86_64-linux/Orvane.so", "x"}}, {},
       "Chemin refusé dans le paquet : Orvane.vst3/Contents/X86_64-linux/Orvane.so"},
      {"larger than announced",
       {{good, "new"}, {"Orvane.vst3/Contents/Resources/big.bin", "filled in below"}},
       [&](const fs::path& a) { forge_declared_size(a, "Orvane.vst3/Contents/Resources/big.bin", 100); },
       "Le paquet est abîmé : Orvane.vst3/Contents/Resources/big.bin dépasse la taille annoncée."},
      {"name not UTF-8", {{good, "new"}, {"Orvane.vst3/QQ/CON", "x"}},
       [](const fs::path& a) { patch_bytes(a, "QQ", "\xff\xfe"); },
       "Chemin refusé dans le paquet : Orvane.vst3/\xEF\xBF\xBD\xEF\xBF\xBD/CON"},
      // Names the journal or the other system could not hold: refused before the
      // journal or anything else is written.
      {"bundle name not UTF-8", {{"OrvQQ.vst3/Contents/a.txt", "x"}},
       [](const fs::path& a) { patch_bytes(a, "QQ", "\xff\xfe"); },
       "Chemin refusé dans le paquet : Orv\xEF\xBF\xBD\xEF\xBF\xBD.vst3/Contents/a.txt"},
      {"a character Windows refuses", {{good, "new"}, {"Orvane.vst3/Contents/what?.txt", "x"}}, {},
       "Chemin refusé dans le paquet : Orvane.vst3/Contents/what?.txt"},
      {"a name too long", {{good, "new"}, {"Orvane.vst3/Contents/" + std::string(256, 'n'), "x"}}, {},
       "Chemin refusé dans le paquet : Orvane.vst3/Contents/" + std::string(256, 'n')},
      {"a bundle name too long for its hidden copies", {{std::string(200, 'B') + ".vst3/a.txt", "x"}}, {},
       "Chemin refusé dans le paquet : " + std::string(200, 'B') + ".vst3/a.txt"},
      {"a file where a folder is", {{good, "new"}, {good + "/inner", "x"}}, {},
       "Chemin refusé dans le paquet : " + good + "/inner"},
  };
  std::vector<ZipSpec> specs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto entries = cases[i].entries;
    for (auto& e : entries)
      if (e.data == "filled in below") e.data = std::string(1 << 20, 'z');  // 1 MiB announced as 100 bytes
    specs.push_back({dir / (std::to_string(i) + ".zip"), entries});
  }
  make_zips(specs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    fs::path archive = specs[i].first;
    if (c.forge) c.forge(archive);
    auto r = place_archive(archive, sha256_of(archive), downloads, PluginRoot{vst3}, "2.0.0", EngineSetup{});
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().fr, c.error) << c.label;
    EXPECT_EQ(tree(vst3), installed) << c.label;
    EXPECT_EQ(read_file(vst3 / good), "old code") << c.label;
    EXPECT_EQ(tree(downloads), std::vector<std::string>{}) << c.label;
  }
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// Every file below `root` with its content.
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& p : tree(root))
    if (!fs::is_directory(root / p)) out[p] = read_file(root / p);
  return out;
}

// Packages as real archivers make them, in each method they offer: the accepted
// methods place the bundle byte for byte; any other is refused by name before
// anything is written.
TEST(ArchiverMethods, PlaceByteForByteOrAreRefusedByName) {
  TempDir dir;
  std::string code;
  for (int i = 0; i < 60000; ++i) code += std::to_string(i * 7919 % 10007) + (i % 13 ? " " : "\n");
  write_file(dir / "src/Orvane.vst3/Contents/x86_64-linux/Orvane.so", code);
  write_file(dir / "src/Orvane.vst3/Contents/Resources/moduleinfo.json", R"({"Name":"Orvane"})");
  write_file(dir / "src/Orvane.vst3/Contents/Resources/empty.txt", "");
  write_file(dir / "one/Orvane.vst3/Contents/x86_64-linux/Orvane.so", code);
  const auto source = contents(dir / "src");

  // Each command runs in the folder holding the bundle, "$1" being the archive to make.
  const char* python = R"(
import os, sys, zipfile
method = getattr(zipfile, sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w', method) as z:
    for folder, _, files in os.walk('Orvane.vst3'):
        z.write(folder)
        for f in files: z.write(os.path.join(folder, f))
)";
  const char* zstd = R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.write('Orvane.vst3/Contents/x86_64-linux/Orvane.so')
b = bytearray(open(sys.argv[1], 'rb').read())
for signature, at in ((b'PK\x03\x04', 8), (b'PK\x01\x02', 10)):
    i = b.find(signature)
    b[i + at:i + at + 2] = struct.pack('<H', 93)  # as an archiver that compressed it with zstd marks it
open(sys.argv[1], 'wb').write(b)
)";
  struct Case {
    std::string label;
    std::vector<std::string> command;
    std::string refusal;  // empty: placed
  };
  const std::string so = "Orvane.vst3/Contents/x86_64-linux/Orvane.so";
  auto refused = [&](const char* method) {
    return "Méthode de compression non prise en charge dans le paquet : " + std::string(method) + " (" + so + ")";
  };
  const std::vector<Case> cases = {
      {"Info-ZIP stored", {"zip", "-q", "-r", "-0", "$1", "Orvane.vst3"}, ""},
      {"Info-ZIP deflate", {"zip", "-q", "-r", "$1", "Orvane.vst3"}, ""},
      {"Info-ZIP bzip2", {"zip", "-q", "-r", "-Z", "bzip2", "$1", "Orvane.vst3"}, ""},
      {"7-Zip copy", {"7z", "a", "-tzip", "-mm=Copy", "$1", "Orvane.vst3"}, ""},
      {"7-Zip deflate", {"7z", "a", "-tzip", "-mm=Deflate", "$1", "Orvane.vst3"}, ""},
      {"7-Zip bzip2", {"7z", "a", "-tzip", "-mm=BZip2", "$1", "Orvane.vst3"}, ""},
      {"7-Zip LZMA", {"7z", "a", "-tzip", "-mm=LZMA", "$1", "Orvane.vst3"}, ""},
      {"7-Zip xz", {"7z", "a", "-tzip", "-mm=xz", "$1", "Orvane.vst3"}, ""},
      {"bsdtar stored", {"bsdtar", "-c", "--format", "zip", "--options", "zip:compression=store", "-f", "$1", "Orvane.vst3"}, ""},
      {"bsdtar deflate", {"bsdtar", "-c", "--format", "zip", "-f", "$1", "Orvane.vst3"}, ""},
      {"Python stored", {"python3", "-c", python, "$1", "ZIP_STORED"}, ""},
      {"Python deflate", {"python3", "-c", python, "$1", "ZIP_DEFLATED"}, ""},
      {"Python bzip2", {"python3", "-c", python, "$1", "ZIP_BZIP2"}, ""},
      {"Python LZMA", {"python3", "-c", python, "$1", "ZIP_LZMA"}, ""},
      {"7-Zip Deflate64", {"7z", "a", "-tzip", "-mm=Deflate64", "$1", "Orvane.vst3"}, refused("Deflate64")},
      {"7-Zip PPMd", {"7z", "a", "-tzip", "-mm=PPMd", "$1", "Orvane.vst3"}, refused("PPMd")},
      {"zstd", {"python3", "-c", zstd, "$1"}, refused("zstd")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    fs::path archive = dir / "zips" / (std::to_string(i) + ".zip"), vst3 = dir / ("vst3-" + std::to_string(i));
    fs::create_directories(archive.parent_path());
    // The refused methods get a package of one file, so that the entry named is known.
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", tool_path(dir / (c.refusal.empty() ? "src" : "one"))};
    for (const auto& word : c.command) argv.push_back(word == "$1" ? tool_path(archive) : word);
    ASSERT_EQ(run_fixture_tool(argv), 0) << c.label;
    auto placed = place_archive(archive, sha256_of(archive), dir / "downloads", PluginRoot{vst3}, "3.1.0", EngineSetup{});
    if (!c.refusal.empty()) {
      ASSERT_FALSE(placed) << c.label;
      EXPECT_EQ(placed.error().fr, c.refusal) << c.label;
      EXPECT_FALSE(fs::exists(vst3)) << c.label;
    } else {
      ASSERT_TRUE(placed) << c.label << ": " << placed.error();
      auto found = contents(vst3);
      EXPECT_EQ(found["Orvane.vst3/Contents/mervanto-tarn-version.txt"], "3.1.0") << c.label;
      found.erase("Orvane.vst3/Contents/mervanto-tarn-version.txt");
      EXPECT_TRUE(found == source) << c.label;
    }
    EXPECT_EQ(tree(dir / "downloads"), std::vector<std::string>{}) << c.label;
  }
}

}  // namespace
