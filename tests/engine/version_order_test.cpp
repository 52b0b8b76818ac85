#include "install/version_order.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* a;
  const char* b;
  int expected;  // sign of compare_versions(a, b)
};

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(VersionOrder, Table) {
  const Case cases[] = {
      {"1.0.0", "1.0.0", 0},
      {"1.10.0", "1.9.0", 1},            // numbers, not text
      {"1.10", "1.9", -1},               // two numbers only: byte-wise, so 1.10 is lower
      {"2.0.0", "10.0.0", -1},
      {" 1.2.3\n", "1.2.3", 0},          // trimmed before reading
      {"+1.2.3", "1.2.3", 0},            // leading plus on a number
      {"1.2.3-beta", "1.2.3", -1},       // a pre-release orders before its release
      {"1.2.3", "1.2.3-rc1", 1},
      {"1.2.3-beta", "1.2.3-beta1", -1},  // no digits before digits
      {"1.2.3-beta2", "1.2.3-beta10", -1},
      {"1.2.3-2", "1.2.3-10", -1},
      {"1.2.3-alpha", "1.2.3-beta", -1},
      {"1.2.3-beta.1", "1.2.3-beta", 1},  // more identifiers, all equal so far
      {"1.2.3-1a", "1.2.3-1b", -1},       // digits then letters: byte-wise
      {"1.2.3-", "1.2.3", 1},             // empty pre-release: unreadable, byte-wise, longer last
      {"1.2.3-be_ta", "1.2.3-beta", -1},  // '_' not allowed: byte-wise ('_' < 'a')
      {"1.2", "1.2.0", -1},
      {"18446744073709551615.0.0", "1.0.0", 1},
      {"18446744073709551616.0.0", "2.0.0", -1},  // does not fit 64 bits: byte-wise
      {"abc", "abd", -1},
      {"", "1.0.0", -1},
      {"1.0.0", "1.0.0.0", -1},          // four numbers: byte-wise, shorter first
      {"1.2.3-rc.2", "1.2.3-rc.10", -1},
      {"01.2.3", "1.2.3", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(tarn::install::compare_versions(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(tarn::install::compare_versions(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

}  // namespace
