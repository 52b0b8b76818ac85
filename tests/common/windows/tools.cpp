// Under Wine a Windows program can start a Linux program, but Wine neither waits
// for it nor reports its exit status. So the tool runs inside a small sh script
// that leaves its status in a file, and we wait for that file.
#include "tools.hpp"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "install/path_text.hpp"
#include "test_support.hpp"

namespace tarn::test {
namespace {

using UnixName = char*(__cdecl*)(const wchar_t*);

// Wine's own export; absent on Windows, where there are no Linux tools.
UnixName unix_name() {
  static UnixName f =
      reinterpret_cast<UnixName>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return f;
}

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string tool_path(const std::filesystem::path& p) {
  auto convert = unix_name();
  if (!convert) return install::display_text(p);
  char* name = convert(std::filesystem::absolute(p).c_str());
  if (!name) return install::display_text(p);
  std::string out(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

std::optional<ToolOutput> run_tool(const std::vector<std::string>& argv) {
  if (!unix_name() || argv.empty()) return std::nullopt;
  TempDir work;
  std::string script = "PATH=/usr/local/bin:/usr/bin:/bin\nexport PATH\n";
  for (const auto& a : argv) script += shell_quoted(a) + " ";
  const std::string status = tool_path(work / "status");
  script += "</dev/null >" + shell_quoted(tool_path(work / "out")) + "\n";
  script += "echo $? >" + shell_quoted(status + ".part") + " && mv " + shell_quoted(status + ".part") + " " +
            shell_quoted(status) + "\n";
  write_file(work / "run.sh", script);

  std::wstring line = L"Z:\\bin\\sh \"" + install::path_of(tool_path(work / "run.sh")).native() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return std::nullopt;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  for (int i = 0; i < 120'000 / 20 && !std::filesystem::exists(work / "status"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!std::filesystem::exists(work / "status")) return std::nullopt;
  return ToolOutput{std::stoi(read_file(work / "status")), read_file(work / "out")};
}

}  // namespace tarn::test
