#pragma once
// A command line for CreateProcessW from a list of UTF-8 arguments, written so
// that the child's C runtime (CommandLineToArgvW rules) reads back each one unchanged.
#include <string>
#include <vector>

#include "wide.hpp"

namespace tarn::platform::win {

// One argument as the C runtime of the child will read it back.
inline std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

inline std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& a : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += quote(widen(a));
  }
  return line;
}

}  // namespace tarn::platform::win
