#pragma once
// The Linux tools that make test fixtures (python3, zip, sha256sum, sh). The
// Windows build runs its tests under Wine on the same machine and reaches these
// tools there too, with paths as the tools see them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn::test {

// A path of the program under test as the fixture tools name it.
std::string tool_path(const std::filesystem::path& p);

struct ToolOutput {
  int exit_code;
  std::string standard_output;
};

// Runs a fixture tool (searched on the build machine's PATH) and waits for it;
// nullopt when it could not be started.
std::optional<ToolOutput> run_tool(const std::vector<std::string>& argv);

}  // namespace tarn::test
