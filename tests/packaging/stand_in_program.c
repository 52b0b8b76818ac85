/* Stands in for the Windows program inside a setup made for a test. Each start
   appends a line to C:\tarn-started.txt: the id and file name of the process
   that started it ("parent=68:explorer.exe", "parent=32:?" when that process has
   ended already), the
   version it was built as (-DSTAND_IN_VERSION, so that the test tells which
   setup put it in place) and its command line: the test sees whether, how and
   through whom setup started it.

     stand-in               records its start and ends
     stand-in --stay        also keeps running, as the program does in the tray: a
                            hidden window of the program's class answers setup's
                            request to quit ("quit" recorded, status 0)
     stand-in --refuse [N]  keeps running and leaves setup's first N requests (all
                            of them without N) unanswered
     stand-in --hold        keeps running with no window, as a copy of the
                            program in another account's session would */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <tlhelp32.h>

#define LOG "C:\\tarn-started.txt"
#ifndef STAND_IN_VERSION
#define STAND_IN_VERSION "0"
#endif
/* Read by the test in the file itself, as the mark of the version on disk. */
const char version_mark[] = "stand-in version " STAND_IN_VERSION ";";

static UINT quit_message;
static int refuse; /* requests left unanswered before one is answered */

static void record(const char* line) {
  FILE* f = fopen(LOG, "a");
  if (!f) return;
  fprintf(f, "%s\n", line);
  fclose(f);
}

/* "<id>:<file name>" of the process that created this one, the name "?" when it
   has ended. */
static void parent_name(char* name, size_t size) {
  snprintf(name, size, "0:?");
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  DWORD self = GetCurrentProcessId(), parent = 0;
  PROCESSENTRY32 entry = {.dwSize = sizeof entry};
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  snprintf(name, size, "%lu:?", parent);
  entry.dwSize = sizeof entry;
  for (BOOL more = parent && Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == parent) snprintf(name, size, "%lu:%s", parent, entry.szExeFile);
  CloseHandle(snapshot);
}

static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == quit_message && quit_message != 0) {
    if (refuse > 0) {
      --refuse;
      record("refused");
      return 0;
    }
    ReplyMessage(1);
    record("quit");
    ExitProcess(0);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int main(int argc, char** argv) {
  char line[4096], parent[MAX_PATH];
  parent_name(parent, sizeof parent);
  snprintf(line, sizeof line, "parent=%s version=%s %s", parent, STAND_IN_VERSION, GetCommandLineA());
  record(line);
  if (argc > 1 && strcmp(argv[1], "--hold") == 0) {
    record("running");
    Sleep(INFINITE);
  }
  int stay = argc > 1 && strcmp(argv[1], "--stay") == 0;
  if (argc > 1 && strcmp(argv[1], "--refuse") == 0) refuse = argc > 2 ? atoi(argv[2]) : 1 << 30;
  if (!stay && refuse == 0) return 0;

  quit_message = RegisterWindowMessageW(L"com.mervantoaudio.tarn.quit");
  WNDCLASSEXW type = {0};
  type.cbSize = sizeof type;
  type.lpfnWndProc = procedure;
  type.hInstance = GetModuleHandleW(NULL);
  type.lpszClassName = L"MervantoTarnWindow";
  RegisterClassExW(&type);
  if (!CreateWindowExW(0, L"MervantoTarnWindow", L"Mervanto Tarn", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL,
                       type.hInstance, NULL))
    return 1;
  record("running");
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
