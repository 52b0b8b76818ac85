#pragma once
// Fault injection between the steps of an installation, live in test builds only
// (TARN_TEST_HOOKS; in a release build the body is empty). With TARN_FAULT_TRACE set
// to a file, each step's name is appended to it as it is reached; with
// TARN_FAULT_STOP=N the process ends abruptly (as a crash or a power cut would) on
// reaching the N-th step.

namespace tarn::install {

void fault_point(const char* step);

}  // namespace tarn::install
