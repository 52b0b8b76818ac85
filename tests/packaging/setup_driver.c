/* Runs a setup or an uninstaller for a test as a user at the desktop would, and
   says how it ended:

     setup-driver [--pages] [--answer BUTTON]... "COMMAND LINE"

   The command line is given to the system as it is (so that the uninstaller's
   "_?=" switch reaches it unquoted). The driver waits for the process to end and
   answers each message box it shows with the next BUTTON (retry, cancel, yes, no;
   when none is left, cancel or no). With --pages it also presses each page's
   default button (Next, Install, Finish, Close) once it is enabled, and Cancel
   when it alone stays enabled (an installation that stopped). It prints one
   JSON line: {"status": exit status or null (still running after 4 minutes, then
   ended), "boxes": [the texts of the boxes, in order], "process": its process
   id}. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define TEXT_ID 0xFFFF /* a message box's text */

static DWORD process_id;
static HWND found_box, found_page;

static BOOL CALLBACK look(HWND w, LPARAM unused) {
  (void)unused;
  DWORD owner = 0;
  wchar_t kind[32] = {0};
  GetWindowThreadProcessId(w, &owner);
  GetClassNameW(w, kind, 32);
  if (owner != process_id || !IsWindowVisible(w) || wcscmp(kind, L"#32770") != 0) return TRUE;
  if (GetDlgItem(w, TEXT_ID) != NULL) found_box = w;
  else if (GetDlgItem(w, IDOK) != NULL) found_page = w;
  return TRUE;
}

static void put_json_text(const wchar_t* text) {
  putchar('"');
  for (const wchar_t* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') printf("\\%c", (char)*c);
    else if (*c < 0x20) printf("\\u%04x", (unsigned)*c);
    else {
      char bytes[8];
      int n = WideCharToMultiByte(CP_UTF8, 0, c, 1, bytes, sizeof bytes, NULL, NULL);
      fwrite(bytes, 1, (size_t)n, stdout);
    }
  }
  putchar('"');
}

static int button_of(const char* name) {
  if (strcmp(name, "retry") == 0) return IDRETRY;
  if (strcmp(name, "yes") == 0) return IDYES;
  if (strcmp(name, "no") == 0) return IDNO;
  return IDCANCEL;
}

int wmain(int argc, wchar_t** argv) {
  int pages = 0, answers[16], answer_count = 0, next_answer = 0;
  wchar_t* command = NULL;
  for (int i = 1; i < argc; ++i) {
    if (wcscmp(argv[i], L"--pages") == 0) pages = 1;
    else if (wcscmp(argv[i], L"--answer") == 0 && i + 1 < argc && answer_count < 16) {
      char name[16] = {0};
      WideCharToMultiByte(CP_UTF8, 0, argv[++i], -1, name, sizeof name - 1, NULL, NULL);
      answers[answer_count++] = button_of(name);
    } else command = argv[i];
  }
  if (command == NULL) return 2;

  STARTUPINFOW startup = {0};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {0};
  if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 2;
  process_id = process.dwProcessId;

  printf("{\"boxes\": [");
  int boxes = 0;
  HWND answered = NULL;
  int stopped = 0; /* polls with Cancel alone enabled */
  for (int left = 1200; left > 0 && WaitForSingleObject(process.hProcess, 200) == WAIT_TIMEOUT; --left) {
    found_box = found_page = NULL;
    EnumWindows(look, 0);
    if (found_box != NULL && found_box != answered) {
      wchar_t text[4096] = {0};
      GetDlgItemTextW(found_box, TEXT_ID, text, 4096);
      if (boxes++) printf(", ");
      put_json_text(text);
      int button = next_answer < answer_count ? answers[next_answer++]
                   : GetDlgItem(found_box, IDNO) != NULL ? IDNO : IDCANCEL;
      PostMessageW(found_box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(found_box, button));
      answered = found_box;
    } else if (found_box == NULL && pages && found_page != NULL) {
      HWND next = GetDlgItem(found_page, IDOK), cancel = GetDlgItem(found_page, IDCANCEL);
      if (IsWindowEnabled(next) && IsWindowVisible(next)) {
        PostMessageW(found_page, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)next);
        stopped = 0;
      } else if (cancel != NULL && IsWindowEnabled(cancel) && ++stopped > 10) {
        PostMessageW(found_page, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)cancel);
        stopped = 0;
      }
      Sleep(300);
    }
  }
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &code);
  if (code == STILL_ACTIVE) {
    TerminateProcess(process.hProcess, 1);
    printf("], \"status\": null, \"process\": %lu}\n", process_id);
  } else {
    printf("], \"status\": %lu, \"process\": %lu}\n", code, process_id);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
