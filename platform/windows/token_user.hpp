#pragma once
// The user a process runs as, as the bytes of its SID: what two processes, or a
// process and a file's owner, are compared by.
#include <windows.h>

#include <vector>

#include "wide.hpp"

namespace tarn::platform::win {

// Empty when it cannot be asked (a process of another user, which we may not open).
inline std::vector<unsigned char> user_of(HANDLE process) {
  Handle token;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token.h)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.h, TokenUser, buffer.data(), size, &size)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  std::vector<unsigned char> copy(::GetLengthSid(sid));
  if (!::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
  return copy;
}

}  // namespace tarn::platform::win
