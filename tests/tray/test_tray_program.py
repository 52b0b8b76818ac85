"""The tray of the real program: its menu read and clicked over D-Bus the way a
desktop's tray host does it, the window and page watched from outside.

    dbus-run-session -- python3 test_tray_program.py --program build/mervanto-tarn

The program is started by WebKitWebDriver (to look into its page) through a small
wrapper that keeps its exit status.
"""
import hashlib
import http.server
import os
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e", "program"))
from harness import Program, Xvfb, parse_options, wait_until  # noqa: E402
from tray_menu import MENU, gdbus, layout, tray_owner  # noqa: E402

OPTIONS = None
FRENCH = ["Ouvrir Mervanto Tarn", "", "Rechercher les mises à jour\u2026", "Réglages\u2026", "",
          "Fermer la fenêtre", "Quitter Mervanto Tarn"]
ENGLISH = ["Open Mervanto Tarn", "", "Check for Updates\u2026", "Settings\u2026", "", "Close Window",
           "Quit Mervanto Tarn"]

RECORD_EVENTS = """
const done = arguments[arguments.length - 1];
window.__seen = [];
Promise.all(["tray", "install-progress"].map((name) =>
  window.tarnHost.listen(name, (payload) => window.__seen.push([name, payload]))
)).then(() => done(true), (e) => done(String(e)));
"""


class DripServer:
    """Serves a large download that starts fast and then stalls, so an install keeps running."""

    def __init__(self):
        self.release = threading.Event()

        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", str(64 * 1024 * 1024))
                self.end_headers()
                try:
                    self.wfile.write(b"\0" * (1024 * 1024))
                    self.wfile.flush()
                    outer.release.wait(120)
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/release.zip"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


class TrayOfTheProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.work = tempfile.mkdtemp(prefix="tarn-tray-")
        cls.status_file = os.path.join(cls.work, "status")
        wrapper = os.path.join(cls.work, "mervanto-tarn")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\n"{os.path.abspath(OPTIONS.program)}" "$@"\necho $? > "{cls.status_file}"\n')
        os.chmod(wrapper, 0o755)
        cls.program = Program(wrapper, cls.xvfb)
        wait_until(lambda: cls.program.evaluate("document.readyState") == "complete", what="page load")
        assert cls.program.run_script(RECORD_EVENTS) is True
        cls.owner = wait_until(tray_owner, timeout=20, what="the tray icon on the bus")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.xvfb.stop()

    def click(self, position, answered=True):
        entries = layout(self.owner)
        self.assertEqual(len(entries), 7)
        answer = gdbus(self.owner, MENU, "com.canonical.dbusmenu.Event", str(entries[position][0]), "clicked",
                       "<int32 0>", "0", timeout=5)
        if answered:  # "quit" may end the program before the menu answers the click
            self.assertIsNotNone(answer, "the menu did not take the click")

    def seen(self):
        return self.program.evaluate("window.__seen")

    def tray_events(self):
        return [payload for name, payload in self.seen() if name == "tray"]

    def test_01_menu_is_exported_in_one_language(self):
        # The page pushes its own language as soon as it loads, so which set shows
        # now depends on it; the French start is checked on the icon alone.
        self.assertIn([label for _, label in layout(self.owner)], [FRENCH, ENGLISH])

    def test_02_language_follows_the_page(self):
        for lang, expected in [("en", ENGLISH), ("fr", FRENCH), ("EN", FRENCH), ("en", ENGLISH),
                               ("en-US", FRENCH), ("en", ENGLISH), ("", FRENCH)]:
            with self.subTest(lang=lang):
                answer = self.program.evaluate(f"window.tarnHost.invoke('set_tray_language', {{lang: '{lang}'}})")
                self.assertIsNone(answer)
                wait_until(lambda: [label for _, label in layout(self.owner)] == expected,
                           what=f"the {lang!r} menu")

    def test_03_close_hides_and_close_again_changes_nothing(self):
        wait_until(self.program.windows, what="a visible window")
        self.click(5)
        wait_until(lambda: not self.program.windows(), what="the window to hide")
        self.click(5)
        time.sleep(0.5)
        self.assertEqual(self.program.windows(), [])
        # The program and its page are still there.
        self.assertEqual(self.program.evaluate("window.tarnHost.invoke('machine_info', {}).then(i => i.os)"), "linux")
        self.assertFalse(os.path.exists(self.status_file))

    def test_04_updates_and_settings_show_the_window_then_reach_the_page(self):
        for position, what in [(2, "updates"), (3, "settings")]:
            with self.subTest(what=what):
                self.click(5)
                wait_until(lambda: not self.program.windows(), what="the window to hide")
                before = len(self.tray_events())
                self.click(position)
                [window] = wait_until(self.program.windows, what="the window to come back")
                wait_until(lambda: len(self.tray_events()) > before, what=f"the tray event {what}")
                time.sleep(0.3)
                self.assertEqual(self.tray_events()[before:], [what])
                focus = subprocess.run(["xdotool", "getwindowfocus"], env=self.program.env, capture_output=True,
                                       text=True).stdout.strip()
                self.assertEqual(focus, window)

    def test_05_open_shows_the_hidden_window(self):
        self.click(5)
        wait_until(lambda: not self.program.windows(), what="the window to hide")
        before = len(self.tray_events())
        self.click(0)
        wait_until(self.program.windows, what="the window to come back")
        time.sleep(0.3)
        self.assertEqual(self.tray_events()[before:], [], "open sends no event")

    def ended_status(self):
        try:
            with open(self.status_file) as f:
                return f.read().strip()
        except FileNotFoundError:
            return ""

    def test_06_quit_during_an_install_ends_with_status_0(self):
        server = DripServer()
        try:
            start_install = f"""
                const done = arguments[arguments.length - 1];
                window.__install = 'running';
                window.tarnHost.invoke('install_release', {{args: {{
                    product_id: 'orvane', name: 'Orvane', url: '{server.url}',
                    sha256: '{hashlib.sha256(b"").hexdigest()}', size_bytes: {64 * 1024 * 1024},
                    version: '1.0.0'}}}}).then(() => window.__install = 'ended', e => window.__install = String(e));
                done(true);"""
            self.assertTrue(self.program.run_script(start_install))
            wait_until(lambda: any(name == "install-progress" for name, _ in self.seen()), timeout=20,
                       what="the install to report progress")
            self.assertEqual(self.program.evaluate("window.__install"), "running")
            self.click(6, answered=False)
            # The shell creates the file before it writes the status into it.
            wait_until(lambda: self.ended_status() != "", timeout=20, what="the program to end")
            self.assertEqual(self.ended_status(), "0")
            self.assertIsNone(tray_owner(), "the icon outlived the program")
        finally:
            server.stop()


if __name__ == "__main__":
    OPTIONS, argv = parse_options("program")
    unittest.main(argv=argv, verbosity=2)
