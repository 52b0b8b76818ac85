; The Windows setup program: one per-machine installation under Program Files.
;
;   makensis -DVERSION=0.2.46 -DPROGRAM=<mervanto-tarn.exe> -DICON=<icon.ico> -DOUTFILE=<setup.exe>
;            [-DCOMPANY=<publisher>] [-DSIGN_COMMAND=<scripts/sign-windows>] mervanto-tarn.nsi
;
; With SIGN_COMMAND, setup and the uninstaller it writes are signed as makensis
; makes them (the command is given the file's path); the publisher must then be
; the signing certificate's common name.
;
; Modes, chosen on its command line:
;   (nothing)   the usual pages
;   /S          silent: nothing shown, nothing asked
;   /P          passive: only the progress page, nothing asked but what to do when
;               the program will not quit, closes itself
;   /UPDATE     started by the program's self-update: the program starts again at the end
;   /DOWNGRADE  installs over a newer version without asking (the usual pages ask;
;               silent and passive runs refuse without it)
;   /D=<folder> the installation folder (NSIS's own switch, last on the line)
; Setup speaks French on French systems and English on every other.
;
; A running program (it stays in the tray when its window is closed) is asked to
; quit before its file is replaced, as its tray's "quit" would; when it does not,
; the pages say so and offer to retry, and a silent run changes nothing.
;
; Exit status: 0 installed; 1 cancelled by the user; 2 stopped by setup itself;
; 3 the program still runs and nothing was changed; 4 a newer version is installed
; and nothing was changed.
;
; Without the Microsoft Edge WebView2 runtime the program cannot show its window:
; setup looks for it and, when it is missing, says so and offers Microsoft's page
; (silent and passive runs ask nothing and leave it to the program).
;
; The uninstaller takes /S as well, and the same exit statuses (3: the program
; still runs and nothing was removed). Its uninstall entry runs it in place
; ("_?=<folder>", last on the line) so that whoever starts it waits for its end,
; everything removed but its own file and the folder, which a copy of it in a
; folder of its own under Program Files removes a moment later; run as plain "uninstall.exe" it hands
; over to a copy of itself and returns at once, as every NSIS uninstaller does. It removes what setup wrote, and the
; program's link entry of each user whose registry is loaded when it names this
; installation; nothing of the user's: settings (application data folder), web
; view data and downloads (local application data folder) stay, as do the plugins
; in the shared VST3 folder.

Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define PRODUCT "Mervanto Tarn"
!define IDENTIFIER "com.mervantoaudio.tarn"
!ifndef COMPANY
  !define COMPANY "mervantoaudio"
!endif
!define EXE "mervanto-tarn.exe"
!define SCHEME "mervantotarn"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SCHEME_KEY "Software\Classes\${SCHEME}"
; The program's main window (host/windows/app_host.cpp) and the message that asks
; it to quit. A registered window message is what reaches the program from an
; elevated setup: the system lets a process send to one of lower integrity, while
; the program's single-instance pipe hands links only to a process of its own
; user, and an administrator who answered the prompt may be another account.
!define WINDOW_CLASS "MervantoTarnWindow"
!define QUIT_MESSAGE "com.mervantoaudio.tarn.quit"
!define EXIT_PROGRAM_RUNNING 3
!define EXIT_NEWER_INSTALLED 4
; The runtime's product code in EdgeUpdate's keys, and Microsoft's page for it
; (the program names the same page, host/windows/runtime_missing.hpp).
!define RUNTIME_CLIENT_KEY "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/#download"

!ifdef SIGN_COMMAND
  !finalize '"${SIGN_COMMAND}" "%1"' = 0
  !uninstfinalize '"${SIGN_COMMAND}" "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COMPANY}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"
!include "x64.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var Passive
Var Update
; 1 while a window of the program stays after it was asked to quit; 0 when the
; file is held by a process with no window here (another account's program, or
; the program's elevated copy at work), whose user the tray's quit cannot reach.
Var WindowStays
Var HeldText

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one of systems that speak neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

LangString RuntimeMissing ${LANG_FRENCH} "Mervanto Tarn a besoin du runtime Microsoft Edge WebView2, qui n'est pas installé sur cet ordinateur.$\r$\n$\r$\nTéléchargez-le sur la page de Microsoft :$\r$\n${RUNTIME_PAGE}$\r$\n$\r$\nOuvrir cette page maintenant ?"
LangString RuntimeMissing ${LANG_ENGLISH} "Mervanto Tarn needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nDownload it from Microsoft's page:$\r$\n${RUNTIME_PAGE}$\r$\n$\r$\nOpen this page now?"
LangString ProgramRunning ${LANG_FRENCH} "Mervanto Tarn est toujours ouvert et ne s'est pas fermé.$\r$\n$\r$\nQuittez-le (« Quitter Mervanto Tarn » dans le menu de son icône, près de l'horloge), puis choisissez Réessayer."
LangString ProgramRunning ${LANG_ENGLISH} "Mervanto Tarn is still running and did not close.$\r$\n$\r$\nQuit it ($\"Quit Mervanto Tarn$\" in the menu of its icon, near the clock), then choose Retry."
LangString ProgramHeldElsewhere ${LANG_FRENCH} "Le fichier de Mervanto Tarn est encore utilisé, par un programme d'un autre compte de cet ordinateur ou par une installation en cours.$\r$\n$\r$\nFermez ce programme ou déconnectez ce compte, puis choisissez Réessayer."
LangString ProgramHeldElsewhere ${LANG_ENGLISH} "Mervanto Tarn's file is still in use, by a program of another account on this computer or by an installation in progress.$\r$\n$\r$\nClose that program or sign that account out, then choose Retry."
LangString NewerInstalled ${LANG_FRENCH} "Une version plus récente de Mervanto Tarn est installée ($R0).$\r$\n$\r$\nInstaller la version ${VERSION} à sa place ?"
LangString NewerInstalled ${LANG_ENGLISH} "A newer version of Mervanto Tarn is installed ($R0).$\r$\n$\r$\nInstall version ${VERSION} in its place?"

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
  SetShellVarContext all
  SetRegView 64
  ; A later setup goes where the first one went.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
  ${AndIf} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
    StrCpy $INSTDIR $1
  ${EndIf}
  Call CheckVersion
  Call CheckRuntime
FunctionEnd

; An older version over a newer one is asked about, and refused without /DOWNGRADE
; when nothing may be asked.
Function CheckVersion
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $R0 == ""
    Return
  ${EndIf}
  ${VersionCompare} "${VERSION}" $R0 $1
  ${If} $1 != 2
    Return
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DOWNGRADE" $1
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  ${IfNot} ${Silent}
  ${AndIf} $Passive != 1
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "$(NewerInstalled)" IDYES downgrade
  ${EndIf}
  SetErrorLevel ${EXIT_NEWER_INSTALLED}
  Quit
  downgrade:
FunctionEnd

; The runtime found as Microsoft documents it: its version ("pv") per machine, in
; the registry's 32-bit view, or per user; missing, empty or "0.0.0.0" is none.
Function CheckRuntime
  SetRegView 32
  ReadRegStr $0 HKLM "${RUNTIME_CLIENT_KEY}" "pv"
  SetRegView 64
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "${RUNTIME_CLIENT_KEY}" "pv"
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Return
  ${EndIf}
  ${If} ${Silent}
  ${OrIf} $Passive == 1
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(RuntimeMissing)" IDNO runtime_done
  ExecShell "open" "${RUNTIME_PAGE}"
  runtime_done:
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

;   Asking the program to quit, for setup and for the uninstaller.
!macro CLOSE_PROGRAM un
; Each window of the program is asked to quit; a program that says yes (1) is
; given a few seconds to end. The answer is not awaited for long: a program that
; hangs is left to the wait for its file.
Function ${un}AskProgramToQuit
  System::Call 'user32::RegisterWindowMessageW(w "${QUIT_MESSAGE}") i .R1'
  StrCpy $R0 0
  ${Do}
    FindWindow $R2 "${WINDOW_CLASS}"
    ; None left, or one that was asked already and stays.
    ${If} $R2 == 0
    ${OrIf} $R2 == $R0
      ${Break}
    ${EndIf}
    StrCpy $R0 $R2
    System::Call 'user32::GetWindowThreadProcessId(p R2, *i .R3) i'
    ; SYNCHRONIZE
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R3) p .R4'
    ; SMTO_ABORTIFHUNG, 5 s
    StrCpy $R5 0
    System::Call 'user32::SendMessageTimeoutW(p R2, i R1, p 0, p 0, i 2, i 5000, *p .R5) p'
    ${If} $R4 P<> 0
      ${If} $R5 == 1
        System::Call 'kernel32::WaitForSingleObject(p R4, i 10000) i'
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p R4)'
    ${EndIf}
  ${Loop}
  StrCpy $WindowStays 0
  ${If} $R2 != 0
    StrCpy $WindowStays 1
  ${EndIf}
FunctionEnd

; $0 = 1 once the program's file can be written (no process runs it any more),
; waited for up to 10 s: the self-update's program ends by itself right after
; starting setup, and a start that has no window yet may end too.
Function ${un}WaitForProgramFile
  StrCpy $0 1
  StrCpy $2 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
      Return
    ${EndIf}
    ClearErrors
    FileOpen $3 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $3
      Return
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 > 100
      StrCpy $0 0
      Return
    ${EndIf}
    Sleep 100
  ${Loop}
FunctionEnd

; The program still runs: the user may quit it and retry (the function returns),
; or give up; a silent run gives up at once. Giving up stops before anything is
; changed, with its own exit status.
Function ${un}ProgramHeld
  StrCpy $HeldText "$(ProgramRunning)"
  ${If} $WindowStays != 1
    StrCpy $HeldText "$(ProgramHeldElsewhere)"
  ${EndIf}
  ${IfNot} ${Silent}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$HeldText" IDRETRY retry
  ${EndIf}
  SetErrorLevel ${EXIT_PROGRAM_RUNNING}
  ; Passive: the box was the only question, and the window closes by itself.
  ${If} $Passive == 1
    Quit
  ${EndIf}
  DetailPrint "$HeldText"
  Abort
  retry:
FunctionEnd

; Returns once no process runs the program's file; otherwise ProgramHeld decides.
Function ${un}CloseProgram
  ${Do}
    Call ${un}AskProgramToQuit
    Call ${un}WaitForProgramFile
    ${If} $0 == 1
      Return
    ${EndIf}
    Call ${un}ProgramHeld
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_PROGRAM ""
!insertmacro CLOSE_PROGRAM "un."

Section "${PRODUCT}"
  SetOutPath "$INSTDIR"
  ; Nothing is written before the program's file is replaced: a run that cannot
  ; replace it leaves the installed version whole, its entry included.
  replace:
  Call CloseProgram
  ClearErrors
  SetOverwrite try
  File "/oname=${EXE}" "${PROGRAM}"
  SetOverwrite on
  ${If} ${Errors}
    Call ProgramHeld
    Goto replace
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"

  ; The program's links: a URL protocol whose open command hands the link over as
  ; the one argument.
  WriteRegStr HKLM "${SCHEME_KEY}" "" "URL:${PRODUCT}"
  WriteRegStr HKLM "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKLM "${SCHEME_KEY}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKLM "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}",0'
  ; Whoever runs these waits for the uninstaller's end ("_?=", see the header).
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Every start by setup: the finish page's and the one after an update. The
; program runs with the user's own rights, never setup's raised ones (an elevated
; instance would keep later starts of the user from reaching it): explorer.exe
; hands the start to the desktop's running shell, the user's own process.
Function StartProgram
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
FunctionEnd

; After an update the program comes back by itself.
Function .onInstSuccess
  ${If} $Update == 1
    Call StartProgram
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  Call un.RemoveAfter
FunctionEnd

Section "Uninstall"
  ; The program first: while it runs nothing is removed.
  remove:
  Call un.CloseProgram
  Delete "$INSTDIR\${EXE}"
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    Call un.ProgramHeld
    Goto remove
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${SCHEME_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The program also registers its links for each user who runs it: each entry
  ; that names this installation goes, in every user's registry that is loaded
  ; (those of the users signed in; HKEY_CURRENT_USER is this one's).
  StrCpy $R0 0
  ${Do}
    EnumRegKey $R1 HKU "" $R0
    ${If} $R1 == ""
      ${Break}
    ${EndIf}
    IntOp $R0 $R0 + 1
    ReadRegStr $R2 HKU "$R1\${SCHEME_KEY}\shell\open\command" ""
    ${If} $R2 == '"$INSTDIR\${EXE}" "%1"'
      DeleteRegKey HKU "$R1\${SCHEME_KEY}"
    ${EndIf}
  ${Loop}
  ReadRegStr $R2 HKCU "${SCHEME_KEY}\shell\open\command" ""
  ${If} $R2 == '"$INSTDIR\${EXE}" "%1"'
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}
  Call un.RemoveSelf
SectionEnd

; Run in place (the uninstall entry's "_?="), the uninstaller holds its own file
; open until it ends, so neither that file nor the folder can go while it runs: a
; copy of it waits for its end and removes both, then itself and its folder.
; Everything else is gone when the uninstaller returns. The copy runs elevated,
; so it lives in a new folder under Program Files, which only administrators can
; write, never in %TEMP%: an administrator's own unelevated programs can write
; there and could put their own file in its place before it is started.
Function un.RemoveSelf
  ${If} $EXEPATH != "$INSTDIR\uninstall.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Return
  ${EndIf}
  ; A name no one else has, made by the system in Program Files itself.
  GetTempFileName $0 "$PROGRAMFILES64"
  Delete $0
  ClearErrors
  CreateDirectory $0
  CopyFiles /SILENT "$EXEPATH" "$0\uninstall.exe"
  ${If} ${Errors}
    ; No copy: both go at the next restart.
    Delete "$0\uninstall.exe"
    RMDir $0
    Delete /REBOOTOK "$INSTDIR\uninstall.exe"
    RMDir /REBOOTOK "$INSTDIR"
    Return
  ${EndIf}
  System::Call 'kernel32::GetCurrentProcessId() i .r1'
  Exec '"$0\uninstall.exe" /AFTER=$1 _?=$INSTDIR'
FunctionEnd

; The copy started by RemoveSelf; it removes nothing of an installation whose
; program is still there.
Function un.RemoveAfter
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AFTER=" $1
  ${If} ${Errors}
    Return
  ${EndIf}
  ; SYNCHRONIZE. Waited for with no limit: the uninstaller ends only when its
  ; last page is closed, however long that stays open.
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
  ${If} $2 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r2, i -1) i'
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  ; What cannot go now (a file someone still holds) goes at the next restart.
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    Delete /REBOOTOK "$INSTDIR\uninstall.exe"
    RMDir /REBOOTOK "$INSTDIR"
  ${EndIf}
  Delete /REBOOTOK "$EXEPATH"
  RMDir /REBOOTOK "$EXEDIR"
  SetErrorLevel 0
  Quit
FunctionEnd
