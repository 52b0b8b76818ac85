"""Runs the real program under its own Xvfb and drives its window over WebDriver.

Standard library only. Each Program gets private XDG folders, so its single-instance
lock, web data and settings never meet those of another test or of the developer.
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request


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


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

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

    def __init__(self, binary, xvfb, extra_env=None, args=(), prepare=None):
        self.binary = os.path.abspath(binary)
        self.home = tempfile.mkdtemp(prefix="tarn-e2e-")
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": xvfb.display,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "HOME": self.home,
            "NO_AT_BRIDGE": "1",
        })
        self.env.update(extra_env or {})
        if prepare:
            prepare(self)  # e.g. files in the private XDG folders before the program starts
        self.port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self._driver_ready, what="WebKitWebDriver")
        self.requested_at = time.time()  # the driver starts the program when asked for a session
        answer = self._request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.binary, "args": ["--automation", *args]}}}})
        if "sessionId" not in answer:
            raise RuntimeError(f"no WebDriver session: {answer}")
        self.session = answer["sessionId"]

    def _driver_ready(self):
        try:
            self._request("GET", "/status")
            return True
        except OSError:
            return False

    def _request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read()).get("value")
        except urllib.error.HTTPError as e:
            return json.loads(e.read()).get("value")

    def run_script(self, script, *args):
        """Runs `script` in the page; it ends by calling done(value) (the last argument)."""
        value = self._request("POST", f"/session/{self.session}/execute/async",
                              {"script": script, "args": list(args)})
        if isinstance(value, dict) and "error" in value and "message" in value:
            raise AssertionError(f"page script failed: {value['message']}")
        return value

    def evaluate(self, expression):
        return self.run_script(f"const done = arguments[arguments.length - 1];"
                               f"Promise.resolve().then(() => ({expression})).then(done, e => done({{failed: String(e)}}));")

    def start_again(self, *args, timeout=20):
        """A later start of the program, as the user or the desktop would make it."""
        return subprocess.run([self.binary, *args], env=self.env, capture_output=True, text=True, timeout=timeout)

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

    def stop(self):
        try:
            self._request("DELETE", f"/session/{self.session}")
        except OSError:
            pass
        # The program is the driver's child; end it before the driver.
        subprocess.run(["pkill", "-KILL", "-P", str(self.driver.pid)])
        self.driver.terminate()
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
        shutil.rmtree(self.home, ignore_errors=True)
