#include "files.hpp"

#include "held.hpp"
#include "wide.hpp"

namespace tarn::platform {
namespace fs = std::filesystem;
namespace {

void set_error(std::error_code& ec, DWORD error) {
  if (error) ec.assign(static_cast<int>(error), std::system_category());
  else ec.clear();
}

DWORD attributes_of(const std::wstring& name, DWORD& attributes) {
  attributes = ::GetFileAttributesW(name.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : 0;
}

bool not_found(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

fs::path system_path(const fs::path& path) {
  const std::wstring& given = path.native();
  // Already in the form, or a device or pipe of the "\\.\" kind.
  if (given.empty() || given.starts_with(LR"(\\?\)") || given.starts_with(LR"(\??\)") || given.starts_with(LR"(\\.\)"))
    return path;
  // The system's own reading of the path, as it would take it without the
  // prefix: from the current folder, "/" as "\", "." and ".." resolved, a share
  // kept a share (std::filesystem of this build takes "\\server" for a folder of
  // the current drive).
  DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring text(size, L'\0');
  size = ::GetFullPathNameW(given.c_str(), size, text.data(), nullptr);
  if (size == 0 || size >= text.size()) return path;
  text.resize(size);
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  if (text.starts_with(LR"(\\?\)") || text.starts_with(LR"(\\.\)")) return text;
  if (text.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + text.substr(2);
  if (text.size() >= 2 && text[1] == L':') return LR"(\\?\)" + text;
  return path;
}

void make_folders(const fs::path& folder, std::error_code& ec) {
  const std::wstring name = system_path(folder).native();
  if (::CreateDirectoryW(name.c_str(), nullptr)) return ec.clear();
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    // Made from the top down; the parent of a drive's or share's root is itself.
    fs::path parent = folder.lexically_normal().parent_path();
    if (parent.empty() || parent == folder.lexically_normal()) return set_error(ec, error);
    make_folders(parent, ec);
    if (ec) return;
    error = ::CreateDirectoryW(name.c_str(), nullptr) ? 0 : ::GetLastError();
  }
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    // A drive's root answers access denied. A file in the way is told as the C++
    // library tells it, in words that name the fault.
    DWORD attributes = 0;
    if (attributes_of(name, attributes) == 0) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ec.clear();
      if (error == ERROR_ALREADY_EXISTS) return void(ec = std::make_error_code(std::errc::not_a_directory));
    }
  }
  set_error(ec, error);
}

// Access denied on a rename is either a file held open inside the folder or a
// refusal of the entry's own permissions; only the entry opened for deletion, as
// the rename itself opens it, tells which: a refusal then is the permissions'.
bool refused_by_permissions(const std::wstring& name) {
  HANDLE entry = ::CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_ACCESS_DENIED;
  ::CloseHandle(entry);
  return false;
}

void rename_entry(const fs::path& from, const fs::path& to, std::error_code& ec) {
  const std::wstring source = system_path(from).native(), target = system_path(to).native();
  DWORD error = win::patiently(
      [&]() -> DWORD {
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
        DWORD e = ::GetLastError();
        if (e == ERROR_ACCESS_DENIED && refused_by_permissions(source)) return e;  // at once: no one to wait for
        // Held inside: told as what it is, so that the user is asked to close the holder.
        return e == ERROR_ACCESS_DENIED ? ERROR_SHARING_VIOLATION : e;
      });
  set_error(ec, error);
}

void remove_entry(const fs::path& path, std::error_code& ec) {
  const std::wstring name = system_path(path).native();
  DWORD attributes = 0;
  if (DWORD error = attributes_of(name, attributes)) return set_error(ec, not_found(error) ? 0 : error);
  // A link to a folder (or a junction) is a folder entry of its own, removed as one.
  const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  DWORD error = win::patiently(
      [&]() -> DWORD {
        BOOL done = folder ? ::RemoveDirectoryW(name.c_str()) : ::DeleteFileW(name.c_str());
        return done ? 0 : ::GetLastError();
      });
  set_error(ec, not_found(error) ? 0 : error);
}

std::uintmax_t file_size(const fs::path& path, std::error_code& ec) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) {
    set_error(ec, ::GetLastError());
    return 0;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    ec = std::make_error_code(std::errc::is_a_directory);
    return 0;
  }
  ec.clear();
  return (std::uintmax_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool is_folder(const fs::path& path) {
  // Answered for the entry itself: a link to a folder, or a junction, is marked as one.
  DWORD attributes = 0;
  return attributes_of(system_path(path).native(), attributes) == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::uintmax_t available_space(const fs::path& folder, std::error_code& ec) {
  std::wstring name = system_path(folder).native();
  if (!name.ends_with(L'\\')) name += L'\\';
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) {
    set_error(ec, ::GetLastError());
    return 0;
  }
  ec.clear();
  return available.QuadPart;
}

bool held_by_another_program(const std::error_code& ec) {
  return ec.category() == std::system_category() && win::held_error(static_cast<DWORD>(ec.value()));
}

}  // namespace tarn::platform
