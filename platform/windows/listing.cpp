#include "listing.hpp"

#include <windows.h>

namespace tarn::platform {
namespace fs = std::filesystem;
namespace {

// The folder's pattern with the "\\?\" prefix, which lifts the MAX_PATH limit
// whatever the system's long-path setting; such a path is taken as it is, so it
// is made absolute and normal first.
std::wstring search_pattern(const fs::path& folder) {
  std::error_code ec;
  fs::path full = fs::absolute(folder, ec);
  if (ec) full = folder;
  std::wstring text = full.lexically_normal().make_preferred().native();
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  if (text.starts_with(LR"(\\?\)")) {
  } else if (text.starts_with(LR"(\\)")) {
    text = LR"(\\?\UNC\)" + text.substr(2);
  } else if (text.size() >= 2 && text[1] == L':') {
    text = LR"(\\?\)" + text;
  }
  if (!text.ends_with(L'\\')) text += L'\\';
  return text + L'*';
}

struct FindHandle {
  HANDLE h;
  ~FindHandle() {
    if (h != INVALID_HANDLE_VALUE) ::FindClose(h);
  }
};

}  // namespace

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
    // Reparse points that name another place (symbolic links, junctions and the
    // other name surrogates) are links, never entered; the others (cloud
    // placeholders, deduplicated files) are the files and folders they stand for.
    bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(data.dwReserved0);
    EntryKind kind = link                                               ? EntryKind::link
                     : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder
                                                                          : EntryKind::file;
    entries.push_back({folder / fs::path(std::wstring(name)), kind});
  } while (::FindNextFileW(find.h, &data));
  if (DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES)
    ec.assign(static_cast<int>(last), std::system_category());
  return entries;
}

}  // namespace tarn::platform
