#pragma once
// Opening files by a path of this system.
#include <cstdio>
#include <filesystem>

namespace tarn::platform {

// std::fopen for a path of this system (wide paths on Windows); errno says why
// when it answers nullptr.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Opens, emptied, the file a requester made for this (elevated) process to
// answer in, for writing: only an existing regular file with a single name,
// reached without following a link or junction at its end. Anything else
// (missing, a link, a hard link to another file, a device) gives nullptr: the
// requester's folder is the user's, and a planted name must not make the
// administrator's copy write anywhere the user could not.
std::FILE* open_answer_file(const std::filesystem::path& path);

}  // namespace tarn::platform
