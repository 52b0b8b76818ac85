"""The Windows setup program (NSIS) under Wine, around a stand-in program that
records its starts and, when told, stays running as the program does in the tray
(stand_in_program.c): install, update and uninstall in silent, passive and page
modes, over a program that quits when asked and one that will not, an older
version over a newer one, the user's data and link entries. setup_driver.c runs
setup as a user would: it answers setup's boxes and presses its pages' buttons.

    python3 test_windows_setup.py --script packaging/windows/mervanto-tarn.nsi \
        --icon-script host/icon/render_icons.py

Status 77 (skipped) when makensis, Wine, Xvfb or the MinGW compiler is missing.
One Wine prefix serves every step, in a temporary folder removed at the end.
"""
import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from suite_main import parse_options, run_tests  # noqa: E402
from wine_prefix import WinePrefix  # noqa: E402

OPTIONS = None
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.mervantoaudio.tarn"
SCHEME_KEY = r"HKCR\mervantotarn"
# The program's link entry for the user who runs it (host/windows/scheme_registration.cpp).
USER_SCHEME = r"Software\Classes\mervantotarn"
# The runtime the program needs, as its installer records it: with it, the usual
# pages ask nothing about it.
RUNTIME_KEY = r"HKLM\Software\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
FOLDER = r"C:\Program Files\Mervanto Tarn"
PROGRAM = FOLDER + r"\mervanto-tarn.exe"
HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = ("makensis", "wine", "wineserver", "wineboot", "Xvfb", "x86_64-w64-mingw32-gcc")
STILL_RUNNING = 3  # setup's exit status when the program will not quit
NEWER_INSTALLED = 4
RUNNING_TEXT = {"en": "Mervanto Tarn is still running and did not close.",
                "fr": "Mervanto Tarn est toujours ouvert et ne s'est pas fermé."}
# The file is held by a process with no window of the program here.
HELD_TEXT = {"en": "Mervanto Tarn's file is still in use, by a program of another account on this computer",
             "fr": "Le fichier de Mervanto Tarn est encore utilisé, par un programme d'un autre compte de cet ordinateur"}
NEWER_TEXT = {"en": "A newer version of Mervanto Tarn is installed (0.2.46).",
              "fr": "Une version plus récente de Mervanto Tarn est installée (0.2.46)."}


