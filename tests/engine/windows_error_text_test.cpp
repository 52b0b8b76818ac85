// The system's words for a failure, as the user reads them beside ours: UTF-8, in
// the system's language. The standard library alone writes them in the ANSI code
// page, so a French system's "Accès refusé." used to reach the page as "Acc�s
// refus�.". CTest runs this file once more with Wine in French.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "error_text.hpp"
#include "install/path_text.hpp"

namespace {

std::string text_for(DWORD code) {
  return tarn::platform::error_text(std::error_code(static_cast<int>(code), std::system_category()));
}

TEST(WindowsErrorText, IsUtf8WithTheSystemsCode) {
  for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION,
                     ERROR_DISK_FULL, ERROR_FILENAME_EXCED_RANGE}) {
    std::string text = text_for(code);
    EXPECT_EQ(tarn::install::lossy_utf8(text), text) << code;
    EXPECT_NE(text.find("(os error " + std::to_string(code) + ")"), std::string::npos) << text;
    EXPECT_GT(text.size(), std::string("(os error )").size() + 4) << "no words for " << code;
  }
}

TEST(WindowsErrorText, InTheSystemsLanguage) {
  const char* expected = std::getenv("TARN_EXPECT_FRENCH");
  if (expected == nullptr) GTEST_SKIP() << "runs in the French run only (engine_error_text_in_french)";
  ASSERT_EQ(PRIMARYLANGID(::GetUserDefaultUILanguage()), LANG_FRENCH) << "the run is not in French";
  EXPECT_EQ(text_for(ERROR_ACCESS_DENIED), "Accès refusé. (os error 5)");
}

}  // namespace
