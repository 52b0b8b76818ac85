"""The Windows program under Wine.

    python3 test_windows_host.py --program mervanto-tarn.exe --runtime EmbeddedBrowserWebView.dll \
        --tool tarn-host-tool.exe

Wine has no WebView2 runtime. Without one the program shows how it fails to start;
with the runtime's stand-in (webview2_runtime_stand_in.cpp) registered in the
prefix as the runtime's installer registers the real one, the program starts
whole: environment, controller, settings, resource filter, the document served,
messages both ways, navigation, close; its page plays what the test appends to a
file, and the stand-in writes what the program asks of it to another. Single
instance, deep links, the window, the tray menu and the scheme registration are
looked at from outside by the tool. Status 77 (skipped) when Wine or Xvfb is
missing. One Wine prefix serves every test, removed at the end.
"""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from suite_main import parse_options, run_tests  # noqa: E402
from wine_prefix import WinePrefix  # noqa: E402

OPTIONS = None
TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
STARTUP_FAILURE = "Mervanto Tarn n'a pas pu démarrer: le runtime Microsoft Edge WebView2 n'est pas installé"
SCHEME_COMMAND = r"HKCU\Software\Classes\mervantotarn\shell\open\command"
RUNTIME_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/#download"
RUNTIME_VERSION = "131.0.2903.70"
# Where the runtime's installer records it: its version ("pv", per machine in the
# 32-bit view of the registry, or per user) and its folder ("EBWebView").
PRODUCT = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEYS = {
    "machine": (rf"HKLM\Software\WOW6432Node\Microsoft\EdgeUpdate\Clients\{PRODUCT}",
                rf"HKLM\Software\WOW6432Node\Microsoft\EdgeUpdate\ClientState\{PRODUCT}"),
    "user": (rf"HKCU\Software\Microsoft\EdgeUpdate\Clients\{PRODUCT}",
             rf"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{PRODUCT}"),
}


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
    # The stand-in where the runtime's installer puts the real library, under the version's folder.
    folder = WINE.drive_c("Program Files (x86)", "Microsoft", "EdgeWebView", "Application", RUNTIME_VERSION,
                          "EBWebView", "x64")
    os.makedirs(folder)
    shutil.copy(OPTIONS.runtime, os.path.join(folder, "EmbeddedBrowserWebView.dll"))
    # The program and its setups are signed with the development certificate, which
    # this computer trusts as a maintainer's does.
    if OPTIONS.secrets:
        trusted = run(["wine", OPTIONS.tool, "trust", os.path.join(OPTIONS.secrets, "codesign.crt")], WINE.env)
        assert trusted.returncode == 0, trusted.stderr


RUNTIME_FOLDER = rf"C:\Program Files (x86)\Microsoft\EdgeWebView\Application\{RUNTIME_VERSION}"


def register_runtime(where, version=RUNTIME_VERSION, folder=RUNTIME_FOLDER):
    """The runtime as its installer leaves it, per machine or per user; None: no
    runtime. `folder`: what its "EBWebView" value names (None: no such value)."""
    for keys in RUNTIME_KEYS.values():
        for key in keys:
            run(["wine", "reg", "delete", key, "/f"], WINE.env)
    if where is None:
        return
    clients, state = RUNTIME_KEYS[where]
    for key, name, value in ((clients, "pv", version), (state, "EBWebView", folder)):
        if value is None:
            continue
        added = run(["wine", "reg", "add", key, "/v", name, "/d", value, "/f"], WINE.env)
        assert added.returncode == 0, added.stderr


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
        # One icon, every size Windows asks for (the small ones from the small picture).
        self.assertEqual(found["icon_sizes"], [16, 20, 24, 32, 40, 48, 64, 96, 128, 256])
        manifest = found["manifest"]
        for needle in ('level="asInvoker"', "PerMonitorV2", "<longPathAware", ">true</longPathAware>"):
            self.assertIn(needle, manifest)


