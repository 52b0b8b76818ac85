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
import tempfile


def start_xvfb():
    """An Xvfb on a display number it finds free itself (several suites run at once)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as announced:
        while not number.endswith(b"\n"):
            byte = announced.read(1)
            if not byte:
                xvfb.kill()
                xvfb.wait()
                raise RuntimeError("Xvfb ended without naming its display")
            number += byte
    return xvfb, ":" + number.decode().strip()


class WinePrefix:
    def __init__(self, name):
        self.work = tempfile.mkdtemp(prefix=name)
        self.xvfb = None
        try:
            self.env = dict(os.environ, WINEPREFIX=os.path.join(self.work, "prefix"), WINEDEBUG="-all")
            self.env.pop("WAYLAND_DISPLAY", None)
            # Windows (a setup's progress, the program's window and tray) need a display.
            self.xvfb, self.env["DISPLAY"] = start_xvfb()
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
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)
