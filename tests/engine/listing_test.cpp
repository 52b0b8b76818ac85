// Walking folders: what a folder holds and of which kind, the whole tree below
// it, and deleting it, also where the folder's path is longer than 260
// characters (the C runtime's own listing, which std::filesystem uses in the
// Windows build, shows the current folder there instead).
#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "files.hpp"
#include "listing.hpp"
#include "support.hpp"

namespace {
using namespace tarn::test;
using tarn::install::display_text;
using tarn::install::path_of;
using tarn::platform::EntryKind;

std::vector<std::pair<std::string, EntryKind>> entries_of(const fs::path& folder, std::error_code& ec) {
  std::vector<std::pair<std::string, EntryKind>> out;
  for (const auto& e : tarn::platform::folder_entries(folder, ec))
    out.emplace_back(display_text(e.path.lexically_relative(folder)), e.kind);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FolderListing, ListsWalksAndRemovesAtAnyDepth) {
  for (std::size_t length : {0u, 300u}) {
    SCOPED_TRACE("path length at least " + std::to_string(length));
    TempDir dir;
    fs::path root = dir.path();
    while (display_text(root).size() < length) root /= path_of("dossier très profond");
    write_file(root / path_of("Orvané.vst3/Contents/x86_64-win/Orvané.vst3"), "plugin");
    write_file(root / "readme.txt", "r");
    std::error_code ec;
    EXPECT_EQ(entries_of(root, ec), (std::vector<std::pair<std::string, EntryKind>>{
                                        {"Orvané.vst3", EntryKind::folder}, {"readme.txt", EntryKind::file}}));
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(tree(root), (std::vector<std::string>{"Orvané.vst3", "Orvané.vst3/Contents", "Orvané.vst3/Contents/x86_64-win",
                                                    "Orvané.vst3/Contents/x86_64-win/Orvané.vst3", "readme.txt"}));
    tarn::platform::remove_tree(root / path_of("Orvané.vst3"), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(tree(root), std::vector<std::string>{"readme.txt"});
    tarn::platform::remove_tree(root, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(fs::exists(root));
  }
}

TEST(FolderListing, MissingFolderIsAnErrorAndNothingToRemove) {
  TempDir dir;
  std::error_code ec;
  EXPECT_TRUE(entries_of(dir / "absent", ec).empty());
  EXPECT_TRUE(ec);
  tarn::platform::remove_tree(dir / "absent", ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST(FolderListing, LinksAreNamedButNeverEntered) {
  TempDir dir;
  write_file(dir / "outside/keep.txt", "k");
  fs::create_directories(dir / "tree");
  std::error_code ec;
  fs::create_directory_symlink(dir / "outside", dir / "tree/link", ec);
  // The C++ library of the Windows build cannot make symbolic links.
  if (ec) GTEST_SKIP() << "no symbolic links through this C++ library: " << ec.message();
  EXPECT_EQ(entries_of(dir / "tree", ec), (std::vector<std::pair<std::string, EntryKind>>{{"link", EntryKind::link}}));
  EXPECT_EQ(tree(dir / "tree"), std::vector<std::string>{"link"});
  // A link at the top is not entered either: it holds nothing, and goes alone.
  EXPECT_TRUE(tarn::platform::tree_entries(dir / "tree/link").empty());
  EXPECT_EQ(tarn::platform::kind_of(dir / "tree/link"), EntryKind::link);
  tarn::platform::remove_tree(dir / "tree/link", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(tarn::platform::kind_of(dir / "tree/link"));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "k");
  fs::create_directory_symlink(dir / "outside", dir / "tree/link");
  tarn::platform::remove_tree(dir / "tree", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "k");
}

}  // namespace

// The form every file call hands the system. On Windows the "\\?\" form, which
// the system takes as it stands: so made absolute, with "\" only and no "." or
// "..", a share as "\\?\UNC\…"; a path already in the form is left alone.
// Elsewhere the path itself.
TEST(SystemPath, EachKindOfPathInTheLongForm) {
  using tarn::platform::system_path;
  if constexpr (std::is_same_v<fs::path::value_type, char>) {
    for (const char* p : {"/data/VST3/Orvané.vst3", "relative/x", "/a/../b"}) EXPECT_EQ(system_path(p).native(), p);
    return;
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(C:\Program Files\Common Files\VST3)", R"(\\?\C:\Program Files\Common Files\VST3)"},
      {"C:/Users/Zoé/VST3/Orvané.vst3", R"(\\?\C:\Users\Zoé\VST3\Orvané.vst3)"},
      {R"(C:\VST3\.\old\..\Orvane.vst3\)", R"(\\?\C:\VST3\Orvane.vst3)"},
      {R"(C:\)", R"(\\?\C:\)"},
      {R"(\\studio\plugins\VST3)", R"(\\?\UNC\studio\plugins\VST3)"},
      {"//studio/plugins/VST3", R"(\\?\UNC\studio\plugins\VST3)"},
      {R"(\\?\C:\already\there)", R"(\\?\C:\already\there)"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(display_text(system_path(path_of(given))), expected) << given;
  // A relative path is taken from the current folder first.
  const auto here = display_text(fs::current_path());
  EXPECT_EQ(display_text(system_path("Orvane.vst3")), R"(\\?\)" + here + R"(\Orvane.vst3)");
}
