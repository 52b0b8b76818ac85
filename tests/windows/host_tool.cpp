// Looks at the Windows program from outside, as the system and the user would:
//   tarn-host-tool window               the main window: title, shown, inner size
//   tarn-host-tool close                asks the main window to close (title-bar button)
//   tarn-host-tool resize W H           asks for an outer size of W x H
//   tarn-host-tool choose N             chooses entry N (0 to 6) of the tray menu
//   tarn-host-tool menu LANG            the tray menu made for LANG, read back from Win32
//   tarn-host-tool resources EXE        the file properties, manifest and icon of EXE
//   tarn-host-tool desktop-start EXE    starts EXE as the desktop does, without standard
//                                       streams; answers "No" to a message box it shows:
//                                       {"box": {"title", "text"} or null, "status"}
//                                       (status null: still running, ended by the tool)
//   tarn-host-tool end-session          ends the session as the system does: asks the
//                                       main window whether it may end, then says it
//                                       ends: {"may_end": the first answer}
//   tarn-host-tool trust CERT.pem       adds a certificate to the machine's trusted roots,
//                                       as a maintainer adds the development certificate
//   tarn-host-tool setting-change AREA  tells the main window a setting changed, as the
//                                       system does (WM_SETTINGCHANGE, "ImmersiveColorSet")
//   tarn-host-tool publisher SETUP EXE  the self-update's check of SETUP against EXE's
//                                       signer: {"ok": true} or {"error": text}
// Answers one JSON line; exit status 1 when the window sought is not there.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "publisher.hpp"
#include "wide.hpp"
#include "windows/notify_icon.hpp"

namespace {

using nlohmann::json;
using tarn::platform::win::narrow;
using tarn::platform::win::widen;

HWND main_window() { return ::FindWindowW(L"MervantoTarnWindow", nullptr); }

int window() {
  HWND w = main_window();
  if (w == nullptr) return 1;
  wchar_t title[256] = {};
  ::GetWindowTextW(w, title, 256);
  RECT client{};
  ::GetClientRect(w, &client);
  // What the window shows under its web view, read from the screen in its middle
  // (the stand-in runtime draws nothing): "RRGGBB", null when it is not shown.
  json shown = nullptr;
  POINT middle{client.right / 2, client.bottom / 2};
  ::ClientToScreen(w, &middle);
  HDC screen = ::GetDC(nullptr);
  COLORREF pixel = ::GetPixel(screen, middle.x, middle.y);
  ::ReleaseDC(nullptr, screen);
  if (pixel != CLR_INVALID && ::IsWindowVisible(w)) {
    char hex[8];
    ::snprintf(hex, sizeof hex, "%02X%02X%02X", GetRValue(pixel), GetGValue(pixel), GetBValue(pixel));
    shown = hex;
  }
  std::cout << json{{"title", narrow(title)},
                    {"shows", shown},
                    {"visible", ::IsWindowVisible(w) != FALSE},
                    {"minimised", ::IsIconic(w) != FALSE},
                    {"width", client.right - client.left},
                    {"height", client.bottom - client.top}}
            << "\n";
  return 0;
}

int menu(const std::string& lang) {
  HMENU m = tarn::windows::make_tray_menu(lang);
  json entries = json::array();
  for (int i = 0; i < ::GetMenuItemCount(m); ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text;
    info.cch = 255;
    ::GetMenuItemInfoW(m, static_cast<UINT>(i), TRUE, &info);
    bool separator = (info.fType & MFT_SEPARATOR) != 0;
    entries.push_back({{"separator", separator},
                       {"id", separator ? 0 : info.wID},
                       {"label", narrow(text)},
                       {"enabled", (info.fState & (MFS_DISABLED | MFS_GRAYED)) == 0},
                       {"checked", (info.fState & MFS_CHECKED) != 0}});
  }
  ::DestroyMenu(m);
  std::cout << entries << "\n";
  return 0;
}


int resources(const std::wstring& exe) {
  json out;
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  std::string info(size, '\0');
  if (size > 0 && ::GetFileVersionInfoW(exe.c_str(), 0, size, info.data())) {
    struct Translation {
      WORD language, code_page;
    }* translation = nullptr;
    UINT length = 0;
    ::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length);
    wchar_t block[16] = L"040C04B0";
    if (translation != nullptr && length >= sizeof *translation)
      ::swprintf(block, 16, L"%04X%04X", translation->language, translation->code_page);
    for (const wchar_t* name : {L"ProductName", L"FileDescription", L"CompanyName", L"FileVersion", L"ProductVersion"}) {
      wchar_t* value = nullptr;
      UINT chars = 0;
      std::wstring path = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
      if (::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) && value != nullptr)
        out[narrow(name)] = narrow(value);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr)
      out["fixed"] = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
                     "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
  }
  HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module != nullptr) {
    if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {  // RT_MANIFEST
      auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
      out["manifest"] = std::string(bytes, ::SizeofResource(module, found));
    }
    // The icon's sizes, from its group's directory: 6 bytes, then 14 per image.
    out["icon_sizes"] = json::array();
    if (HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) {  // RT_GROUP_ICON
      auto* bytes = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, group)));
      int count = bytes[4] | (bytes[5] << 8);
      for (int i = 0; i < count; ++i) out["icon_sizes"].push_back(bytes[6 + 14 * i] == 0 ? 256 : bytes[6 + 14 * i]);
    }
    ::FreeLibrary(module);
  }
  std::cout << out << "\n";
  return 0;
}

