"""What every journey file shares: its command line, a network of its own, one Xvfb and
one local service per file, and programs started on fresh folders for every place the
program writes (settings, downloads, web view data, VST3 folder).

    python3 test_journeys_….py --program build/mervanto-tarn --service build/tarn-devservice
"""
import os
import sys
import unittest

from harness import REPO, Program, Xvfb, isolate_network, parse_options, wait_until
from service import LocalService

OPTIONS = None
COMPUTER = "Studio B"  # the name the program shows for this computer


def main():
    global OPTIONS
    OPTIONS, argv = parse_options("program", "service", secrets=os.path.join(REPO, ".dev-secrets"), close_tool=None)
    if not isolate_network():
        print("note: no network of our own (needs root); the local service takes the shared loopback",
              file=sys.stderr)
    unittest.main(module="__main__", argv=argv, verbosity=2)


def first_screen(p, french=False):
    """Which screen the start ends on: "signin" or "main"; with `french` the person
    picks French on the sign-in screen."""
    found = wait_until(lambda: p.evaluate(
        "document.querySelector('#loginForm') ? 'signin' : document.querySelector('.titlebar') ? 'main' : null"),
        timeout=60, what="the sign-in or the main screen")
    if french and found == "signin" and p.evaluate("document.documentElement.lang") != "fr":
        p.click('[data-lang="fr"]')
        wait_until(lambda: p.evaluate("document.documentElement.lang") == "fr", what="the French screen")
    return found


def wait_for_main(p):
    p.wait_for(".titlebar", timeout=60)


def sign_in(p, email, password, french=False):
    """From the sign-in screen the start shows, with e-mail and password, to the main screen."""
    found = first_screen(p, french)
    if found != "signin":
        raise AssertionError(f"the start shows the {found} screen, not the sign-in screen")
    p.fill("#email", email)
    p.fill("#password", password)
    p.click("#loginSubmit")
    wait_for_main(p)


def choose_system_folder(p):
    """In the settings, the system's VST3 folder instead of the user's own: installs
    there ask for an administrator."""
    p.click('.side [data-view="settings"]')
    p.wait_for("[data-vst3-system]")
    p.click("[data-vst3-system]")
    wait_until(lambda: p.has("[data-vst3-reset]") and not p.has("[data-vst3-system]"), what="the system folder chosen")


class Journey(unittest.TestCase):
    """One Xvfb and one local service for the file; a program per journey."""

    @classmethod
    def setUpClass(cls):
        cls.service = LocalService(OPTIONS.service, OPTIONS.secrets)
        cls.xvfb = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        cls.service.stop()

    def start(self, name, home=None, extra_env=None, prepare=None, **options):
        """The program on fresh folders (or on those of an earlier start: `home`)."""

        def folders(program):
            program.env["CommonProgramW6432"] = os.path.join(program.home, "Common Files")
            program.env["COMPUTERNAME"] = COMPUTER
            program.env.pop("CommonProgramFiles", None)
            program.env.update(extra_env or {})
            if prepare:
                prepare(program)

        program = Program(OPTIONS.program, self.xvfb, prepare=folders, home=home, name=name, **options)
        # Plugins go to the user's own folder; the system's one is a choice in the settings.
        program.vst3 = os.path.join(program.home, ".vst3")
        program.system_vst3 = os.path.join(program.home, "Common Files", "VST3")
        program.downloads = os.path.join(program.env["XDG_DATA_HOME"], "com.mervantoaudio.tarn", "downloads")
        program.webview = os.path.join(program.env["XDG_DATA_HOME"], "com.mervantoaudio.tarn", "webview")
        self.addCleanup(lambda: program.stop(keep=getattr(program, "keep", False)))
        self.addCleanup(lambda: program.screenshot("end") if program.status() is None else None)
        return program

    def first_screen(self, p):
        """Which screen the start ends on; on the sign-in screen the person picks French
        (the machines that run this have no French system locale, and the choice is
        kept for the next start)."""
        return first_screen(p, french=True)

    def sign_in(self, p, email, password):
        sign_in(p, email, password, french=True)

    def sign_up(self, p, email, password):
        """Creates the account from the sign-in screen; the confirmation link is mailed."""
        p.click('[data-mode="signup"]')
        wait_until(lambda: p.text("#loginForm h1") == "Créer un compte", what="the sign-up form")
        p.fill("#email", email)
        p.fill("#password", password)
        p.click("#loginSubmit")
        wait_until(lambda: p.has("#formMsg.info"), timeout=30, what="the note that the link was sent")
        self.assertIn(email, p.text("#formMsg"))
        self.assertEqual(p.text("#loginForm h1"), "Connexion")

    def open_view(self, p, view):
        p.click(f'.side [data-view="{view}"]')
        wait_until(lambda: p.has(f".view-{view}"), what=f"the {view} view")

    def choose_system_folder(self, p):
        choose_system_folder(p)

    def bundles(self, p):
        return sorted(b for b in os.listdir(p.vst3) if b.endswith(".vst3")) if os.path.isdir(p.vst3) else []

    def marker(self, p, bundle):
        with open(os.path.join(p.vst3, bundle, "Contents", "mervanto-tarn-version.txt")) as f:
            return f.read()

    def leftovers(self, p):
        """What the downloads folder still holds (staging, probe, result files, downloads)."""
        if not os.path.isdir(p.downloads):
            return []
        return sorted(os.listdir(p.downloads))
