#pragma once
// Who owns the files the elevated copy moves into a shared folder.
#include <filesystem>

namespace tarn::platform {

// Gives every file and folder of the tree to the user this process runs as (links
// are changed themselves, never followed). The elevated copy uses it so that what
// it moved in from the user's staging folder belongs to the administrator, like
// the rest of the shared folder. Best effort: failures are ignored.
void adopt_tree(const std::filesystem::path& root);

}  // namespace tarn::platform
