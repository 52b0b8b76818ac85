"""The Windows program under Wine.

    python3 test_windows_host.py --program mervanto-tarn.exe --probe tarn-host-probe.exe \
        --tool tarn-host-tool.exe

Wine has no WebView2 runtime, so the program itself can only show how it fails to
start. Everything else runs in the host's test build (the probe): the same program
with a page played from a file instead of a web view, so that single instance,
deep links, the window, the tray menu and the scheme registration are those of
the real host. The tool looks at them from outside. Status 77 (skipped) when Wine
or Xvfb is missing. One Wine prefix serves every test, removed at the end.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from wine_prefix import WinePrefix  # noqa: E402

OPTIONS = None
SKIP = 77
STARTUP_FAILURE = "Mervanto Tarn n'a pas pu démarrer: le runtime Microsoft Edge WebView2 n'est pas installé"
SCHEME_COMMAND = r"HKCU\Software\Classes\mervantotarn\shell\open\command"


def run(argv, env, timeout=120):
    return subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, env=env,
                          timeout=timeout, encoding="utf-8", errors="replace")


def wait_for(predicate, what, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


WINE = None


def setUpModule():
    global WINE
    WINE = WinePrefix("tarn-winhost-")


def tearDownModule():
    WINE.close()


class WineCase(unittest.TestCase):
    """Every test shares the module's Wine prefix and display."""

    @property
    def env(self):
        return WINE.env

    @property
    def work(self):
        return WINE.work

    def tool(self, *argv):
        result = run(["wine", OPTIONS.tool, *argv], self.env)
        return result.returncode, (json.loads(result.stdout) if result.stdout.strip() else None)

    def window(self):
        status, found = self.tool("window")
        return found if status == 0 else None


class Resources(WineCase):
    def test_file_properties_manifest_and_icon(self):
        status, found = self.tool("resources", OPTIONS.program)
        self.assertEqual(status, 0)
        self.assertEqual(found["ProductName"], "Mervanto Tarn")
        self.assertEqual(found["FileDescription"], "Mervanto Tarn")
        self.assertEqual(found["CompanyName"], "mervantoaudio")
        self.assertEqual(found["FileVersion"], "0.2.46.0")
        self.assertEqual(found["fixed"], "0.2.46.0")
        self.assertTrue(found["icon"])
        manifest = found["manifest"]
        for needle in ('level="asInvoker"', "PerMonitorV2", "<longPathAware", ">true</longPathAware>"):
            self.assertIn(needle, manifest)


class Startup(WineCase):
    def test_no_web_view_runtime_ends_with_the_failure_line_and_101(self):
        for argv in ([], ["mervantotarn://auth?code=1"]):
            result = run(["wine", OPTIONS.program, *argv], self.env)
            self.assertEqual(result.returncode, 101, result.stderr)
            self.assertIn(STARTUP_FAILURE, result.stderr.splitlines())
        # Nothing of the failed start stays behind: not its window, not its instance.
        self.assertIsNone(self.window())

    def test_the_elevated_switch_never_starts_the_host(self):
        # A malformed elevated request fails in the elevated mode (status 1), not with 101.
        result = run(["wine", OPTIONS.program, "--mervanto-elevated"], self.env)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertNotIn("n'a pas pu démarrer", result.stderr)