def run(argv, **kwargs):
    kwargs.setdefault("check", True)
    return subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class WindowsSetup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Setup's pages and the program's window need a display.
        cls.prefix = WinePrefix("tarn-nsis-")
        cls.addClassCleanup(cls.prefix.close)
        cls.work, cls.env = cls.prefix.work, cls.prefix.env
        icon = os.path.join(cls.work, "icon.ico")
        run([sys.executable, OPTIONS.icon_script, "--ico", icon])
        cls.driver = os.path.join(cls.work, "setup-driver.exe")
        run(["x86_64-w64-mingw32-gcc", "-O2", "-municode", "-o", cls.driver, os.path.join(HERE, "setup_driver.c")])
        cls.setups = {}
        for version in ("0.2.45", "0.2.46"):
            program = os.path.join(cls.work, f"stand-in-{version}.exe")
            run(["x86_64-w64-mingw32-gcc", "-O2", f'-DSTAND_IN_VERSION="{version}"', "-o", program,
                 os.path.join(HERE, "stand_in_program.c")])
            out = os.path.join(cls.work, f"mervanto-tarn-{version}-setup.exe")
            run(["makensis", "-V2", f"-DVERSION={version}", f"-DPROGRAM={program}", f"-DICON={icon}",
                 f"-DOUTFILE={out}", OPTIONS.script])
            cls.setups[version] = out
        run(["wine", "reg", "add", RUNTIME_KEY, "/v", "pv", "/d", "131.0.2903.70", "/f"], env=cls.env)

    def setUp(self):
        # Each case starts with nothing installed and no program running.
        self.programs = []
        self.addCleanup(self.clean_up)

    def clean_up(self):
        for program in self.programs:
            if program.poll() is None:
                program.kill()
                program.wait(timeout=30)
        self.prefix.wait()
        if self.registry(UNINSTALL_KEY) is not None:
            self.drive(self.registry(UNINSTALL_KEY)["QuietUninstallString"])
            self.prefix.wait()
        try:
            os.remove(self.drive_c("tarn-started.txt"))
        except FileNotFoundError:
            pass

    # --- steps ------------------------------------------------------------------

    def wine(self, *argv):
        result = run(["wine", *argv], env=self.env, check=False, timeout=300)
        # Setup hands work to processes of its own (the uninstaller copies itself
        # and ends at once); the step is over when the prefix's last process is.
        self.prefix.wait()
        return result

    def drive(self, command_line, pages=False, answers=(), locale=None):
        """(exit status, [texts of the boxes shown]) of one run of `command_line`,
        as soon as it has ended (what it started may still run)."""
        argv = ["wine", self.driver] + (["--pages"] if pages else [])
        for answer in answers:
            argv += ["--answer", answer]
        env = dict(self.env, LANG=locale, LC_ALL=locale) if locale else self.env
        result = run(argv + [command_line], env=env, check=False, timeout=900)
        self.assertEqual(result.returncode, 0, result.stderr)
        ended = json.loads(result.stdout)
        self.last_process = ended["process"]
        return ended["status"], ended["boxes"]

    def setup(self, version, *switches, **driving):
        return self.drive(" ".join([f'"{windows_path(self.setups[version])}"', *switches]), **driving)

    def install(self, version):
        self.assertEqual(self.wine(self.setups[version], "/S", "/DOWNGRADE").returncode, 0)
        self.assertEqual(self.installed(), (version, version))

    def uninstall(self, quiet=True, **driving):
        """Runs the uninstall entry's command, as Windows' settings and package managers do."""
        return self.drive(self.registry(UNINSTALL_KEY)["QuietUninstallString" if quiet else "UninstallString"],
                          pages=not quiet, **driving)

    def add_link_entry(self, key, exe):
        for sub, name, data in (("", None, "URL:Mervanto Tarn"), ("", "URL Protocol", ""),
                                (r"\DefaultIcon", None, f'"{exe}",0'), (r"\shell\open\command", None, f'"{exe}" "%1"')):
            value = ["/v", name] if name else ["/ve"]
            run(["wine", "reg", "add", key + sub, *value, "/d", data, "/f"], env=self.env)
        self.assertEqual(self.registry(key + r"\shell\open\command")["(Default)"], f'"{exe}" "%1"')

    def start_program(self, *argv):
        """The installed program, kept running (--stay, --refuse); once it has its window."""
        before = self.starts().count("running")
        program = subprocess.Popen(["wine", PROGRAM, *argv], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.programs.append(program)
        deadline = time.time() + 60
        while self.starts().count("running") == before and time.time() < deadline:
            time.sleep(0.2)
        self.assertGreater(self.starts().count("running"), before, "the program did not start")
        return program

    # --- what is seen -------------------------------------------------------------

    def drive_c(self, *parts):
        return self.prefix.drive_c(*parts)

    def registry(self, key):
        """{value name: data} of one key, or None when the key is missing."""
        result = run(["wine", "reg", "query", key], env=self.env, check=False)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            # "    name    REG_SZ    data", the data empty for an empty text.
            found = re.match(r"^ {4}(.*?) {4}(REG_[A-Z_]+)(?: {4}(.*))?$", line)
            if found:
                values[found[1]] = found[3] or ""
        return values

    def installed(self):
        """(the uninstall entry's version, the version of the program's file on disk); None for either missing."""
        entry = self.registry(UNINSTALL_KEY)
        try:
            with open(self.drive_c("Program Files", "Mervanto Tarn", "mervanto-tarn.exe"), "rb") as f:
                mark = re.search(rb"stand-in version ([0-9.]+);", f.read())
        except FileNotFoundError:
            mark = None
        return (entry["DisplayVersion"] if entry else None), (mark[1].decode() if mark else None)

    def starts(self):
        try:
            with open(self.drive_c("tarn-started.txt"), encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def program_starts(self):
        """The starts recorded: (version, command line, the id of the process that started it)."""
        found = []
        for line in self.starts():
            start = re.match(r"^parent=(\d+):.*? version=(\S+) (.*)$", line)
            if start:
                found.append((start[2], start[3], int(start[1])))
        return found

    def assert_started_by_shell(self, start, version, setup_process):
        """`start` is of `version`, with no argument, and its parent is not setup:
        setup hands it to explorer.exe (under Wine the explorer.exe that setup
        starts opens it and ends before the program can read its name, so only
        the ids tell that setup did not start it itself)."""
        self.assertEqual(start[:2], (version, f'"{PROGRAM}"'))
        self.assertNotEqual(start[2], setup_process, "setup started the program itself, with its rights")

    def wait_for_starts(self, count):
        deadline = time.time() + 60
        while len(self.program_starts()) < count and time.time() < deadline:
            time.sleep(0.2)
        return self.program_starts()

    # --- cases ----------------------------------------------------------------------

    def test_install_update_uninstall(self):
        folder = self.drive_c("Program Files", "Mervanto Tarn")
        program_files = sorted(os.listdir(self.drive_c("Program Files")))
        program = f'"{PROGRAM}"'

        # Silent install: files, uninstall entry, scheme; the program is not started.
        self.assertEqual(self.wine(self.setups["0.2.45"], "/S").returncode, 0)
        self.assertEqual(sorted(os.listdir(folder)), ["mervanto-tarn.exe", "uninstall.exe"])
        entry = self.registry(UNINSTALL_KEY)
        self.assertIsNotNone(entry)
        self.assertEqual(entry["DisplayName"], "Mervanto Tarn")
        self.assertEqual(entry["DisplayVersion"], "0.2.45")
        self.assertEqual(entry["Publisher"], "mervantoaudio")
        self.assertEqual(entry["InstallLocation"], FOLDER)
        # The entry's commands run the uninstaller in place, so that whoever runs them waits for the end.
        self.assertEqual(entry["UninstallString"], rf'"{FOLDER}\uninstall.exe" _?={FOLDER}')
        self.assertEqual(entry["QuietUninstallString"], rf'"{FOLDER}\uninstall.exe" /S _?={FOLDER}')
        self.assertEqual(self.registry(SCHEME_KEY)["URL Protocol"], "")
        self.assertEqual(self.registry(SCHEME_KEY + r"\shell\open\command")["(Default)"], program + ' "%1"')
        self.assertTrue(os.path.exists(self.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                                                    "Mervanto Tarn.lnk")))
        self.assertEqual(self.starts(), [])

        # What the user has made meanwhile, where the program keeps it: its settings
        # (core/src/install/locations.cpp) and its web view's data (host/commands/data_folder.cpp).
        settings = self.prefix.user_folder("AppData", "Roaming", "Mervanto Audio", "Tarn", "settings.json")
        web_data = self.prefix.user_folder("AppData", "Local", "com.mervantoaudio.tarn", "webview", "Local State")
        for path, text in ((settings, '{"vst3_dir":"D:\\\\VST3"}'), (web_data, "{}")):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

        # The self-update's way: passive mode, and the program started again at the
        # end, by the desktop's shell with the user's own rights, not by setup.
        self.assertEqual(self.setup("0.2.46", "/P", "/UPDATE"), (0, []))
        self.assertEqual(self.installed(), ("0.2.46", "0.2.46"))
        starts = self.wait_for_starts(1)
        self.assertEqual(len(starts), 1, "the program was not started again after the update")
        self.assert_started_by_shell(starts[0], "0.2.46", self.last_process)

        # The program registers its links for each user who runs it, as
        # scheme_registration.cpp writes them: another user's entry (Wine loads no
        # registry of a second user; the default user's is loaded and walked the
        # same way) naming this installation, and this user's naming another copy.
        other_user = "HKU\\.Default\\" + USER_SCHEME
        other_copy = "HKCU\\" + USER_SCHEME
        self.add_link_entry(other_user, PROGRAM)
        self.add_link_entry(other_copy, r"C:\Tools\mervanto-tarn.exe")

        # The quiet uninstall returns once it is done: at its return the program,
        # the entry, the shortcut and the link entries are gone; the uninstaller's
        # own file and the folder follow once it has ended.
        self.assertEqual(self.uninstall(), (0, []))
        self.assertFalse(os.path.exists(os.path.join(folder, "mervanto-tarn.exe")))
        self.assertIsNone(self.registry(UNINSTALL_KEY))
        self.assertIsNone(self.registry(SCHEME_KEY))
        self.assertIsNone(self.registry(other_user))
        self.assertFalse(os.path.exists(self.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                                                     "Mervanto Tarn.lnk")))
        self.prefix.wait()
        self.assertFalse(os.path.exists(folder))
        # The uninstaller's copy ran from a folder of its own beside the
        # installation (never the writable %TEMP%), which it removes at its end.
        self.assertEqual(sorted(os.listdir(self.drive_c("Program Files"))), program_files)
        # Nothing of the user's goes.
        self.assertTrue(os.path.isfile(settings))
        self.assertTrue(os.path.isfile(web_data))
        self.assertEqual(self.registry(other_copy + r"\shell\open\command")["(Default)"],
                         r'"C:\Tools\mervanto-tarn.exe" "%1"')

    def test_upgrade_and_uninstall_a_running_program(self):
        folder = self.drive_c("Program Files", "Mervanto Tarn")
        # (mode, setup's switches, its pages pressed, whether the uninstall is the quiet one)
        for mode, switches, pages, quiet in (("silent", ["/S"], False, True), ("passive", ["/P"], False, True),
                                             ("pages", [], True, False)):
            with self.subTest(mode=mode):
                self.install("0.2.45")
                before = len(self.program_starts())
                running = self.start_program("--stay")

                # Asked to quit, it ends as its tray's quit would, and the new version goes in.
                self.assertEqual(self.setup("0.2.46", *switches, pages=pages), (0, []))
                self.assertEqual(running.wait(timeout=60), 0)
                self.assertIn("quit", self.starts())
                self.assertEqual(self.installed(), ("0.2.46", "0.2.46"))
                starts = self.wait_for_starts(before + (2 if pages else 1))
                if pages:
                    # The finish page starts the new program through the shell, not as setup's child.
                    self.assert_started_by_shell(starts[-1], "0.2.46", self.last_process)
                self.assertEqual(len(starts), before + (2 if pages else 1), starts)

                # Uninstalling while it runs asks it to quit too, and removes everything,
                # this user's link entry included.
                running = self.start_program("--stay")
                self.add_link_entry("HKCU\\" + USER_SCHEME, PROGRAM)
                self.assertEqual(self.uninstall(quiet=quiet), (0, []))
                self.assertEqual(running.wait(timeout=60), 0)
                self.assertEqual(self.installed(), (None, None))
                self.assertIsNone(self.registry("HKCU\\" + USER_SCHEME))
                self.prefix.wait()
                self.assertFalse(os.path.exists(folder))
                os.remove(self.drive_c("tarn-started.txt"))

    def test_a_program_that_will_not_quit_stops_setup_and_the_uninstaller(self):
        self.install("0.2.45")
        stubborn = self.start_program("--refuse")

        def asked():
            return self.starts().count("refused")

        # Silent: nothing changes, and the status says why.
        self.assertEqual(self.setup("0.2.46", "/S"), (STILL_RUNNING, []))
        self.assertEqual(self.installed(), ("0.2.45", "0.2.45"))
        self.assertEqual(asked(), 1)
        # Passive and the pages say so and offer to retry; each retry asks again.
        status, boxes = self.setup("0.2.46", "/P", answers=["cancel"])
        self.assertEqual(status, STILL_RUNNING)
        self.assertEqual(len(boxes), 1)
        self.assertTrue(boxes[0].startswith(RUNNING_TEXT["en"]), boxes)
        status, boxes = self.setup("0.2.46", pages=True, answers=["retry", "cancel"], locale="fr_FR.UTF-8")
        self.assertEqual(status, STILL_RUNNING)
        self.assertEqual(len(boxes), 2)
        self.assertTrue(all(box.startswith(RUNNING_TEXT["fr"]) for box in boxes), boxes)
        self.assertEqual(asked(), 4)
        self.assertEqual(self.installed(), ("0.2.45", "0.2.45"))

        # The uninstaller removes nothing while it runs, and does not say it succeeded.
        self.assertEqual(self.uninstall(), (STILL_RUNNING, []))
        status, boxes = self.uninstall(quiet=False, answers=["cancel"])
        self.assertEqual((status, len(boxes)), (STILL_RUNNING, 1))
        self.assertTrue(boxes[0].startswith(RUNNING_TEXT["en"]), boxes)
        self.assertEqual(self.installed(), ("0.2.45", "0.2.45"))
        self.assertTrue(os.path.isfile(self.drive_c("Program Files", "Mervanto Tarn", "uninstall.exe")))
        self.assertIsNotNone(self.registry(SCHEME_KEY))
        self.assertIsNone(stubborn.poll())
        stubborn.kill()
        stubborn.wait(timeout=30)

        # Quit between two tries (here: it answers the second request), the retry goes on.
        once = self.start_program("--refuse", "1")
        status, boxes = self.setup("0.2.46", pages=True, answers=["retry"])
        self.assertEqual((status, len(boxes)), (0, 1))
        self.assertEqual(once.wait(timeout=60), 0)
        self.assertEqual(self.installed(), ("0.2.46", "0.2.46"))

        # A copy with no window to ask (another account's, or one at work elevated):
        # the box says what may hold the file rather than point at the tray.
        holder = self.start_program("--hold")
        status, boxes = self.setup("0.2.46", "/P", answers=["cancel"])
        self.assertEqual((status, len(boxes)), (STILL_RUNNING, 1))
        self.assertTrue(boxes[0].startswith(HELD_TEXT["en"]), boxes)
        status, boxes = self.uninstall(quiet=False, answers=["cancel"], locale="fr_FR.UTF-8")
        self.assertEqual((status, len(boxes)), (STILL_RUNNING, 1))
        self.assertTrue(boxes[0].startswith(HELD_TEXT["fr"]), boxes)
        self.assertEqual(self.installed(), ("0.2.46", "0.2.46"))
        holder.kill()
        holder.wait(timeout=30)

    def test_an_older_version_over_a_newer_one(self):
        self.install("0.2.46")
        # Silent and passive runs refuse; nothing changes.
        for switches in (["/S"], ["/P"]):
            self.assertEqual(self.setup("0.2.45", *switches), (NEWER_INSTALLED, []))
            self.assertEqual(self.installed(), ("0.2.46", "0.2.46"))
        # The pages ask, in the system's language, and English where it is neither.
        for locale, lang in (("fr_FR.UTF-8", "fr"), ("fr_CA.UTF-8", "fr"), ("en_US.UTF-8", "en"),
                             ("de_DE.UTF-8", "en"), ("ja_JP.UTF-8", "en")):
            with self.subTest(locale=locale):
                status, boxes = self.setup("0.2.45", pages=True, answers=["no"], locale=locale)
                self.assertEqual(status, NEWER_INSTALLED)
                self.assertEqual(len(boxes), 1)
                self.assertTrue(boxes[0].startswith(NEWER_TEXT[lang]), boxes)
                self.assertIn("0.2.45", boxes[0])
                self.assertEqual(self.installed(), ("0.2.46", "0.2.46"))
        # A yes, or the switch, installs the older one.
        self.assertEqual(self.setup("0.2.45", pages=True, answers=["yes"])[0], 0)
        self.assertEqual(self.installed(), ("0.2.45", "0.2.45"))
        self.wine(self.setups["0.2.46"], "/S")
        self.assertEqual(self.setup("0.2.45", "/S", "/DOWNGRADE"), (0, []))
        self.assertEqual(self.installed(), ("0.2.45", "0.2.45"))

    def test_every_start_of_the_program_goes_through_one_function(self):
        # The runs above show that setup does not start the program itself; under
        # Wine every process has the full token and the explorer.exe setup starts
        # ends before the program can see it, so only the script shows that both
        # starts go through explorer.exe, which on Windows hands them to the
        # desktop's shell and its user's own rights.
        with open(OPTIONS.script, encoding="utf-8") as f:
            script = f.read()
        starts = [line.strip() for line in script.splitlines() if re.match(r"\s*Exec(Wait|Shell)?\b", line)
                  and "${EXE}" in line]
        self.assertEqual(starts, ['Exec \'"$WINDIR\\explorer.exe" "$INSTDIR\\${EXE}"\''])
        body = re.search(r"^Function StartProgram\n(.*?)^FunctionEnd", script, re.S | re.M)
        self.assertIsNotNone(body)
        self.assertIn(starts[0], body[1])
        self.assertIn("!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram", script)
        on_success = re.search(r"^Function \.onInstSuccess\n(.*?)^FunctionEnd", script, re.S | re.M)
        self.assertIn("Call StartProgram", on_success[1])


if __name__ == "__main__":
    OPTIONS, argv = parse_options("script", "icon-script")
    sys.exit(run_tests(argv, tools=TOOLS))
