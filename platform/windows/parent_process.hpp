#pragma once
// The process that asked for this one. Under the administrator prompt the system
// starts the elevated process as a child of the process that called the shell's
// "runas", whichever account answered the prompt: so the elevated copy learns
// who asked from the system, not from its command line.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace tarn::platform::win {

// What one process is, all read through one handle opened on it (which keeps
// its id from going to another process meanwhile).
struct ProcessFacts {
  DWORD id = 0;
  ULONGLONG created = 0;  // its creation time, in the FILETIME's units
  std::wstring image;     // the path of its executable, as the system names it
  std::vector<unsigned char> user;  // its token's user, as the bytes of the SID
  bool running = false;
};

// nullopt when the process cannot be opened or read. A process of another
// account is read with the debugging privilege an elevated administrator holds,
// enabled for that moment only.
std::optional<ProcessFacts> facts_of(DWORD id);

// The id the system records as the parent of process `id`; 0 when none.
DWORD parent_id_of(DWORD id);

// Whether `parent`, found as the parent of `self`, is the process that started
// it: still running, created before it (a later process given the ended
// parent's id is not), running the same executable, and, when `claimed` is not
// 0, the process the requester's texts name.
bool is_requesting_parent(const ProcessFacts& self, const ProcessFacts& parent, DWORD claimed);

// The user of the process that asked for this one, when its parent passes the
// test above; empty otherwise.
std::vector<unsigned char> requesting_user(DWORD claimed);

}  // namespace tarn::platform::win
