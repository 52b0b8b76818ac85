#include <gtest/gtest.h>

#include "forwarded_start.hpp"

namespace tarn::platform {
namespace {

TEST(ForwardedStart, RoundTrip) {
  ForwardedStart start{"/home/léa/Musique", {"/usr/bin/mervanto-tarn", "mervantotarn://auth?code=a\"b\\c", ""}};
  auto line = encode_forwarded_start(start);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // one line, whatever the arguments hold
  auto back = decode_forwarded_start(line.substr(0, line.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cwd, start.cwd);
  EXPECT_EQ(back->args, start.args);
}

TEST(ForwardedStart, MalformedMessagesAreDropped) {
  for (const char* line : {"", "null", "[]", "{}", R"({"cwd": "/"})", R"({"args": []})", R"({"cwd": 1, "args": []})",
                           R"({"cwd": "/", "args": "mervantotarn://auth"})", R"({"cwd": "/", "args": [1]})",
                           R"({"cwd": "/", "args": [)"})
    EXPECT_EQ(decode_forwarded_start(line), std::nullopt) << line;
}

}  // namespace
}  // namespace tarn::platform
