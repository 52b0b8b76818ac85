#include "identity.hpp"

// The identity is compile-time data; this unit checks it where it is defined.
static_assert(tarn::config::main_window.min_width <= tarn::config::main_window.width);
static_assert(tarn::config::main_window.min_height <= tarn::config::main_window.height);
