#pragma once
// The program's links ("mervantotarn://…") registered with Windows for the user
// who runs it, so that a link opens the copy of the program that is running
// now, wherever it was installed.
#include <filesystem>
#include <string>

namespace tarn::windows {

// Writes HKEY_CURRENT_USER\Software\Classes\<scheme> when it does not already
// start `program` with the link as its one argument. Best effort: a refusal
// leaves the entry setup wrote for every user in place.
void register_url_scheme(const std::string& scheme, const std::filesystem::path& program);

// The open command of that entry for `program`.
std::wstring url_scheme_command(const std::filesystem::path& program);

}  // namespace tarn::windows
