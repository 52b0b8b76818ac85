#include "system_info.hpp"

#include "wide.hpp"

namespace tarn::platform {

std::string_view os_name() { return "windows"; }

std::optional<std::string> host_name() {
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(buffer, &size) || size == 0) return std::nullopt;
  return win::narrow(std::wstring(buffer, size));
}

}  // namespace tarn::platform
