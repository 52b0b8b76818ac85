#pragma once
// What the elevated copy of the program may read of the user who asked for it.
// It runs with administrator rights, but the archive and the settings file it is
// pointed at lie in that user's folders: it reads them only as that user's own
// files, so that a name planted there cannot make it read a file of the
// administrator's or of another user.
#include <cstdio>
#include <filesystem>

namespace tarn::platform {

// Opens `path` for reading when it is a regular file, reached without following
// a link or junction at its end, that belongs to the user who asked for this
// process: on Linux the user the elevation program names (pkexec's PKEXEC_UID,
// sudo's SUDO_UID) when this process runs as the administrator, else the user
// it runs as; on Windows the user it runs as. nullptr otherwise, errno saying why.
std::FILE* open_requester_file(const std::filesystem::path& path);

}  // namespace tarn::platform