class Startup(WineCase):
    def test_no_web_view_runtime_ends_with_the_failure_line_and_101(self):
        # No runtime at all, or one its installer marked as removed.
        for where, version in ((None, None), ("machine", "0.0.0.0"), ("user", "")):
            register_runtime(where, version)
            for argv in ([], ["mervantotarn://auth?code=1"]):
                result = run(["wine", OPTIONS.program, *argv], self.env)
                self.assertEqual(result.returncode, 101, result.stderr)
                self.assertIn(STARTUP_FAILURE, result.stderr.splitlines())
        # Nothing of the failed start stays behind: not its window, not its instance.
        self.assertIsNone(self.window())

    def test_started_from_the_desktop_without_runtime_it_says_where_to_get_it(self):
        # No standard error to read: a message box in the system's language, then 101.
        register_runtime(None)
        french = "Mervanto Tarn a besoin du runtime Microsoft Edge WebView2"
        english = "Mervanto Tarn needs the Microsoft Edge WebView2 Runtime"
        for locale, expected in (("fr_FR.UTF-8", french), ("fr_CA.UTF-8", french), ("en_US.UTF-8", english),
                                 ("de_DE.UTF-8", english)):
            env = dict(self.env, LANG=locale, LC_ALL=locale)
            result = run(["wine", OPTIONS.tool, "desktop-start", OPTIONS.program], env)
            started = json.loads(result.stdout)
            self.assertEqual(started["status"], 101, locale)
            self.assertIsNotNone(started["box"], locale)
            self.assertEqual(started["box"]["title"], "Mervanto Tarn")
            self.assertIn(expected, started["box"]["text"], locale)
            self.assertIn(RUNTIME_PAGE, started["box"]["text"])
            WINE.wait(timeout=60)

    def test_a_registered_runtime_that_does_not_start_says_to_repair_it(self):
        # Its version is registered, but: no folder named, a folder gone, a folder
        # without the library, an entry point that fails at once or later.
        empty = WINE.drive_c("Program Files (x86)", "Microsoft", "EdgeWebView", "Application", "131.0.0.1",
                             "EBWebView", "x64")
        os.makedirs(empty, exist_ok=True)
        application = r"C:\Program Files (x86)\Microsoft\EdgeWebView\Application"
        cases = (("no folder named", None, {}, "son dossier n'est pas indiqué"),
                 ("folder gone", application + r"\131.0.0.9", {}, "ne se charge pas"),
                 ("folder without the library", application + r"\131.0.0.1", {}, "ne se charge pas"),
                 ("entry point fails", RUNTIME_FOLDER, {"TARN_STAND_IN_FAIL": "call"}, "ne démarre pas"),
                 ("environment fails later", RUNTIME_FOLDER, {"TARN_STAND_IN_FAIL": "later"}, "WebView2 : "))
        french = ("Mervanto Tarn ne parvient pas à démarrer le runtime Microsoft Edge WebView2", "Réparez-le")
        english = ("Mervanto Tarn cannot start the Microsoft Edge WebView2 Runtime", "Repair it")
        for name, folder, extra, detail in cases:
            register_runtime("machine", folder=folder)
            env = dict(self.env, **extra)
            # Read from standard error: the line and 101, as before, and no box.
            result = run(["wine", OPTIONS.program], env)
            self.assertEqual(result.returncode, 101, name + result.stderr)
            line = next((l for l in result.stderr.splitlines() if l.startswith("Mervanto Tarn n'a pas pu démarrer: ")),
                        "")
            self.assertIn(detail, line, name)
            self.assertNotIn("n'est pas installé", line, name)
            # From the desktop: the box in the system's language, then 101.
            for locale, expected in (("fr_FR.UTF-8", french), ("en_US.UTF-8", english)):
                started = json.loads(run(["wine", OPTIONS.tool, "desktop-start", OPTIONS.program],
                                         dict(env, LANG=locale, LC_ALL=locale)).stdout)
                self.assertEqual(started["status"], 101, (name, locale))
                self.assertIsNotNone(started["box"], (name, locale))
                self.assertEqual(started["box"]["title"], "Mervanto Tarn")
                for words in expected:
                    self.assertIn(words, started["box"]["text"], (name, locale))
                self.assertIn(RUNTIME_PAGE, started["box"]["text"])
                WINE.wait(timeout=60)
        self.assertIsNone(self.window())

    def test_a_view_that_cannot_be_made_is_not_blamed_on_the_runtime(self):
        # The runtime starts, but its data folder is in use with other options or
        # refused when the view is made: the line and 101, and no box telling the
        # user to repair a runtime that is whole.
        cases = (("data folder in use", {"TARN_STAND_IN_FAIL": "folder in use"}),
                 ("controller refused", {"TARN_STAND_IN_FAIL": "controller"}))
        register_runtime("machine")
        for name, extra in cases:
            env = dict(self.env, **extra)
            result = run(["wine", OPTIONS.program], env)
            self.assertEqual(result.returncode, 101, name + result.stderr)
            self.assertTrue(any(l.startswith("Mervanto Tarn n'a pas pu démarrer: WebView2 : ")
                                for l in result.stderr.splitlines()), name + result.stderr)
            started = json.loads(run(["wine", OPTIONS.tool, "desktop-start", OPTIONS.program], env).stdout)
            self.assertEqual(started["status"], 101, name)
            self.assertIsNone(started["box"], name)
            WINE.wait(timeout=60)
        self.assertIsNone(self.window())

    def test_the_elevated_switch_never_starts_the_host(self):
        # A malformed elevated request fails in the elevated mode (status 1), not with 101.
        result = run(["wine", OPTIONS.program, "--mervanto-elevated"], self.env)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertNotIn("n'a pas pu démarrer", result.stderr)


