#pragma once
// What the elevated copy of the program may read of the user who asked for it.
// It runs with administrator rights, but the archive and the settings file it is
// pointed at lie in that user's folders: it reads them only as that user's own
// files, so that a name planted there cannot make it read a file of the
// administrator's or of another user.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tarn::platform {

// The users whose files count as the requester's, each as the system's own
// identifier (Linux: the decimal user id; Windows: the bytes of the SID).
struct Requester {
  std::vector<std::string> users;
};

// Found once when the elevated copy starts. Linux: the user the elevation
// program names (pkexec's PKEXEC_UID, sudo's SUDO_UID) when this process runs as
// the administrator, else the user it runs as. Windows: the user this process
// runs as (an administrator elevating itself) and, when the administrator who
// answered the prompt is another account, the user of the process that asked:
// the system makes it this process's parent, and it counts only while it still
// runs, started before this process and runs this same executable.
// `claimed_process` is the process id the requester's own texts name (0: none);
// it is never a reason to trust a process, only a cross-check that the parent
// must pass as well. When the parent cannot be told, the own user alone.
Requester find_requester(unsigned long claimed_process);

// Opens `path` for reading when it is a regular file, reached without following
// a link or junction at its end, that belongs to one of `requester`'s users.
// nullptr otherwise, errno saying why.
std::FILE* open_requester_file(const std::filesystem::path& path, const Requester& requester);

}  // namespace tarn::platform
