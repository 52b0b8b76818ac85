"""The Windows setup program (NSIS) under Wine: a silent install, an update in
passive mode that starts the program again, and a silent uninstall that leaves the
user's data alone. The program inside is a small stand-in that records its starts.

    python3 test_windows_setup.py --script packaging/windows/mervanto-tarn.nsi \
        --icon-script host/icon/render_icons.py [--program mervanto-tarn.exe]

Status 77 (skipped) when makensis, Wine, Xvfb or the MinGW compiler is missing.
One Wine prefix serves every step, in a temporary folder removed at the end.
"""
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
HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = ("makensis", "wine", "wineserver", "wineboot", "Xvfb", "x86_64-w64-mingw32-gcc")


def run(argv, **kwargs):
    kwargs.setdefault("check", True)
    return subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)


class WindowsSetup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Passive mode shows a progress window, which Wine can only make with a display.
        cls.prefix = WinePrefix("tarn-nsis-")
        cls.addClassCleanup(cls.prefix.close)
        cls.work, cls.env = cls.prefix.work, cls.prefix.env
        icon = os.path.join(cls.work, "icon.ico")
        run([sys.executable, OPTIONS.icon_script, "--ico", icon])
        program = os.path.join(cls.work, "stand-in.exe")
        run(["x86_64-w64-mingw32-gcc", "-O2", "-o", program, os.path.join(HERE, "stand_in_program.c")])
        cls.setups = {}
        for version in ("0.2.45", "0.2.46"):
            out = os.path.join(cls.work, f"mervanto-tarn-{version}-setup.exe")
            run(["makensis", "-V2", f"-DVERSION={version}", f"-DPROGRAM={program}", f"-DICON={icon}",
                 f"-DOUTFILE={out}", OPTIONS.script])
            cls.setups[version] = out

    def wine(self, *argv):
        result = run(["wine", *argv], env=self.env, check=False, timeout=300)
        # Setup hands work to processes of its own (the uninstaller copies itself
        # and ends at once); the step is over when the prefix's last process is.
        self.prefix.wait()
        return result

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

    def starts(self):
        try:
            with open(self.drive_c("tarn-started.txt"), encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_install_update_uninstall(self):
        folder = self.drive_c("Program Files", "Mervanto Tarn")
        program = r'"C:\Program Files\Mervanto Tarn\mervanto-tarn.exe"'

        # Silent install: files, uninstall entry, scheme; the program is not started.
        self.assertEqual(self.wine(self.setups["0.2.45"], "/S").returncode, 0)
        self.assertEqual(sorted(os.listdir(folder)), ["mervanto-tarn.exe", "uninstall.exe"])
        entry = self.registry(UNINSTALL_KEY)
        self.assertIsNotNone(entry)
        self.assertEqual(entry["DisplayName"], "Mervanto Tarn")
        self.assertEqual(entry["DisplayVersion"], "0.2.45")
        self.assertEqual(entry["Publisher"], "mervantoaudio")
        self.assertEqual(entry["InstallLocation"], r"C:\Program Files\Mervanto Tarn")
        self.assertEqual(entry["UninstallString"], r'"C:\Program Files\Mervanto Tarn\uninstall.exe"')
        self.assertEqual(entry["QuietUninstallString"], r'"C:\Program Files\Mervanto Tarn\uninstall.exe" /S')
        self.assertEqual(self.registry(SCHEME_KEY)["URL Protocol"], "")
        self.assertEqual(self.registry(SCHEME_KEY + r"\shell\open\command")["(Default)"], program + ' "%1"')
        self.assertTrue(os.path.exists(self.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                                                    "Mervanto Tarn.lnk")))
        self.assertEqual(self.starts(), [])

        # What the user has made meanwhile: settings and web view data.
        user_data = self.prefix.user_folder("AppData", "Local", "Mervanto Audio", "Tarn")
        os.makedirs(user_data, exist_ok=True)
        with open(os.path.join(user_data, "settings.json"), "w") as f:
            f.write('{"vst3_path":"D:\\\\VST3"}')

        # The self-update's way: passive mode, and the program started again at the end.
        self.assertEqual(self.wine(self.setups["0.2.46"], "/P", "/UPDATE").returncode, 0)
        self.assertEqual(self.registry(UNINSTALL_KEY)["DisplayVersion"], "0.2.46")
        deadline = time.time() + 60
        while not self.starts() and time.time() < deadline:
            time.sleep(0.2)
        self.assertEqual(len(self.starts()), 1, "the program was not started again after the update")
        self.assertIn("mervanto-tarn.exe", self.starts()[0])

        # The program registers its links for the user who runs it, too.
        user_scheme = r"HKCU\Software\Classes\mervantotarn"
        self.assertEqual(run(["wine", "reg", "add", user_scheme + r"\shell\open\command", "/ve", "/d",
                              program + ' "%1"', "/f"], env=self.env, check=False).returncode, 0)
        self.assertIsNotNone(self.registry(user_scheme + r"\shell\open\command"))

        # Silent uninstall: everything of setup goes, the user's data stays.
        self.assertEqual(self.wine(os.path.join(folder, "uninstall.exe"), "/S").returncode, 0)
        self.assertFalse(os.path.exists(folder))
        self.assertIsNone(self.registry(UNINSTALL_KEY))
        self.assertIsNone(self.registry(SCHEME_KEY))
        self.assertIsNone(self.registry(user_scheme))
        self.assertFalse(os.path.exists(self.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                                                     "Mervanto Tarn.lnk")))
        self.assertTrue(os.path.isfile(os.path.join(user_data, "settings.json")))


if __name__ == "__main__":
    OPTIONS, argv = parse_options("script", "icon-script")
    sys.exit(run_tests(argv, tools=TOOLS))
