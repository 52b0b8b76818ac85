#pragma once
// A program that records how it was started, for the app and installer tests:
// it writes its arguments, one a line, into "<its path>.started" and ends with the
// exit code it was made with. Linux: a shell script, written without execute
// permission as a download is; Windows: a copy of the stand-in program built with
// the tests.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tarn::test {

std::filesystem::path recording_program(const std::filesystem::path& file, int exit_code = 0);

// What the program at `file` was started with, once it was; nullopt when it was
// not within `patience` (looked at once at least).
std::optional<std::string> started_with(const std::filesystem::path& file,
                                        std::chrono::milliseconds patience = std::chrono::seconds(20));

}  // namespace tarn::test
