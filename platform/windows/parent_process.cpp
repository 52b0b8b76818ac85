#include "parent_process.hpp"

#include <tlhelp32.h>

#include "token_user.hpp"
#include "wide.hpp"

namespace tarn::platform::win {
namespace {

// Reading a process and token of another account needs the debugging privilege
// enabled (an elevated administrator holds it, off). Enabled for the life of
// this object only, then put back as it was.
class DebugPrivilege {
 public:
  DebugPrivilege() {
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_.h)) return;
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &wanted.Privileges[0].Luid)) return;
    DWORD size = sizeof previous_;
    // Succeeds without enabling anything (ERROR_NOT_ALL_ASSIGNED) when it is not held.
    adjusted_ = ::AdjustTokenPrivileges(token_.h, FALSE, &wanted, sizeof previous_, &previous_, &size) &&
                ::GetLastError() == ERROR_SUCCESS;
  }
  ~DebugPrivilege() {
    if (adjusted_) ::AdjustTokenPrivileges(token_.h, FALSE, &previous_, 0, nullptr, nullptr);
  }
  DebugPrivilege(const DebugPrivilege&) = delete;
  DebugPrivilege& operator=(const DebugPrivilege&) = delete;

 private:
  Handle token_;
  TOKEN_PRIVILEGES previous_{};
  bool adjusted_ = false;
};

std::optional<ProcessFacts> read_facts(DWORD id) {
  Handle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id)};
  if (!process.h) return std::nullopt;
  ProcessFacts facts;
  facts.id = id;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process.h, &created, &exited, &kernel, &user)) return std::nullopt;
  facts.created = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  std::wstring image(32768, L'\0');
  DWORD length = static_cast<DWORD>(image.size());
  if (!::QueryFullProcessImageNameW(process.h, 0, image.data(), &length)) return std::nullopt;
  image.resize(length);
  facts.image = std::move(image);
  facts.user = user_of(process.h);
  if (facts.user.empty()) return std::nullopt;
  // Last, so that what was read above was read of a process still running.
  facts.running = ::WaitForSingleObject(process.h, 0) == WAIT_TIMEOUT;
  return facts;
}

}  // namespace

std::optional<ProcessFacts> facts_of(DWORD id) {
  if (auto facts = read_facts(id)) return facts;
  DebugPrivilege debugging;
  return read_facts(id);
}

DWORD parent_id_of(DWORD id) {
  Handle snapshot{::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snapshot.h == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.h, &entry); more; more = ::Process32NextW(snapshot.h, &entry))
    if (entry.th32ProcessID == id) return entry.th32ParentProcessID;
  return 0;
}

bool is_requesting_parent(const ProcessFacts& self, const ProcessFacts& parent, DWORD claimed) {
  if (!parent.running || parent.id == 0 || parent.id == self.id || parent.user.empty()) return false;
  if (parent.created >= self.created) return false;
  if (claimed != 0 && claimed != parent.id) return false;
  return !self.image.empty() &&
         ::CompareStringOrdinal(self.image.c_str(), static_cast<int>(self.image.size()), parent.image.c_str(),
                                static_cast<int>(parent.image.size()), TRUE) == CSTR_EQUAL;
}

std::vector<unsigned char> requesting_user(DWORD claimed) {
  auto self = facts_of(::GetCurrentProcessId());
  if (!self) return {};
  DWORD parent_id = parent_id_of(self->id);
  if (parent_id == 0) return {};
  auto parent = facts_of(parent_id);
  if (!parent || !is_requesting_parent(*self, *parent, claimed)) return {};
  return parent->user;
}

}  // namespace tarn::platform::win
