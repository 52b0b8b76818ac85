#pragma once
// What a test build lets the tests reach and a release build (TARN_TEST_HOOKS off)
// leaves out entirely: a WebDriver session driving the window, and WebKit's
// inspector. The answers are fixed when this file's source is compiled.

namespace tarn::config {

// Whether this build carries the test hooks at all.
bool test_hooks_compiled();

// A WebDriver session may drive the window: a test build started with
// MERVANTO_TARN_AUTOMATION=1 in its environment. The switch is not an argument, so
// the program's argument list stays the one a person or the desktop gives it.
bool automation_requested();

// WebKit's developer extras (the inspector in the page's context menu), for a
// person trying a test build; a window driven by WebDriver goes without them, as
// the shipped program does, so that the suites and the start-up benchmark see the
// program's own start (the inspector costs it about a tenth of a second).
bool developer_tools();

}  // namespace tarn::config
