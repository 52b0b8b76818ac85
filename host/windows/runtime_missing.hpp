#pragma once
// What a person sees when this computer's WebView2 runtime cannot serve the
// program: a message box with the address of Microsoft's page, in the system's
// interface language, one text for a runtime that is not installed and one for a
// runtime that is installed but does not start (its folder or library gone, its
// entry point failing). The start-up failure line on standard error stays for
// whoever reads it; the box is for the one who started the program from the desktop.
#include <string_view>

namespace tarn::windows {

// Microsoft's page for the runtime (the setup program names the same one).
inline constexpr std::string_view runtime_download_page = "https://developer.microsoft.com/microsoft-edge/webview2/#download";

// French when the language tag begins with "fr" followed by its end or by a
// character that is not a letter, a digit or an underscore ("fr", "fr-CA",
// "FR-be"); English for every other tag ("fra", "fr_FR", ""), as the page chooses.
bool speaks_french(std::string_view language_tag);

enum class RuntimeTrouble {
  missing,  // not installed, or marked removed by its installer
  broken,   // registered, but it could not be started: to repair or reinstall
};

// Shows the box, unless no one would see it: when standard error leads somewhere
// (a terminal, a script, a test capturing it) the failure line says it already,
// and a box would hold an unattended run; nor in a test build driven by automation.
// Offers to open Microsoft's page. Returns once the box is closed.
void explain_runtime_trouble(RuntimeTrouble trouble);

}  // namespace tarn::windows
