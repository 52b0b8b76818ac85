#pragma once
// The short stretches of renames during which a bundle in a plugin folder is not
// under its real name. The engine holds the lock across each; a deliberate exit
// waits for the one under way and keeps any other from starting.
#include <mutex>

namespace tarn::install {

// Held across each stretch of renames that a deliberate exit must not cut.
std::unique_lock<std::timed_mutex> renames_lock();

// Called before the program ends on purpose (quit, self-update): waits for a
// placement or removal that is between its renames, and keeps any other from
// starting one, so that no bundle is left without its real name. Returns at
// once when none is in that short stretch.
void hold_placements_for_exit();

}  // namespace tarn::install
