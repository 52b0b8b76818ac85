#include "process.hpp"

// windows.h (through wide.hpp) must come before the shell's header.
#include "wide.hpp"

#include <shellapi.h>

#include "command_line.hpp"

#include <atomic>
#include <filesystem>

namespace tarn::platform {
namespace {

using win::Handle;
using win::command_line;
using win::widen;

// The elevated copy's parameters: every item in double quotes, inner quotes
// removed and a trailing run of backslashes doubled, so that the closing quote
// keeps its meaning and the copy receives each text unchanged.
std::wstring elevated_parameters(const std::vector<std::string>& arguments) {
  std::wstring out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::wstring item = widen(arguments[i]);
    if (i == 0) {  // the switch itself
      out += item;
      continue;
    }
    std::erase(item, L'"');
    std::size_t trailing = 0;
    while (trailing < item.size() && item[item.size() - 1 - trailing] == L'\\') ++trailing;
    item.append(trailing, L'\\');
    out += L" \"" + item + L"\"";
  }
  return out;
}

struct Started {
  PROCESS_INFORMATION info{};
  ~Started() {
    if (info.hProcess) ::CloseHandle(info.hProcess);
    if (info.hThread) ::CloseHandle(info.hThread);
  }
};

std::expected<void, std::string> create(const std::vector<std::string>& argv, STARTUPINFOW& si, DWORD flags,
                                        Started& started, BOOL inherit) {
  if (argv.empty()) return std::unexpected(win::last_error_text(ERROR_INVALID_PARAMETER));
  std::wstring line = command_line(argv);
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &si, &started.info))
    return std::unexpected(win::last_error_text());
  return {};
}

int wait_exit(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 1;
  if (!::GetExitCodeProcess(process, &code)) code = 1;
  return static_cast<int>(code);
}

std::atomic<HWND> prompt_owner{nullptr};

// The main window when the user can see it; a hidden owner would hold the
// prompt back behind a taskbar button nobody sees.
HWND visible_prompt_owner() {
  HWND window = prompt_owner.load();
  return window && ::IsWindow(window) && ::IsWindowVisible(window) && !::IsIconic(window) ? window : nullptr;
}

std::optional<int> shell_execute_and_wait(const wchar_t* verb, const std::string& program, const std::wstring& params,
                                          int show, HWND owner = nullptr) {
  std::wstring file = widen(program);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error dialog of the shell: the caller tells the user why, and a program
  // without a desktop (a test under Wine) would wait on it forever.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = owner;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = params.c_str();
  info.nShow = show;
  // A declined administrator prompt also ends here (ERROR_CANCELLED).
  if (!::ShellExecuteExW(&info) || !info.hProcess) return std::nullopt;
  Handle process{info.hProcess};
  return wait_exit(process.h);
}

}  // namespace

std::optional<ProcessOutput> run_capture(const std::vector<std::string>& argv) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle read_end, write_end;
  if (!::CreatePipe(&read_end.h, &write_end.h, &sa, 0)) return std::nullopt;
  ::SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = write_end.h;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  Started started;
  if (!create(argv, si, CREATE_NO_WINDOW, started, TRUE)) return std::nullopt;
  ::CloseHandle(write_end.h);
  write_end.h = nullptr;
  ProcessOutput out{0, {}};
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(read_end.h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.standard_output.append(buffer, n);
  out.exit_code = wait_exit(started.info.hProcess);
  return out;
}

std::expected<int, std::string> run_wait(const std::vector<std::string>& argv) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  Started started;
  if (auto r = create(argv, si, CREATE_NO_WINDOW, started, FALSE); !r) return std::unexpected(r.error());
  return wait_exit(started.info.hProcess);
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  Started started;  // both handles are released at once: nothing waits for the program
  return create(argv, si, 0, started, FALSE);
}

std::optional<int> run_elevated(const std::vector<std::string>&, const std::string& program,
                                const std::vector<std::string>& arguments) {
  return shell_execute_and_wait(L"runas", program, elevated_parameters(arguments), SW_HIDE, visible_prompt_owner());
}

void set_prompt_owner(void* window) { prompt_owner.store(static_cast<HWND>(window)); }

std::optional<int> open_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring params;
  for (const auto& a : arguments) params += (params.empty() ? L"" : L" ") + widen(a);
  // An installer that asks for administrator rights raises the same prompt.
  return shell_execute_and_wait(L"open", program, params, SW_SHOWNORMAL, visible_prompt_owner());
}

std::expected<void, std::string> launch_application(const std::string& path) {
  return spawn_detached({"explorer.exe", path});
}

unsigned long process_id() { return ::GetCurrentProcessId(); }

void end_abruptly() {
  ::TerminateProcess(::GetCurrentProcess(), 9);
  ::ExitProcess(9);
}

std::expected<std::string, std::string> own_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(win::last_error_text());
    if (n < buffer.size()) return win::narrow(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tarn::platform
