// The folder lock as runs hold it side by side: shared holders that come and go
// in any order, an exclusive one that waits for them all, and the lock file
// gone once the last holder lets go.
#include "folder_lock.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {
using namespace tarn::test;
using tarn::platform::FolderLock;
using tarn::platform::LockKind;

std::optional<FolderLock> take(const fs::path& folder, LockKind kind) {
  auto taken = FolderLock::take(folder, false, kind);
  EXPECT_TRUE(taken) << (taken ? "" : taken.error());
  return taken ? std::move(*taken) : std::nullopt;
}

TEST(FolderLock, HoldersComeAndGoInAnyOrderAndTheLastTakesTheFileAway) {
  TempDir dir;
  const fs::path folder = dir / "downloads";
  fs::create_directories(folder);
  const fs::path file = folder / tarn::platform::folder_lock_name;

  auto a = take(folder, LockKind::shared);
  auto b = take(folder, LockKind::shared);
  ASSERT_TRUE(a && b);
  // One of two holders goes while the other stays: a third still comes in
  // (on Windows a file deleted on the first close takes no new holder).
  a.reset();
  auto c = take(folder, LockKind::shared);
  ASSERT_TRUE(c);
  EXPECT_FALSE(take(folder, LockKind::exclusive)) << "held shared";
  b.reset();
  EXPECT_TRUE(fs::exists(file)) << "one holder left";
  c.reset();
  EXPECT_FALSE(fs::exists(file));

  auto alone = take(folder, LockKind::exclusive);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(take(folder, LockKind::shared)) << "held exclusively";
  alone.reset();
  EXPECT_FALSE(fs::exists(file));
  auto again = take(folder, LockKind::exclusive);
  EXPECT_TRUE(again) << "taken again once let go";
}

}  // namespace
