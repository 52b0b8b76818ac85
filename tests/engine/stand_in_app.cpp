// A stand-in for an app and for an app's installer (Windows): writes the
// arguments it was started with, one per line, into "<its own path>.started" and
// exits with the number found in "<its own path>.exit" (0 when there is none).
#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string utf8(const wchar_t* s) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  {
    std::ofstream started(std::filesystem::path(self + L".started.part"), std::ios::binary);
    for (int i = 1; i < count; ++i) started << utf8(args[i]) << "\n";
  }
  // Renamed when complete, so that a test waiting for the file reads it whole.
  ::MoveFileExW((self + L".started.part").c_str(), (self + L".started").c_str(), MOVEFILE_REPLACE_EXISTING);
  std::ifstream exit_file(std::filesystem::path(self + L".exit"));
  unsigned long code = 0;
  exit_file >> code;
  return static_cast<int>(code);
}
