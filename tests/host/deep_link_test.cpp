#include <gtest/gtest.h>

#include "shell/deep_link.hpp"

namespace tarn::shell {
namespace {

struct LinkCase {
  std::vector<std::string> args;
  std::optional<std::string> link;
};

TEST(DeepLink, OnlyOneArgumentOfTheScheme) {
  const LinkCase cases[] = {
      {{"tarn", "mervantotarn://auth?code=abc"}, "mervantotarn://auth?code=abc"},
      {{"tarn", "mervantotarn://confirmed"}, "mervantotarn://confirmed"},
      {{"tarn", "MervantoTarn://reset#x"}, "MervantoTarn://reset#x"},
      {{"tarn", "mervantotarn:reset"}, "mervantotarn:reset"},
      {{"tarn"}, std::nullopt},
      {{"tarn", "mervantotarn://auth", "--extra"}, std::nullopt},
      {{"tarn", "--flag", "mervantotarn://auth"}, std::nullopt},
      {{"tarn", "https://mervanto.example/"}, std::nullopt},
      {{"tarn", "mervantotarnx://auth"}, std::nullopt},
      {{"tarn", "xmervantotarn://auth"}, std::nullopt},
      {{"tarn", "mervantotarn"}, std::nullopt},
      {{"tarn", "/home/user/mervantotarn://auth"}, std::nullopt},
      {{"tarn", "mervantotarn://auth code"}, std::nullopt},
      {{"tarn", "mervantotarn://auth\nx"}, std::nullopt},
      {{"tarn", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(deep_link_from(c.args), c.link);
  }
}

}  // namespace
}  // namespace tarn::shell
