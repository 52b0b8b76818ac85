// Copies of one program that start each other, as the program and its elevated
// copy do, each saying which process it finds as the one that asked for it.
//   parent_probe identify CLAIM OUT   what this copy finds (OUT "-": standard output)
//   parent_probe spawn own|none|other a copy started directly, claiming this process, none or another
//   parent_probe runas OUT            a copy started through the shell's "runas", answering in OUT
//   parent_probe orphan               a copy that looks only once this process has ended
// Each prints "key=value" lines.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "open_file.hpp"
#include "process.hpp"
#include "program_arguments.hpp"
#include "requester_files.hpp"
#include "windows/wide.hpp"
#include "windows/parent_process.hpp"
#include "windows/token_user.hpp"

namespace {
namespace win = tarn::platform::win;

std::string sid_text(std::vector<unsigned char> sid) {
  if (sid.empty()) return "none";
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid.data(), &text)) return "unreadable";
  std::string out = win::narrow(text);
  ::LocalFree(text);
  return out;
}

std::string own_lines() {
  return "spawner=" + std::to_string(::GetCurrentProcessId()) + "\nspawner_user=" +
         sid_text(win::user_of(::GetCurrentProcess())) + "\n";
}

int identify(unsigned long claim, const std::string& out) {
  const DWORD parent = win::parent_id_of(::GetCurrentProcessId());
  auto facts = win::facts_of(parent);
  std::string text = "parent=" + std::to_string(parent) + "\n";
  text += "parent_state=" + std::string(!facts ? "unreadable" : facts->running ? "running" : "ended") + "\n";
  text += "requester=" + sid_text(win::requesting_user(claim)) + "\n";
  text += "self=" + sid_text(win::user_of(::GetCurrentProcess())) + "\n";
  text += "users=" + std::to_string(tarn::platform::find_requester(claim).users.size()) + "\n";
  std::FILE* f = out == "-" ? stdout : tarn::platform::open_file(std::filesystem::path(win::widen(out)), "wb");
  if (!f) return 1;
  std::fwrite(text.data(), 1, text.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

// Starts `argv` sharing this process's standard output, and leaves it running.
bool start_sharing_output(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& a : argv) line += (line.empty() ? L"\"" : L" \"") + win::widen(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &info))
    return false;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ::_setmode(::_fileno(stdout), _O_BINARY);  // the lines as written, each copy's relayed unchanged
  const auto args = tarn::platform::program_arguments(argc, argv);
  const std::string self = win::narrow(tarn::platform::own_executable_or(args[0]).wstring());
  const std::string pid = std::to_string(::GetCurrentProcessId());
  if (args.size() == 4 && args[1] == "identify") return identify(std::stoul(args[2]), args[3]);
  if (args.size() == 3 && args[1] == "spawn") {
    std::string claim = args[2] == "own" ? pid : args[2] == "other" ? std::to_string(::GetCurrentProcessId() + 4) : "0";
    auto child = tarn::platform::run_capture({self, "identify", claim, "-"});
    if (!child || child->exit_code != 0) return 1;
    std::fputs((own_lines() + child->standard_output).c_str(), stdout);
    return 0;
  }
  if (args.size() == 3 && args[1] == "runas") {
    auto status = tarn::platform::run_elevated({}, self, {"identify", pid, args[2]});
    std::fputs(own_lines().c_str(), stdout);
    return status && *status == 0 ? 0 : 1;
  }
  if (args.size() == 2 && args[1] == "orphan") {
    std::fputs(own_lines().c_str(), stdout);
    std::fflush(stdout);
    return start_sharing_output({self, "await", pid}) ? 0 : 1;
  }
  if (args.size() == 3 && args[1] == "await") {
    // Holding a handle keeps the ended process's object, and so its id, readable.
    win::Handle parent{::OpenProcess(SYNCHRONIZE, FALSE, std::stoul(args[2]))};
    if (!parent.h || ::WaitForSingleObject(parent.h, 30000) != WAIT_OBJECT_0) return 1;
    return identify(std::stoul(args[2]), "-");
  }
  std::fputs("usage: parent_probe identify CLAIM OUT | spawn own|none|other | runas OUT | orphan\n", stderr);
  return 2;
}