class Setup(WineCase):
    def test_setup_without_runtime_offers_the_page(self):
        if not shutil.which("makensis"):
            self.skipTest("needs makensis")
        register_runtime(None)
        setup = make_setup(self.work, "0.2.46")
        # Silent and passive runs ask nothing (the setup suite runs them without a runtime).
        for locale, expected in (("fr_FR.UTF-8", "Mervanto Tarn a besoin du runtime Microsoft Edge WebView2"),
                                 ("en_US.UTF-8", "Mervanto Tarn needs the Microsoft Edge WebView2 Runtime")):
            env = dict(self.env, LANG=locale, LC_ALL=locale)
            started = json.loads(run(["wine", OPTIONS.tool, "desktop-start", setup], env).stdout)
            self.assertIsNotNone(started["box"], locale)
            self.assertIn(expected, started["box"]["text"], locale)
            self.assertIn(RUNTIME_PAGE, started["box"]["text"])
            # After the answer setup goes on to its first page.
            self.assertIsNone(started["status"])
            WINE.wait(timeout=60)


def make_setup(work, version, name=None, signing=None):
    """The setup program around the program under test; signed (scripts/sign-windows)
    with the settings `signing` when given ({}: the development certificate)."""
    icon = os.path.join(work, "setup.ico")
    run([sys.executable, OPTIONS.icon_script, "--ico", icon], WINE.env)
    setup = os.path.join(work, name or f"mervanto-tarn-{version}-setup.exe")
    argv = ["makensis", "-V2", f"-DVERSION={version}", f"-DPROGRAM={os.path.abspath(OPTIONS.program)}",
            f"-DICON={icon}", f"-DOUTFILE={setup}"]
    env = WINE.env
    if signing is not None:
        argv.append(f"-DSIGN_COMMAND={os.path.join(TOP, 'scripts', 'sign-windows')}")
        env = dict({k: v for k, v in WINE.env.items() if not k.startswith("TARN_SIGN_")},
                   TARN_DEV_SECRETS_DIR=os.path.abspath(OPTIONS.secrets), **signing)
    made = run(argv + [os.path.abspath(OPTIONS.nsis_script)], env, timeout=300)
    assert made.returncode == 0, made.stdout + made.stderr
    return setup


