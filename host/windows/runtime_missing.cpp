#include "windows/runtime_missing.hpp"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "config/identity.hpp"
#include "config/test_hooks.hpp"
#include "wide.hpp"

namespace tarn::windows {
namespace {

using platform::win::widen;

// The system's interface language as a tag ("fr-FR"), empty when unknown.
std::string interface_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  LCID locale = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (::LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0) == 0) return {};
  return platform::win::narrow(name);
}

// A windowed program started from the desktop has no standard error at all.
bool standard_error_is_read() {
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE && ::GetFileType(error) != FILE_TYPE_UNKNOWN;
}

std::string text_for(RuntimeTrouble trouble, bool french) {
  const std::string page(runtime_download_page);
  if (trouble == RuntimeTrouble::broken) {
    // Windows repairs it from its entry among the installed apps; the page's
    // installer puts it back whole when that entry is gone too.
    if (french)
      return "Mervanto Tarn ne parvient pas à démarrer le runtime Microsoft Edge WebView2 installé sur cet "
             "ordinateur : il est incomplet ou endommagé.\n\nRéparez-le (Paramètres > Applications > Microsoft Edge "
             "WebView2 Runtime > Modifier > Réparer) ou réinstallez-le depuis la page de Microsoft :\n" +
             page + "\n\nOuvrir cette page maintenant ?";
    return "Mervanto Tarn cannot start the Microsoft Edge WebView2 Runtime installed on this computer: it is "
           "incomplete or damaged.\n\nRepair it (Settings > Apps > Microsoft Edge WebView2 Runtime > Modify > "
           "Repair) or reinstall it from Microsoft's page:\n" +
           page + "\n\nOpen this page now?";
  }
  if (french)
    return "Mervanto Tarn a besoin du runtime Microsoft Edge WebView2, qui n'est pas installé sur cet "
           "ordinateur.\n\nTéléchargez-le sur la page de Microsoft :\n" +
           page + "\n\nOuvrir cette page maintenant ?";
  return "Mervanto Tarn needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n\n"
         "Download it from Microsoft's page:\n" +
         page + "\n\nOpen this page now?";
}

}  // namespace

bool speaks_french(std::string_view tag) {
  if (tag.size() < 2) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (lower(tag[0]) != 'f' || lower(tag[1]) != 'r') return false;
  if (tag.size() == 2) return true;
  char next = tag[2];
  bool word = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') || next == '_';
  return !word;
}

void explain_runtime_trouble(RuntimeTrouble trouble) {
  if (standard_error_is_read() || config::automation_requested()) return;
  const bool french = speaks_french(interface_language());
  int chosen = ::MessageBoxW(nullptr, widen(text_for(trouble, french)).c_str(),
                             widen(std::string(config::product_name)).c_str(),
                             MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND);
  if (chosen == IDYES)
    ::ShellExecuteW(nullptr, L"open", widen(std::string(runtime_download_page)).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace tarn::windows