// The first shown dialog box (a message box is one) of process `id`.
HWND dialog_of(DWORD id) {
  struct Search {
    DWORD id;
    HWND found;
  } search{id, nullptr};
  ::EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        wchar_t kind[32] = {};
        ::GetClassNameW(w, kind, 32);
        if (owner != s->id || !::IsWindowVisible(w) || std::wstring(kind) != L"#32770") return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

json box_of(HWND dialog) {
  wchar_t title[256] = {};
  ::GetWindowTextW(dialog, title, 256);
  std::string text;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM p) -> BOOL {
        wchar_t kind[32] = {};
        ::GetClassNameW(child, kind, 32);
        wchar_t words[4096] = {};
        if (std::wstring(kind) == L"Static" && ::GetWindowTextW(child, words, 4096) > 0)
          *reinterpret_cast<std::string*>(p) += narrow(words);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return {{"title", narrow(title)}, {"text", text}};
}

int desktop_start(const std::wstring& exe) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and all three left null: no standard streams
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + exe + L"\"";
  if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return 1;
  // Until it ends, or for a few seconds after its box was answered (a setup goes
  // on to its pages, and is ended here).
  json box = nullptr;
  int left = 1200;
  while (--left > 0 && ::WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
    if (!box.is_null()) continue;
    if (HWND dialog = dialog_of(process.dwProcessId)) {
      box = box_of(dialog);
      ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDNO)));
      left = 100;
    }
  }
  DWORD code = STILL_ACTIVE;
  ::GetExitCodeProcess(process.hProcess, &code);
  json status = code;
  if (code == STILL_ACTIVE) {
    ::TerminateProcess(process.hProcess, 1);
    status = nullptr;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  std::cout << json{{"box", box}, {"status", status}} << "\n";
  return 0;
}

int trust(const std::string& pem_path) {
  std::ifstream in(pem_path, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return 1;
  std::string der(size, '\0');
  ::CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                         nullptr, nullptr);
  HCERTSTORE root = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) return 1;
  BOOL added = ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                  size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(root, 0);
  return added ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "window") return window();
  if (what == "close") {
    HWND w = main_window();
    return w != nullptr && ::PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (what == "resize" && argc > 3) {
    HWND w = main_window();
    return w != nullptr && ::SetWindowPos(w, nullptr, 0, 0, std::stoi(argv[2]), std::stoi(argv[3]),
                                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (what == "choose" && argc > 2) {
    HWND tray = ::FindWindowW(tarn::windows::tray_window_class, nullptr);
    return tray != nullptr && ::PostMessageW(tray, WM_COMMAND, tarn::windows::tray_command_id(std::stoul(argv[2])), 0)
               ? 0
               : 1;
  }
  if (what == "end-session") {
    HWND w = main_window();
    DWORD_PTR may_end = 0;
    if (w == nullptr ||
        !::SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &may_end))
      return 1;
    std::cout << json{{"may_end", may_end != 0}} << "\n" << std::flush;
    // The program may end before it answers this one.
    ::SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, nullptr);
    return 0;
  }
  if (what == "menu" && argc > 2) return menu(argv[2]);
  if (what == "resources" && argc > 2) return resources(widen(argv[2]));
  if (what == "desktop-start" && argc > 2) return desktop_start(widen(argv[2]));
  if (what == "trust" && argc > 2) return trust(argv[2]);
  if (what == "setting-change" && argc > 2) {
    HWND w = main_window();
    std::wstring area = widen(argv[2]);
    DWORD_PTR ignored = 0;
    return w != nullptr && ::SendMessageTimeoutW(w, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area.c_str()),
                                                 SMTO_ABORTIFHUNG, 10000, &ignored)
               ? 0
               : 1;
  }
  if (what == "publisher" && argc > 3) {
    auto checked = tarn::platform::same_publisher(widen(argv[2]), widen(argv[3]));
    std::cout << (checked ? json{{"ok", true}} : json{{"error", checked.error().wire()}}) << "\n";
    return 0;
  }
  std::cerr << "usage: tarn-host-tool window|close|resize W H|choose N|end-session|menu LANG|resources EXE|desktop-start EXE|trust CERT|setting-change AREA|publisher SETUP EXE\n";
  return 2;
}
