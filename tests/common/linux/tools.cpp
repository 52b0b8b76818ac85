#include "tools.hpp"

#include "process.hpp"

namespace tarn::test {

std::string tool_path(const std::filesystem::path& p) { return p.string(); }

std::optional<ToolOutput> run_tool(const std::vector<std::string>& argv) {
  auto out = platform::run_capture(argv);
  if (!out) return std::nullopt;
  return ToolOutput{out->exit_code, out->standard_output};
}

}  // namespace tarn::test
