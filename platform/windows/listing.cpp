#include "listing.hpp"

#include <windows.h>

#include "files.hpp"

namespace tarn::platform {
namespace fs = std::filesystem;
namespace {

std::wstring search_pattern(const fs::path& folder) {
  std::wstring text = system_path(folder).native();
  if (!text.ends_with(L'\\')) text += L'\\';
  return text + L'*';
}

// Reparse points that name another place (symbolic links, junctions and the
// other name surrogates) are links, never entered; the others (cloud
// placeholders, deduplicated files) are the files and folders they stand for.
EntryKind kind_of_found(const WIN32_FIND_DATAW& data) {
  bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(data.dwReserved0);
  return link                                                 ? EntryKind::link
         : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder
                                                              : EntryKind::file;
}

struct FindHandle {
  HANDLE h;
  ~FindHandle() {
    if (h != INVALID_HANDLE_VALUE) ::FindClose(h);
  }
};

}  // namespace

std::optional<EntryKind> kind_of(const fs::path& path) {
  // Searched for by its own name, an entry answers for itself, a link unfollowed.
  const std::wstring name = system_path(path).native();
  WIN32_FIND_DATAW data{};
  FindHandle find{::FindFirstFileExW(name.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0)};
  if (find.h != INVALID_HANDLE_VALUE) return kind_of_found(data);
  // A drive's root has no entry of its own to find.
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::file;
}

std::vector<FolderEntry> folder_entries(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW data{};
  FindHandle find{::FindFirstFileExW(search_pattern(folder).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH)};
  if (find.h == INVALID_HANDLE_VALUE) {
    ec.assign(static_cast<int>(::GetLastError()), std::system_category());
    return entries;
  }
  do {
    std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({folder / fs::path(std::wstring(name)), kind_of_found(data)});
  } while (::FindNextFileW(find.h, &data));
  if (DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES)
    ec.assign(static_cast<int>(last), std::system_category());
  return entries;
}

}  // namespace tarn::platform