class ProbeCase(WineCase):
    """One running program per test, against the runtime's stand-in, its page played from a file."""

    def setUp(self):
        register_runtime("machine")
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
        # A program the case did not start itself (the one a setup starts) quits
        # too: left running, it would take every later case's start for a second one.
        try:
            wait_for(lambda: self.tool("choose", "6")[0] != 0, "the case's programs to quit", timeout=60)
        except AssertionError:
            run(["wine", "taskkill", "/f", "/im", os.path.basename(OPTIONS.program)], self.env)
        WINE.wait(timeout=120)

    def start(self, *argv, extra_env=None, program=None):
        env = dict(self.env, TARN_PAGE_LOG=self.page_log, TARN_PAGE_SCRIPT=self.page_script, **(extra_env or {}))
        # A file, not a pipe: what the program starts (its setup, the next program)
        # keeps the program's standard streams open after it ends.
        self.stderr = os.path.join(self.work, f"{self._testMethodName}.stderr")
        with open(self.stderr, "wb") as err:
            self.first = subprocess.Popen(["wine", program or OPTIONS.program, *argv], env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=err)
        self.page_sends(1, {"kind": "listen", "event": "deep-link"})
        self.page_sends(2, {"kind": "listen", "event": "tray"})
        self.page_sends(3, {"kind": "startup_links"})
        self.answer(3)

    def page_sends(self, number, message):
        self.page_does(f"{number}:{json.dumps(message)}")

    def page_does(self, line):
        with open(self.page_script, "a") as f:
            f.write(line + "\n")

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

        # A later start with a link hands it to the running instance.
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
            second = self.second_start(OPTIONS.program, *argv)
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
        self.assertIn(os.path.basename(OPTIONS.program) + '" "%1"', query.stdout)

        # "Quit" ends the program with status 0.
        self.tool("choose", "6")
        self.assertEqual(self.first.wait(timeout=60), 0)


class WebViewRuntime(ProbeCase):
    def test_the_host_starts_whole_against_the_runtime(self):
        self.start()
        log = self.log()
        steps = ["environment asked: check 1, kind 0, data ", "controller for a window of class MervantoTarnWindow",
                 "settings developer tools off", "document script ", "filter https://tarn.invalid/* context 0",
                 "controller visible yes", "navigate https://tarn.invalid/index.html",
                 "served https://tarn.invalid/index.html yes"]
        at = [next((i for i, line in enumerate(log) if line.startswith(step)), None) for step in steps]
        self.assertNotIn(None, at, "\n".join(log))
        self.assertEqual(at, sorted(at), "\n".join(log))
        self.assertTrue(log[at[0]].endswith("\\webview"), log[at[0]])
        self.assertIn("controller bounds 1100 740", log)
        # Every handler was taken, every file asked for was the program's to serve.
        self.assertEqual([line for line in log if line.startswith(("refused", "network", "unanswered"))], [])
        page = next(line for line in log if line.startswith("response https://tarn.invalid/index.html "))
        self.assertIn("200 OK | Content-Type: text/html; charset=utf-8 | Content-Security-Policy: default-src 'self'", page)
        for linked in ("assets/app.js", "assets/app.css"):
            self.assertIn(f"served https://tarn.invalid/{linked} yes", log)

        # Messages both ways: a request of the page's bridge script is answered; a
        # message posted as JSON is not the script's and gets no answer.
        self.page_does('#json 4:{"kind":"startup_links"}')
        self.page_sends(5, {"kind": "startup_links"})
        self.assertEqual(self.answer(5), {"ok": None})
        self.assertFalse(any(line.startswith("answer 4:") for line in self.log()))

        # The window never leaves the program's origin.
        self.page_does("#navigate https://example.com/")
        wait_for(lambda: "cancelled https://example.com/" in self.log(), "the navigation to be cancelled")

        # Quitting closes the controller before the program ends.
        self.tool("choose", "6")
        self.assertEqual(self.first.wait(timeout=60), 0)
        self.assertIn("controller closed", self.log())

    def beside_the_loader(self):
        """A copy of the program with the loader's stand-in beside it."""
        folder = os.path.join(self.work, "with-loader")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(OPTIONS.program, folder)
        shutil.copy(OPTIONS.loader, os.path.join(folder, "WebView2Loader.dll"))
        return os.path.join(folder, os.path.basename(OPTIONS.program))

    def test_the_loader_beside_the_program_comes_first(self):
        # The loader finds the runtime itself: none needs to be registered.
        register_runtime(None)
        self.start(program=self.beside_the_loader())
        self.assertEqual(self.answer(3), {"ok": None})
        log = self.log()
        asked = [line for line in log if line.startswith("loader asked: ")]
        self.assertEqual(len(asked), 1, "\n".join(log))
        self.assertTrue(asked[0].startswith("loader asked: browser (none), data "), asked[0])
        self.assertTrue(asked[0].endswith("\\webview"), asked[0])
        self.assertFalse(any(line.startswith("environment asked") for line in log), "\n".join(log))
        self.assertIn("served https://tarn.invalid/index.html yes", log)

    def test_a_loader_that_finds_no_runtime_leaves_it_to_the_registered_one(self):
        self.start(program=self.beside_the_loader(), extra_env={"TARN_LOADER_FAIL": "call"})
        self.assertEqual(self.answer(3), {"ok": None})
        log = self.log()
        at = [next((i for i, line in enumerate(log) if line.startswith(step)), None)
              for step in ("loader asked: ", "environment asked: ", "served https://tarn.invalid/index.html yes")]
        self.assertNotIn(None, at, "\n".join(log))
        self.assertEqual(at, sorted(at), "\n".join(log))

    def test_the_window_follows_the_dark_app_theme(self):
        personalize = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"

        def apps_light(value):
            added = run(["wine", "reg", "add", personalize, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d",
                         str(value), "/f"], self.env)
            self.assertEqual(added.returncode, 0, added.stderr)

        self.addCleanup(lambda: run(["wine", "reg", "delete", personalize, "/v", "AppsUseLightTheme", "/f"], self.env))
        dark, light = "081820", "F6ECD6"  # the page's own backgrounds
        apps_light(0)
        self.start()
        self.assertEqual(self.answer(3), {"ok": None})
        log = self.log()
        # The view's colour is set before it is shown, the window's is the same.
        self.assertIn(f"controller background {dark} 255", log)
        self.assertLess(log.index(f"controller background {dark} 255"), log.index("controller visible yes"))
        wait_for(lambda: (w := self.window()) and w["shows"] == dark, "the window to show the dark background")

        # The system switches to light: the program follows at once.
        apps_light(1)
        self.assertEqual(self.tool("setting-change", "ImmersiveColorSet")[0], 0)
        wait_for(lambda: f"controller background {light} 255" in self.log(), "the view's light background")
        wait_for(lambda: (w := self.window()) and w["shows"] == light, "the window to show the light background")
        # Another setting changes nothing.
        apps_light(0)
        self.assertEqual(self.tool("setting-change", "Environment")[0], 0)
        time.sleep(1)
        self.assertEqual([l for l in self.log() if l.startswith("controller background")],
                         [f"controller background {dark} 255", f"controller background {light} 255"])

    def test_a_runtime_installed_for_this_user_only(self):
        register_runtime("user")
        self.start()
        self.assertEqual(self.answer(3), {"ok": None})
        self.assertIn("served https://tarn.invalid/index.html yes", self.log())


