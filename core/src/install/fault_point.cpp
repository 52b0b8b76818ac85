#include "fault_point.hpp"

#if TARN_TEST_HOOKS
#include <atomic>
#include <cstdio>
#include <string>

#include "folders.hpp"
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
}

}  // namespace tarn::install
#endif
