#include "renames_lock.hpp"

#include <chrono>

namespace tarn::install {
namespace {

std::timed_mutex& renames_mutex() {
  static std::timed_mutex m;
  return m;
}

}  // namespace

std::unique_lock<std::timed_mutex> renames_lock() { return std::unique_lock(renames_mutex()); }

void hold_placements_for_exit() {
  // Never released: the process ends. A stretch of renames takes milliseconds;
  // the cap keeps the exit quick should one hang on a slow disk, and the journal
  // then lets the next start repair what is left.
  (void)renames_mutex().try_lock_for(std::chrono::seconds(5));
}

}  // namespace tarn::install