class Ending(ProbeCase):
    """The ends that come from outside: the session's, and setup's request to quit.
    Both end the program as its tray's quit does: status 0, the controller closed."""

    def test_the_end_of_the_session_ends_the_program(self):
        self.start()
        self.assertEqual(self.answer(3), {"ok": None})
        self.assertEqual(self.tool("end-session"), (0, {"may_end": True}))
        self.assertEqual(self.first.wait(timeout=60), 0)
        self.assertIn("controller closed", self.log())

    def test_setup_and_the_uninstaller_have_the_program_in_the_tray_quit(self):
        if not shutil.which("makensis"):
            self.skipTest("needs makensis")
        setup = make_setup(self.work, "0.2.46")
        installed = r"C:\Program Files\Mervanto Tarn\mervanto-tarn.exe"
        folder = WINE.drive_c("Program Files", "Mervanto Tarn")
        self.assertEqual(run(["wine", setup, "/S"], self.env).returncode, 0)
        WINE.wait()
        self.addCleanup(lambda: os.path.exists(folder) and (
            run(["wine", os.path.join(folder, "uninstall.exe"), "/S"], self.env), WINE.wait()))
        for step in ("setup", "uninstall"):
            with self.subTest(step=step):
                open(self.page_log, "w").close()
                self.start(program=installed)
                self.assertEqual(self.answer(3), {"ok": None})
                self.tool("close")
                wait_for(lambda: (w := self.window()) and not w["visible"], "the window to hide")
                argv = [setup, "/S"] if step == "setup" else [os.path.join(folder, "uninstall.exe"), "/S"]
                self.assertEqual(run(["wine", *argv], self.env, timeout=300).returncode, 0)
                self.assertEqual(self.first.wait(timeout=60), 0)
                self.assertIn("controller closed", self.log())
                WINE.wait()
                # Over the program, the file is the new one; uninstalled, nothing stays.
                self.assertEqual(os.path.exists(folder), step == "setup")


