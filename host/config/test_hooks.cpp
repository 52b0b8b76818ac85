#include "config/test_hooks.hpp"

#include "environment.hpp"

namespace tarn::config {

#if TARN_TEST_HOOKS

bool test_hooks_compiled() { return true; }

bool automation_requested() { return platform::environment("MERVANTO_TARN_AUTOMATION") == "1"; }

bool developer_tools() { return !automation_requested(); }

#else

bool test_hooks_compiled() { return false; }

bool automation_requested() { return false; }

bool developer_tools() { return false; }

#endif

}  // namespace tarn::config