class ProbeCase(WineCase):
    """One running probe per test, its page played from a file."""

    def setUp(self):
        self.page_log = os.path.join(self.work, f"{self._testMethodName}.log")
        self.page_script = os.path.join(self.work, f"{self._testMethodName}.page")
        open(self.page_script, "w").close()
        self.first = None

    def tearDown(self):
        if self.first is not None and self.first.poll() is None:
            self.tool("choose", "6")
            try:
                self.first.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.first.kill()
        WINE.wait(timeout=120)

    def start(self, *argv, extra_env=None):
        env = dict(self.env, TARN_PAGE_LOG=self.page_log, TARN_PAGE_SCRIPT=self.page_script, **(extra_env or {}))
        # A file, not a pipe: what the program starts (its setup, the next program)
        # keeps the program's standard streams open after it ends.
        self.stderr = os.path.join(self.work, f"{self._testMethodName}.stderr")
        with open(self.stderr, "wb") as err:
            self.first = subprocess.Popen(["wine", OPTIONS.probe, *argv], env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=err)
        self.page_sends(1, {"kind": "listen", "event": "deep-link"})
        self.page_sends(2, {"kind": "listen", "event": "tray"})
        self.page_sends(3, {"kind": "startup_links"})
        self.answer(3)

    def page_sends(self, number, message):
        with open(self.page_script, "a") as f:
            f.write(f"{number}:{json.dumps(message)}\n")

    def log(self):
        try:
            with open(self.page_log, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def answer(self, number):
        prefix = f"answer {number}:"
        line = wait_for(lambda: next((l for l in self.log() if l.startswith(prefix)), None), f"answer {number}")
        return json.loads(line[len(prefix):])

    def events(self, name):
        """Payloads of the events `name` delivered to the page, in order."""
        found = []
        for line in self.log():
            if not line.startswith("script "):
                continue
            call = line[len("script "):]
            head = f"window.__tarnHostReceive({json.dumps(name)}, "
            at = call.find(head)
            if at >= 0:
                found.append(json.loads(call[at + len(head):call.rindex(");")]))
        return found

    def second_start(self, program, *argv):
        return run(["wine", program, *argv], self.env)


class RunningHost(ProbeCase):
    def test_window_sizes_title_and_close_to_tray(self):
        self.start()
        self.assertIn("served https://tarn.invalid/index.html yes", self.log())
        shown = wait_for(self.window, "the main window")
        self.assertEqual(shown["title"], "Mervanto Tarn")
        self.assertTrue(shown["visible"])
        self.assertEqual((shown["width"], shown["height"]), (1100, 740))

        # Smaller than the minimum: the system keeps the minimum inner size.
        self.assertEqual(self.tool("resize", "300", "200")[0], 0)
        small = wait_for(lambda: (w := self.window()) and w["width"] != 1100 and w, "the resize")
        self.assertEqual((small["width"], small["height"]), (780, 560))

        # Closing hides the window; the program and its tray stay.
        self.assertEqual(self.tool("close")[0], 0)
        wait_for(lambda: (w := self.window()) and not w["visible"], "the window to hide")
        time.sleep(1)
        self.assertIsNone(self.first.poll())
        # Tray "open" brings it back.
        self.assertEqual(self.tool("choose", "0")[0], 0)
        wait_for(lambda: (w := self.window()) and w["visible"], "the window to come back")

    def test_later_starts_hand_over_their_link_and_end_with_0(self):
        self.start()
        self.assertEqual(self.answer(3), {"ok": None})
        self.tool("close")
        wait_for(lambda: (w := self.window()) and not w["visible"], "the window to hide")

        # The real program, started with a link, hands it to the running instance.
        link = "mervantotarn://auth?code=abc&state=1"
        second = self.second_start(OPTIONS.program, link)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: self.events("deep-link") == [[link]], "the link to reach the page")
        wait_for(lambda: (w := self.window()) and w["visible"], "the window to come back")

        # No link: not the program's scheme, or a link with a second argument. The
        # window is still shown; the page's list keeps the last link.
        for argv in (["https://example.com/"], [link + "x", "--verbose"], []):
            self.tool("close")
            wait_for(lambda: (w := self.window()) and not w["visible"], "the window to hide")
            second = self.second_start(OPTIONS.probe, *argv)
            self.assertEqual(second.returncode, 0, second.stderr)
            wait_for(lambda: (w := self.window()) and w["visible"], "the window to come back")
        self.assertEqual(self.events("deep-link"), [[link]])
        self.page_sends(4, {"kind": "startup_links"})
        self.assertEqual(self.answer(4), {"ok": [link]})

    def test_a_link_of_the_first_start_is_read_not_sent(self):
        link = "mervantotarn://confirmed"
        self.start(link)
        self.assertEqual(self.answer(3), {"ok": [link]})
        self.assertEqual(self.events("deep-link"), [])

    def test_tray_menu_choices_and_language(self):
        self.start()
        self.tool("close")
        wait_for(lambda: (w := self.window()) and not w["visible"], "the window to hide")
        # "Settings…" and "Check for Updates…" show the window, then tell the page.
        self.assertEqual(self.tool("choose", "3")[0], 0)
        wait_for(lambda: self.events("tray") == ["settings"], "the settings event")
        self.assertTrue(self.window()["visible"])
        self.tool("choose", "2")
        wait_for(lambda: self.events("tray") == ["settings", "updates"], "the updates event")
        # "Close Window" hides it, twice over, and the program goes on.
        for _ in range(2):
            self.tool("choose", "5")
            wait_for(lambda: (w := self.window()) and not w["visible"], "the window to hide")
        self.assertIsNone(self.first.poll())

        # The page follows its language in the menu.
        self.page_sends(4, {"kind": "invoke", "command": "set_tray_language", "args": {"lang": "en"}})
        self.assertEqual(self.answer(4), {"ok": None})

        # The program registered its links for this user, to itself.
        query = run(["wine", "reg", "query", SCHEME_COMMAND], self.env)
        self.assertIn(os.path.basename(OPTIONS.probe) + '" "%1"', query.stdout)

        # "Quit" ends the program with status 0.
        self.tool("choose", "6")
        self.assertEqual(self.first.wait(timeout=60), 0)


