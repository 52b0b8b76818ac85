"""Runs the real program under its own Xvfb and drives its window over WebDriver.

Standard library only. Each Program gets private XDG folders, so its single-instance
lock, web data and settings never meet those of another test or of the developer.
"""
import argparse
import base64
import contextlib
import ctypes
import fcntl
import json
import os
import pwd
import shutil
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ARTIFACTS = os.path.join(REPO, "test-artifacts", "program")


def parse_options(*required, **optional):
    """A test file's own options: `required` ones (`--close-tool` for "close-tool") and
    `optional` ones with their defaults (`local_image_origin=""`). Answers them and the
    command line left for unittest."""
    parser = argparse.ArgumentParser()
    for name in required:
        parser.add_argument(f"--{name}", required=True)
    for name, default in optional.items():
        parser.add_argument(f"--{name.replace('_', '-')}", default=default)
    options, rest = parser.parse_known_args()
    return options, [sys.argv[0], *rest]


# A 1 px square in the window's top-left corner, outside the document's own content,
# flipping between two almost transparent shades every 50 ms until stopped.
REPAINT_START = """const done = arguments[arguments.length - 1];
const dot = document.createElement("div");
dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
document.documentElement.appendChild(dot);
let shade = 0;
const timer = setInterval(() => {
  shade = 1 - shade;
  dot.style.backgroundColor = shade ? "rgba(0, 0, 0, 0.02)" : "rgba(0, 0, 0, 0.01)";
}, 50);
window.__harnessRepaint = () => { clearInterval(timer); dot.remove(); };
done(true);"""
REPAINT_STOP = """const done = arguments[arguments.length - 1];
window.__harnessRepaint?.();
done(true);"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=10.0, step=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


def isolate_network():
    """Moves this process (and all it starts later) into a network of its own with only
    a loopback interface, so that the local service can take the address compiled into
    the program's document while other suites use it too. Needs root; without it the
    suite shares the machine's loopback. Returns whether it worked."""
    clone_newnet = 0x40000000
    libc = ctypes.CDLL(None, use_errno=True)
    if os.geteuid() != 0 or libc.unshare(clone_newnet) != 0:
        return False
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack("16sH22x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sH22x", b"lo", flags | iff_up))
    return True


