#include "files.hpp"

namespace tarn::platform {
namespace fs = std::filesystem;

fs::path system_path(const fs::path& path) { return path; }

void make_folders(const fs::path& folder, std::error_code& ec) { fs::create_directories(folder, ec); }

void rename_entry(const fs::path& from, const fs::path& to, std::error_code& ec) { fs::rename(from, to, ec); }

void remove_entry(const fs::path& path, std::error_code& ec) { fs::remove(path, ec); }

std::uintmax_t file_size(const fs::path& path, std::error_code& ec) {
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::uintmax_t available_space(const fs::path& folder, std::error_code& ec) {
  auto space = fs::space(folder, ec);
  return ec ? 0 : space.available;
}

// Nothing holds a file open against a rename or a deletion here.
bool held_by_another_program(const std::error_code&) { return false; }

}  // namespace tarn::platform
