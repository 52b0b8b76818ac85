#include "install/digest.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {
using namespace tarn::install;
using namespace tarn::test;

// sha256("abc"), FIPS 180-4 example.
constexpr const char* abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Digest, FileDigestMatchesSha256sum) {
  TempDir dir;
  write_file(dir / "abc", "abc");
  EXPECT_EQ(file_sha256(dir / "abc").value(), abc);
  // Larger than one 64 KiB block, not a multiple of it: compare with the system tool.
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  write_file(dir / "big", big);
  auto out = tarn::test::run_tool({"sha256sum", tarn::test::tool_path(dir / "big")});
  ASSERT_TRUE(out);
  EXPECT_EQ(file_sha256(dir / "big").value(), out->standard_output.substr(0, 64));
}

TEST(Digest, ExpectedTextVariants) {
  TempDir dir;
  write_file(dir / "abc", "abc");
  std::string upper = abc;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string expected;
    bool matches;
  };
  const Case cases[] = {
      {abc, true},
      {upper, true},
      {std::string(abc) + "\n", true},
      {"  " + std::string(abc) + " \r\n", true},
      {std::string(abc).substr(0, 63), false},
      {std::string(abc) + "0", false},
      {"", false},
      {std::string(abc).replace(10, 1, "g"), false},
  };
  for (const auto& c : cases) {
    auto verified = verify_digest(dir / "abc", c.expected);
    EXPECT_EQ(verified.has_value(), c.matches) << '"' << c.expected << '"';
    if (!c.matches) {
      EXPECT_EQ(verified.error().fr, "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.");
    }
  }
}

TEST(Digest, MissingFileIsTheSystemText) {
  TempDir dir;
  auto verified = verify_digest(dir / "absent", abc);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().fr, std::make_error_code(std::errc::no_such_file_or_directory).message());
}

}  // namespace
