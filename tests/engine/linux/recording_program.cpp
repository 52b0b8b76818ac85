#include "recording_program.hpp"

#include "test_support.hpp"

namespace tarn::test {

fs::path recording_program(const fs::path& file, int exit_code) {
  // Complete before it is renamed, so that a test waiting for the record reads it whole.
  write_file(file, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.started.part\"\nmv \"$0.started.part\" \"$0.started\"\nexit " +
                       std::to_string(exit_code) + "\n");
  return file;
}

}  // namespace tarn::test
