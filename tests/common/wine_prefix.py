"""A Wine prefix of its own for one test file, removed with everything in it at the
end, and the display Wine draws its windows on.

    sys.path.insert(0, "<repository>/tests/common")
    from wine_prefix import WinePrefix
    wine = WinePrefix("tarn-nsis-")      # made and started: wine.env has WINEPREFIX, DISPLAY
    ...
    wine.close()
"""
import getpass
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e", "program"))
from harness import Xvfb  # noqa: E402


class WinePrefix:
    def __init__(self, name):
        self.work = tempfile.mkdtemp(prefix=name)
        self.xvfb = None
        try:
            self.env = dict(os.environ, WINEPREFIX=os.path.join(self.work, "prefix"), WINEDEBUG="-all")
            self.env.pop("WAYLAND_DISPLAY", None)
            # Windows (a setup's progress, the program's window and tray) need a display.
            self.xvfb = Xvfb()
            self.env["DISPLAY"] = self.xvfb.display
            made = self.run(["wineboot", "--init"])
            if made.returncode != 0:
                raise RuntimeError("wineboot --init failed: " + made.stderr[-2000:])
            self.wait()
        except BaseException:
            self.close()
            raise

    def run(self, argv, timeout=300, env=None):
        return subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env or self.env,
                              timeout=timeout, encoding="utf-8", errors="replace")

    def wait(self, timeout=300):
        """Until the prefix's last process has ended (what a step started included)."""
        self.run(["wineserver", "-w"], timeout=timeout)

    def drive_c(self, *parts):
        return os.path.join(self.env["WINEPREFIX"], "drive_c", *parts)

    def user_folder(self, *parts):
        """The user's profile folder in the prefix, named after the user running Wine."""
        return self.drive_c("users", getpass.getuser(), *parts)

    def close(self):
        if os.path.isdir(os.path.join(self.work, "prefix")):
            self.run(["wineserver", "-k"], timeout=60)
        if self.xvfb:
            self.xvfb.stop()
        shutil.rmtree(self.work, ignore_errors=True)