class SelfUpdate(ProbeCase):
    """The local service publishes setup 0.2.47 (NSIS, around the program), its
    download signed with the development update key the build was made with; the
    page asks for the update."""

    def setUp(self):
        if not (OPTIONS.service and os.path.exists(OPTIONS.service)) or not shutil.which("makensis"):
            self.skipTest("needs the local service (Linux build) and makensis")
        super().setUp()

    def publish(self, setup):
        """Starts the program against a local service that offers `setup` as 0.2.47."""
        service = subprocess.Popen(
            [OPTIONS.service, "--port", "0", "--data", os.path.join(self.work, f"{self._testMethodName}-service"),
             "--quiet", "--secrets", OPTIONS.secrets, "--program-version", "0.2.47", "--program-installer", setup],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (service.terminate(), service.wait(timeout=10), service.stdout.close()))
        url = service.stdout.readline().split(" ready on ")[1].split()[0]
        self.start(extra_env={"MERVANTO_TARN_UPDATE_URL": url + "/tarn/update-{{target}}.json"})

    def test_setup_signed_by_the_publisher_runs_passive_and_the_new_program_starts(self):
        self.publish(make_setup(self.work, "0.2.47", signing={}))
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
        # Its window comes before its page is asked for.
        def served():
            return self.log().count("served https://tarn.invalid/index.html yes")
        wait_for(lambda: served() >= 2, "the new program's page", timeout=120)
        self.assertEqual(served(), 2)
        wait_for(lambda: self.tool("choose", "6")[0] == 0, "the new program's tray")
        wait_for(lambda: self.window() is None, "the new program to quit")
        # Setup's uninstaller goes, so that later tests install afresh.
        self.assertEqual(run(["wine", WINE.drive_c("Program Files", "Mervanto Tarn", "uninstall.exe"), "/S"],
                             self.env).returncode, 0)
        WINE.wait()

    def refused(self, setup):
        """The answer to the update request, the program still running and no setup started."""
        self.publish(setup)
        self.page_sends(4, {"kind": "invoke", "command": "tarn_self_update", "args": {}})
        answer = self.answer(4)
        self.assertIsNone(self.first.poll())
        installed = run(["wine", "reg", "query",
                         r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.mervantoaudio.tarn"], self.env)
        self.assertNotEqual(installed.returncode, 0, "a setup ran")
        self.assertIn("error", answer, answer)
        return answer["error"]

    def test_an_unsigned_setup_is_refused(self):
        error = self.refused(make_setup(self.work, "0.2.47", name="unsigned-setup.exe"))
        self.assertTrue(error.startswith("Mise à jour refusée : la signature de l'installateur n'a pas pu être vérifiée"),
                        error)

    def test_a_setup_signed_by_another_publisher_is_refused(self):
        # A valid signature, trusted by this computer, but by someone else.
        key, cert, p12 = (os.path.join(self.work, n) for n in ("stranger.key", "stranger.crt", "stranger.p12"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
                        "/CN=someone else/O=someone else", "-addext", "extendedKeyUsage=codeSigning",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-passout", "pass:", "-out", p12],
                       check=True, capture_output=True)
        self.assertEqual(run(["wine", OPTIONS.tool, "trust", cert], self.env).returncode, 0)
        error = self.refused(make_setup(self.work, "0.2.47", name="stranger-setup.exe",
                                        signing={"TARN_SIGN_PKCS12": p12}))
        self.assertTrue(error.startswith("Mise à jour refusée : l'installateur est signé par « CN=someone else"), error)
        self.assertIn("CN=mervantoaudio", error)


class Publisher(WineCase):
    """The self-update's publisher check on signatures made here: certificate
    authorities and the maker's certificates by openssl, Authenticode signatures by
    scripts/sign-windows (osslsigncode), checked by the system (WinVerifyTrust)."""

    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(WINE.work, "publisher")
        os.makedirs(cls.dir, exist_ok=True)
        cls.authority("trusted-ca", trusted=True)
        cls.authority("other-trusted-ca", trusted=True)
        cls.authority("untrusted-ca", trusted=False)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    @classmethod
    def authority(cls, name, trusted):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "3650",
                        "-subj", f"/CN={name}/O=Test authorities", "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", cls.path(name + ".key"),
                        "-out", cls.path(name + ".crt")], check=True, capture_output=True)
        if trusted:
            status = run(["wine", OPTIONS.tool, "trust", cls.path(name + ".crt")], WINE.env).returncode
            assert status == 0, f"{name} could not be trusted"

    @classmethod
    def certificate(cls, name, subject, issuer, days, serial):
        """A code-signing certificate with a key of its own, as PKCS#12 with its chain."""
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout",
                        cls.path(name + ".key"), "-out", cls.path(name + ".csr")], check=True, capture_output=True)
        with open(cls.path(name + ".ext"), "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=codeSigning\n")
        subprocess.run(["openssl", "x509", "-req", "-in", cls.path(name + ".csr"), "-CA", cls.path(issuer + ".crt"),
                        "-CAkey", cls.path(issuer + ".key"), "-set_serial", str(serial), "-days", str(days),
                        "-sha256", "-extfile", cls.path(name + ".ext"), "-out", cls.path(name + ".crt")],
                       check=True, capture_output=True)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", cls.path(name + ".key"), "-in",
                        cls.path(name + ".crt"), "-certfile", cls.path(issuer + ".crt"), "-passout", "pass:",
                        "-out", cls.path(name + ".p12")], check=True, capture_output=True)
        return cls.path(name + ".p12")

    @classmethod
    def signed(cls, name, p12):
        """A copy of a Windows executable, signed with `p12` (None: left unsigned)."""
        copy = cls.path(name + ".exe")
        shutil.copy(OPTIONS.tool, copy)
        if p12 is not None:
            env = dict({k: v for k, v in os.environ.items() if not k.startswith("TARN_SIGN_")}, TARN_SIGN_PKCS12=p12)
            made = subprocess.run([os.path.join(TOP, "scripts", "sign-windows"), copy], env=env, capture_output=True,
                                  text=True)
            assert made.returncode == 0, made.stderr
        return copy

    def check(self, setup, program):
        status, answer = self.tool("publisher", setup, program)
        self.assertEqual(status, 0)
        return answer

    def test_a_renewed_certificate_is_accepted_and_others_refused(self):
        maker = "/CN=Mervanto Audio/O=Mervanto Audio/OU=Releases 2025/L=Lyon/C=FR"
        program = self.signed("program", self.certificate("current", maker, "trusted-ca", 365, 1001))
        cases = (
            # The renewal: a new key, serial and dates, another unit and address, the
            # parts in the authority's own order, from another authority.
            ("renewed", self.signed("renewed", self.certificate(
                "renewed", "/C=FR/O=Mervanto Audio/OU=Releases 2026/L=Paris/CN=Mervanto Audio", "other-trusted-ca",
                800, 424242)), None),
            ("another organisation", self.signed("other-org", self.certificate(
                "other-org", "/CN=Mervanto Audio/O=Someone Else/C=FR", "trusted-ca", 365, 1002)),
             "l'installateur est signé par « CN=Mervanto Audio, O=Someone Else, C=FR » et non par "
             "« CN=Mervanto Audio, O=Mervanto Audio, C=FR »"),
            ("another name", self.signed("other-name", self.certificate(
                "other-name", "/CN=Mervanto Audio Tools/O=Mervanto Audio/C=FR", "trusted-ca", 365, 1003)),
             "l'installateur est signé par « CN=Mervanto Audio Tools"),
            # A firm of the same name registered elsewhere is another firm.
            ("same CN and O, other country", self.signed("other-country", self.certificate(
                "other-country", "/CN=Mervanto Audio/O=Mervanto Audio/C=BE", "trusted-ca", 365, 1005)),
             "l'installateur est signé par « CN=Mervanto Audio, O=Mervanto Audio, C=BE »"),
            ("same CN and O, no country", self.signed("no-country", self.certificate(
                "no-country", "/CN=Mervanto Audio/O=Mervanto Audio", "trusted-ca", 365, 1006)),
             "l'installateur est signé par « CN=Mervanto Audio, O=Mervanto Audio » et non par"),
            ("a registration number the program's lacks", self.signed("registered", self.certificate(
                "registered", "/CN=Mervanto Audio/O=Mervanto Audio/C=FR/serialNumber=RCS 123 456 789",
                "trusted-ca", 365, 1007)),
             "serialNumber=RCS 123 456 789"),
            # The same names, but from an authority this computer does not trust.
            ("untrusted chain", self.signed("untrusted", self.certificate(
                "untrusted", "/CN=Mervanto Audio/O=Mervanto Audio", "untrusted-ca", 365, 1004)),
             "la signature de l'installateur n'a pas pu être vérifiée (certificat d'une autorité que cet "
             "ordinateur ne reconnaît pas)"),
            ("unsigned", self.signed("unsigned", None), "la signature de l'installateur n'a pas pu être vérifiée"),
        )
        for name, setup, refusal in cases:
            answer = self.check(setup, program)
            if refusal is None:
                self.assertEqual(answer, {"ok": True}, name)
            else:
                self.assertIn("error", answer, name)
                self.assertTrue(answer["error"].startswith("Mise à jour refusée : "), (name, answer))
                self.assertIn(refusal, answer["error"], name)

        # A renewed signature over a file changed afterwards is no signature.
        tampered = self.path("tampered.exe")
        shutil.copy(self.path("renewed.exe"), tampered)
        with open(tampered, "r+b") as f:
            f.seek(0x400)
            byte = f.read(1)
            f.seek(0x400)
            f.write(bytes([byte[0] ^ 0xFF]))
        answer = self.check(tampered, program)
        self.assertIn("la signature de l'installateur n'a pas pu être vérifiée", answer.get("error", ""))

        # Extended validation: the register's number and jurisdiction count too.
        ev = "/CN=Mervanto Audio/O=Mervanto Audio/C=FR/serialNumber=RCS 123 456 789/jurisdictionC=FR"
        ev_program = self.signed("ev-program", self.certificate("ev-current", ev, "trusted-ca", 365, 2001))
        for name, subject, accepted in (
                ("EV renewed", "/jurisdictionC=FR/serialNumber=RCS 123 456 789/C=FR/O=Mervanto Audio/"
                               "CN=Mervanto Audio", True),
                ("EV, another number", "/CN=Mervanto Audio/O=Mervanto Audio/C=FR/serialNumber=RCS 987 654 321/"
                                       "jurisdictionC=FR", False),
                ("EV, another jurisdiction", "/CN=Mervanto Audio/O=Mervanto Audio/C=FR/"
                                             "serialNumber=RCS 123 456 789/jurisdictionC=BE", False),
                ("EV, none", "/CN=Mervanto Audio/O=Mervanto Audio/C=FR", False)):
            tag = name.replace(" ", "-").replace(",", "")
            answer = self.check(self.signed(tag, self.certificate(tag, subject, "trusted-ca", 365, 2002)), ev_program)
            if accepted:
                self.assertEqual(answer, {"ok": True}, name)
            else:
                self.assertTrue(answer.get("error", "").startswith("Mise à jour refusée : "), (name, answer))

        # A program signed without an organisation accepts nothing, not even its own signer.
        unowned = self.certificate("unowned", "/CN=Mervanto Audio/C=FR", "trusted-ca", 365, 3001)
        answer = self.check(self.signed("unowned-setup", unowned), self.signed("unowned-program", unowned))
        self.assertTrue(answer.get("error", "").startswith("Mise à jour refusée : "), answer)

        # A program whose own signature does not verify accepts nothing.
        answer = self.check(self.path("renewed.exe"), self.path("unsigned.exe"))
        self.assertIn("la signature de ce programme n'a pas pu être vérifiée", answer.get("error", ""))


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


if __name__ == "__main__":
    # The self-update: the local service of the Linux build, the setup script, the
    # icon script and the development secrets the build was made with.
    OPTIONS, argv = parse_options("program", "runtime", "loader", "tool",
                                  service=None, nsis_script=None, icon_script=None, secrets=None)
    sys.exit(run_tests(argv, tools=("wine", "wineserver", "wineboot", "Xvfb")))
