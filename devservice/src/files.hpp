#pragma once
// Whole files read into memory: seeds, SQL scripts, site files and the cluster's own notes.
#include <expected>
#include <filesystem>
#include <string>

namespace devsvc {

// The file's bytes, or "cannot read <path>".
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace devsvc
