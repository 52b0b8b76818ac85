#include "environment.hpp"

#include "wide.hpp"

namespace tarn::platform {

// The process's own environment block (what started programs inherit), which,
// unlike the C runtime's copy, can hold a variable set to the empty text.
std::optional<std::string> environment(const char* name) {
  const std::wstring key = win::widen(name);
  ::SetLastError(0);
  DWORD n = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(key.c_str(), value.data(), n);
  value.resize(n);
  return win::narrow(value);
}

void set_environment(const char* name, const std::optional<std::string>& value) {
  const std::wstring key = win::widen(name);
  ::SetEnvironmentVariableW(key.c_str(), value ? win::widen(*value).c_str() : nullptr);
}

}  // namespace tarn::platform
