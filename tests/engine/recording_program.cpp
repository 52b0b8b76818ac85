#include "recording_program.hpp"

#include <thread>

#include "test_support.hpp"

namespace tarn::test {

std::optional<std::string> started_with(const fs::path& file, std::chrono::milliseconds patience) {
  fs::path record = file;
  record += ".started";
  for (auto until = std::chrono::steady_clock::now() + patience;;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (fs::exists(record)) return read_file(record);
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
  }
}

}  // namespace tarn::test
