#include "fault_point.hpp"

#if TARN_TEST_HOOKS
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <cstdio>
#include <string>

#include "environment.hpp"
#include "open_file.hpp"
#include "path_text.hpp"
#include "process.hpp"

namespace tarn::install {

void fault_point(const char* step) {
  static std::atomic<unsigned long> reached{0};
  unsigned long n = ++reached;
  if (auto trace = platform::environment("TARN_FAULT_TRACE")) {
    if (std::FILE* f = platform::open_file(*trace, "ab")) {
      std::fprintf(f, "%s\n", step);
      std::fclose(f);
    }
  }
  auto stop = platform::environment("TARN_FAULT_STOP");
  if (stop && *stop == std::to_string(n)) platform::end_abruptly();
  auto pause = platform::environment("TARN_FAULT_PAUSE");
  auto pause_file = platform::environment("TARN_FAULT_PAUSE_FILE");
  if (pause && pause_file && *pause == step) {
    if (std::FILE* f = platform::open_file(*pause_file, "wb")) std::fclose(f);
    std::error_code ec;
    while (std::filesystem::exists(install::path_of(*pause_file), ec))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tarn::install
#endif