class SessionBus:
    """A private D-Bus session bus, as a desktop session has one (tray menu)."""

    def __init__(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("Xvfb ended without naming its display")
        self.display = ":" + number

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def install_url_recorder(program):
    """Makes a recorder the user's default application for web, e-mail and telephone links."""
    apps = os.path.join(program.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps)
    config = program.env["XDG_CONFIG_HOME"]
    os.makedirs(config)
    program.opened_log = os.path.join(program.home, "opened.txt")
    recorder = os.path.join(program.home, "recorder.sh")
    with open(recorder, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{program.opened_log}"\n')
    os.chmod(recorder, 0o755)
    with open(os.path.join(apps, "recorder.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Recorder\nExec={recorder} %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(
            f"x-scheme-handler/{s}=recorder.desktop\n" for s in ("http", "https", "mailto", "tel")))


class Program:
    """One running instance of the program, started by WebKitWebDriver."""

    def __init__(self, binary, xvfb, extra_env=None, args=(), prepare=None, home=None, keep_status=False,
                 as_user=None, name="program", session_timeouts=(120, 180)):
        """`home` starts again on the folders of an earlier Program (stopped with
        keep=True); `keep_status` records the program's exit status (`status()`);
        `as_user` runs driver and program as that user (setpriv); `session_timeouts`
        are how long each driver in turn may take to answer the session request."""
        self.binary = os.path.abspath(binary)
        self.name = name
        self.shots = 0
        self.home = home or tempfile.mkdtemp(prefix="tarn-e2e-")
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, 0o700, exist_ok=True)
        self.status_file = os.path.join(self.home, "status")
        if os.path.exists(self.status_file):
            os.remove(self.status_file)
        if keep_status:
            wrapper = os.path.join(self.home, "mervanto-tarn")
            with open(wrapper, "w") as f:
                f.write(f'#!/bin/sh\n"{self.binary}" "$@"\necho $? > "{self.status_file}"\n')
            os.chmod(wrapper, 0o755)
            self.binary = wrapper
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": xvfb.display,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "HOME": self.home,
            "NO_AT_BRIDGE": "1",
            # The driver passes the environment on to the program it starts; a test
            # build lets the session drive its window then, a release build never does.
            "MERVANTO_TARN_AUTOMATION": "1",
        })
        self.env.update(extra_env or {})
        if prepare:
            prepare(self)  # e.g. files in the private XDG folders before the program starts
        self.user = as_user
        if as_user:
            for folder, _, files in os.walk(self.home):
                for path in [folder, *(os.path.join(folder, f) for f in files)]:
                    os.chown(path, pwd.getpwnam(as_user).pw_uid, pwd.getpwnam(as_user).pw_gid)
        # On a loaded machine the driver now and then never hears back from a program it
        # started; a second driver with a fresh program gets through where waiting longer
        # does not.
        for attempt, timeout in enumerate(session_timeouts):
            try:
                self.session = self._start_session(args, timeout)
                break
            except (OSError, RuntimeError):
                self._end_driver()
                if attempt == len(session_timeouts) - 1:
                    if not home:
                        shutil.rmtree(self.home, ignore_errors=True)
                    raise

    def _start_session(self, args, timeout):
        self.port = free_port()
        self.driver = subprocess.Popen(
            self.as_user(["WebKitWebDriver", f"--port={self.port}"]), env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self._driver_ready, what="WebKitWebDriver")
        self.requested_at = time.time()  # the driver starts the program when asked for a session
        answer = self._request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.binary, "args": list(args)}}}},
            timeout=timeout)
        if not isinstance(answer, dict) or "sessionId" not in answer:
            raise RuntimeError(f"no WebDriver session: {answer}")
        return answer["sessionId"]

    def as_user(self, argv):
        if not self.user:
            return argv
        return ["setpriv", f"--reuid={self.user}", f"--regid={pwd.getpwnam(self.user).pw_gid}", "--clear-groups", *argv]

    def _driver_ready(self):
        try:
            self._request("GET", "/status")
            return True
        except OSError:
            return False

    def _request(self, method, path, body=None, timeout=180):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:  # slow starts on busy machines
                return json.loads(response.read()).get("value")
        except urllib.error.HTTPError as e:
            return json.loads(e.read()).get("value")

    def run_script(self, script, *args, timeout=180):
        """Runs `script` in the page; it ends by calling done(value) (the last argument)."""
        value = self._request("POST", f"/session/{self.session}/execute/async",
                              {"script": script, "args": list(args)}, timeout=timeout)
        if isinstance(value, dict) and "error" in value and "message" in value:
            raise AssertionError(f"page script failed: {value['message']}")
        return value

    def open(self, url):
        """Loads `url` in the window, as a typed address would, and waits for its load."""
        value = self._request("POST", f"/session/{self.session}/url", {"url": url})
        if isinstance(value, dict) and "error" in value:
            raise AssertionError(f"{url} not opened: {value.get('message')}")

    def allow_scripts(self, seconds):
        """Lets each page script run up to `seconds` (the driver stops one after 30 s)."""
        value = self._request("POST", f"/session/{self.session}/timeouts", {"script": int(seconds * 1000)})
        if isinstance(value, dict) and "error" in value:
            raise AssertionError(f"script timeout refused: {value.get('message')}")

    def evaluate(self, expression, timeout=180):
        return self.run_script(f"const done = arguments[arguments.length - 1];"
                               f"Promise.resolve().then(() => ({expression})).then(done, e => done({{failed: String(e)}}));",
                               timeout=timeout)

    def press(self, *keys):
        """Types on the real keyboard of the session into the focused element: each key is
        a character or a WebDriver key code ("\ue007" is Enter)."""
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        value = self._request("POST", f"/session/{self.session}/actions",
                              {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        if isinstance(value, dict) and "error" in value:
            raise AssertionError(f"keys refused: {value.get('message')}")

    def start_again(self, *args, timeout=20):
        """A later start of the program, as the user or the desktop would make it."""
        return subprocess.run(self.as_user([self.binary, *args]), env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def command_line(self):
        """The arguments the program itself was started with, program path first (the
        web view's own processes are its children too, under other names)."""
        for pid in descendants(self.driver.pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = [a.decode() for a in f.read().split(b"\0")[:-1]]
            except OSError:
                continue
            if argv and os.path.realpath(argv[0]) == os.path.realpath(self.binary):
                return argv
        return None

    def status(self):
        """The exit status of the program (keep_status), or None while it runs."""
        try:
            with open(self.status_file) as f:
                return int(f.read())
        except (FileNotFoundError, ValueError):
            return None

    # --- the page as a person uses it --------------------------------------------

    def has(self, selector):
        return self.evaluate(f"!!document.querySelector({json.dumps(selector)})")

    def wait_for(self, selector, timeout=30):
        wait_until(lambda: self.has(selector), timeout=timeout, what=selector)

    def text(self, selector):
        return self.evaluate(f"(document.querySelector({json.dumps(selector)}) || {{}}).textContent ?? null")

    def texts(self, selector):
        return self.evaluate(f"[...document.querySelectorAll({json.dumps(selector)})].map(e => e.textContent.trim())")

    def click(self, selector):
        """Clicks the element as a pointer would (the page's delegated listeners see it)."""
        clicked = self.evaluate(f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
                                f" if (!e) return false; e.click(); return true; }})()")
        if clicked is not True:
            raise AssertionError(f"nothing to click at {selector}")

    def fill(self, selector, value):
        self.run_script("""
            const [selector, value, done] = arguments;
            const el = document.querySelector(selector);
            el.value = value;
            el.dispatchEvent(new Event('input', {bubbles: true}));
            done(true);""", selector, value)

    def toast(self):
        return self.evaluate("document.getElementById('toast').textContent")

    def stored_item(self, key):
        """A local-storage item as the web view keeps it on disk (None when absent): a
        later start reads what was written there, not what the page holds in memory."""
        webview = os.path.join(self.env["XDG_DATA_HOME"], "com.mervantoaudio.tarn", "webview")
        for folder, _, files in os.walk(webview):
            for name in files:
                if not name.endswith(".localstorage"):
                    continue
                uri = "file:" + os.path.join(folder, name) + "?mode=ro"
                try:
                    with contextlib.closing(sqlite3.connect(uri, uri=True, timeout=5)) as db:
                        for (value,) in db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)):
                            return bytes(value).decode("utf-16-le")
                except sqlite3.Error:
                    continue
        return None

    def screenshot(self, what):
        """Keeps a picture of the window under test-artifacts/program/ (untracked)."""
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.shots += 1
        try:
            # A web view painted on the CPU answers a screenshot when it next paints,
            # so a page where nothing moves would hold the request for ever: one
            # pixel keeps changing, invisibly, until the picture is taken.
            self.run_script(REPAINT_START)
            picture = self._request("GET", f"/session/{self.session}/screenshot")
            self.run_script(REPAINT_STOP)
        except OSError:
            return None  # the program has ended
        if not isinstance(picture, str):
            return None
        path = os.path.join(ARTIFACTS, f"{self.name}-{self.shots:02d}-{what}.png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(picture))
        return path

    def windows(self, visible_only=True):
        cmd = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--name", "^Mervanto Tarn$"]
        out = subprocess.run(cmd, env=self.env, capture_output=True, text=True).stdout.split()
        return out

    def opened_urls(self):
        """The addresses handed to the user's default application (install_url_recorder)."""
        try:
            with open(self.opened_log) as f:
                return f.read().split()
        except (AttributeError, FileNotFoundError):
            return []

    def stop(self, keep=False):
        """Ends driver and program; `keep` leaves the folders for a later start."""
        try:
            self._request("DELETE", f"/session/{self.session}")
        except OSError:
            pass
        self._end_driver()
        if not keep:
            shutil.rmtree(self.home, ignore_errors=True)

    def _end_driver(self):
        # The program is the driver's child (or grandchild, under the status wrapper);
        # end it before the driver, and wait until it is gone with its instance lock.
        started = descendants(self.driver.pid)
        for pid in started:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        self.driver.terminate()
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
        wait_until(lambda: not any(alive(pid) for pid in started), what="the program to end")


def descendants(pid):
    """Every process below `pid`, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def alive(pid):
    """Running (a zombie has released its files and locks already)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
