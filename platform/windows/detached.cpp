#include "detached.hpp"

#include <windows.h>
#include <shellapi.h>

#include "command_line.hpp"

namespace tarn::platform {

std::expected<std::optional<int>, std::string> run_program_installer(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(win::last_error_text(ERROR_INVALID_PARAMETER));
  // The setup's manifest asks for the administrator, and this program runs with
  // the user's rights: CreateProcessW refuses to start it (ERROR_ELEVATION_REQUIRED).
  // The shell's "open" shows the administrator prompt the manifest asks for; a
  // declined prompt is ERROR_CANCELLED. The shell starts it without any handle
  // of ours, so nothing held here (the single-instance mutex or pipe) makes the
  // program it starts again believe it is already running.
  std::wstring file = win::widen(argv[0]);
  std::wstring parameters = win::command_line({argv.begin() + 1, argv.end()});
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Done before the call returns: this program ends right after. No error
  // dialog of the shell: the caller shows why.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return std::unexpected(win::last_error_text());
  return std::nullopt;
}

}  // namespace tarn::platform
