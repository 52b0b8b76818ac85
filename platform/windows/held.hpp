#pragma once
// Riding out a moment's hold on a file by another program: a virus scanner or an
// indexer opens what was just written, and for that moment the system refuses
// to open it for writing, rename it or delete it.
#include <windows.h>

#include <algorithm>

namespace tarn::platform::win {

// The refusals a holder of the file causes. A folder answers a rename while a
// file inside it is open with access denied, which rename_entry tells apart from
// a refusal of permissions and reports as a sharing violation.
inline bool held_error(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Runs `attempt` (which answers 0 or a Win32 error) again while it is refused by
// a holder, pausing a little longer each time, for about 1.4 s in all: longer
// than a scan of a plugin's file, short enough to tell the user soon when a
// program really keeps it open.
template <class Attempt>
DWORD patiently(Attempt attempt) {
  DWORD pause = 20, waited = 0;
  for (;;) {
    DWORD error = attempt();
    if (error == 0 || !held_error(error) || waited >= 1200) return error;
    ::Sleep(pause);
    waited += pause;
    pause = std::min<DWORD>(pause * 2, 400);
  }
}

}  // namespace tarn::platform::win
