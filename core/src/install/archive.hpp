#pragma once
// Unpacking a plugin package (ZIP) into a private staging folder. Every entry is
// checked before anything is written, so nothing lands outside the folder.
#include <expected>
#include <filesystem>
#include <string>

#include "text/text.hpp"

namespace tarn::install {

// Unpacks every entry of `archive` under `destination` (created if missing). The
// text of the first failure: the system's, "Archive illisible : …", "Chemin refusé
// dans le paquet : …" or the symbolic-link text.
std::expected<void, text::Text> unpack_zip(const std::filesystem::path& archive,
                                            const std::filesystem::path& destination);

}  // namespace tarn::install
