#include "recording_program.hpp"

#include "test_support.hpp"

namespace tarn::test {

fs::path recording_program(const fs::path& file, int exit_code) {
  fs::create_directories(file.parent_path());
  fs::copy_file(TARN_STAND_IN_APP, file, fs::copy_options::overwrite_existing);
  fs::path exit_file = file;
  exit_file += ".exit";
  if (exit_code != 0) write_file(exit_file, std::to_string(static_cast<unsigned>(exit_code)));
  return file;
}

}  // namespace tarn::test
