#include "windows/scheme_registration.hpp"

#include <windows.h>

#include "config/identity.hpp"
#include "wide.hpp"

namespace tarn::windows {
namespace {

bool set_text(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring read_text(const std::wstring& key) {
  wchar_t buffer[2048] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return {};
  return buffer;
}

}  // namespace

std::wstring url_scheme_command(const std::filesystem::path& program) {
  return L"\"" + program.wstring() + L"\" \"%1\"";
}

void register_url_scheme(const std::string& scheme, const std::filesystem::path& program) {
  const std::wstring key = L"Software\\Classes\\" + platform::win::widen(scheme);
  const std::wstring command = url_scheme_command(program);
  if (read_text(key + L"\\shell\\open\\command") == command) return;
  set_text(key, nullptr, L"URL:" + platform::win::widen(std::string(config::product_name))) &&
      set_text(key, L"URL Protocol", L"") &&
      set_text(key + L"\\DefaultIcon", nullptr, L"\"" + program.wstring() + L"\",0") &&
      set_text(key + L"\\shell\\open\\command", nullptr, command);
}

}  // namespace tarn::windows