class SelfUpdate(ProbeCase):
    """The local service publishes setup 0.2.47 (NSIS, around the probe), signed with
    the development key the build was made with; the page asks for the update."""

    def test_signed_setup_runs_passive_and_the_new_program_starts(self):
        if not (OPTIONS.service and os.path.exists(OPTIONS.service)) or not shutil.which("makensis"):
            self.skipTest("needs the local service (Linux build) and makensis")
        icon = os.path.join(self.work, "update.ico")
        run([sys.executable, OPTIONS.icon_script, "--ico", icon], self.env)
        setup = os.path.join(self.work, "mervanto-tarn-0.2.47-setup.exe")
        made = run(["makensis", "-V2", "-DVERSION=0.2.47", f"-DPROGRAM={os.path.abspath(OPTIONS.probe)}", f"-DICON={icon}",
                    f"-DOUTFILE={setup}", os.path.abspath(OPTIONS.nsis_script)], self.env, timeout=300)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        service = subprocess.Popen(
            [OPTIONS.service, "--port", "0", "--data", os.path.join(self.work, "service"), "--quiet",
             "--secrets", OPTIONS.secrets, "--program-version", "0.2.47", "--program-installer", setup],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (service.terminate(), service.wait(timeout=10), service.stdout.close()))
        url = service.stdout.readline().split(" ready on ")[1].split()[0]

        self.start(extra_env={"MERVANTO_TARN_UPDATE_URL": url + "/tarn/update-{{target}}.json"})
        self.page_sends(4, {"kind": "invoke", "command": "tarn_self_update", "args": {}})
        # The program ends with 0 once its setup runs; the setup installs 0.2.47 and
        # starts the program again from where it put it.
        status = self.first.wait(timeout=300)
        # The new program plays the same page, which must not ask for the update again
        # (but listens to the tray, which the program makes for the page's first listener).
        with open(self.page_script) as f:
            lines = f.readlines()
        with open(self.page_script, "w") as f:
            f.writelines(lines[:3])
        with open(self.stderr, encoding="utf-8", errors="replace") as err:
            self.assertEqual(status, 0, err.read())
        uninstall = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.mervantoaudio.tarn"
        wait_for(lambda: "0.2.47" in run(["wine", "reg", "query", uninstall, "/v", "DisplayVersion"], self.env).stdout,
                 "setup 0.2.47 to finish", timeout=300)
        installed = WINE.drive_c("Program Files", "Mervanto Tarn", "mervanto-tarn.exe")
        self.assertTrue(os.path.isfile(installed))
        wait_for(self.window, "the new program's window", timeout=120)
        # The new program is the one setup put in place, on the page of the old one.
        self.assertEqual(sum(line.startswith("served ") for line in self.log()), 2)
        wait_for(lambda: self.tool("choose", "6")[0] == 0, "the new program's tray")
        wait_for(lambda: self.window() is None, "the new program to quit")


class TrayMenu(WineCase):
    def test_seven_entries_in_both_languages(self):
        french = ["Ouvrir Mervanto Tarn", None, "Rechercher les mises à jour…", "Réglages…", None,
                  "Fermer la fenêtre", "Quitter Mervanto Tarn"]
        english = ["Open Mervanto Tarn", None, "Check for Updates…", "Settings…", None, "Close Window",
                   "Quit Mervanto Tarn"]
        for lang, labels in (("fr", french), ("en", english), ("EN", french), ("en-US", french), ("", french)):
            status, entries = self.tool("menu", lang)
            self.assertEqual(status, 0)
            self.assertEqual([None if e["separator"] else e["label"] for e in entries], labels, lang)
            self.assertTrue(all(e["enabled"] and not e["checked"] for e in entries if not e["separator"]))
            self.assertEqual(len({e["id"] for e in entries if not e["separator"]}), 5)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--tool", required=True)
    # The self-update: the local service of the Linux build, the setup script, the
    # icon script and the development secrets the build was made with.
    parser.add_argument("--service")
    parser.add_argument("--nsis-script")
    parser.add_argument("--icon-script")
    parser.add_argument("--secrets")
    OPTIONS, rest = parser.parse_known_args()
    missing = [t for t in ("wine", "wineserver", "wineboot", "Xvfb") if not shutil.which(t)]
    if missing:
        print("skipped: missing " + " ".join(missing))
        return SKIP
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
