"""The program-update prompt in the real program: the local service publishes a
newer version, the banner shows once signed in, "Plus tard" hides it, and the
tray's "updates" choice brings the hidden window back with the check made again.

    dbus-run-session -- python3 test_update_prompt.py --program build/mervanto-tarn \\
        --service build/tarn-devservice --secrets .dev-secrets

The account and catalogue come from the service on the address compiled into the
document; the latest-release document from a second service, on a free port,
that publishes version 0.2.47 (MERVANTO_TARN_LATEST_URL).
"""
import unittest

import journey
from harness import Program, Xvfb, parse_options, wait_until
from service import PublishingService, demo_account, start_service, stop_service
from tray_menu import click, layout, tray_owner

OPTIONS = None
TRAY_UPDATES, TRAY_CLOSE = 2, 5


class UpdatePromptInTheProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service, cls.data = start_service(OPTIONS.service)
        cls.publisher = PublishingService(OPTIONS.service, OPTIONS.secrets, "0.2.47")
        cls.xvfb = Xvfb()
        cls.program = Program(OPTIONS.program, cls.xvfb, extra_env={
            "MERVANTO_TARN_LATEST_URL": cls.publisher.url + "/tarn/latest-windows.json"})

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.xvfb.stop()
        cls.publisher.stop()
        stop_service(cls.service)

    def banner_title(self):
        return self.program.evaluate("document.querySelector('.app-update h3')?.textContent ?? null")

    def tray_click(self, owner, position):
        entries = layout(owner)
        self.assertEqual(len(entries), 7)
        self.assertIsNotNone(click(owner, entries[position][0]), "the menu did not take the click")

    def test_banner_then_later_then_the_tray_check_brings_it_back(self):
        p = self.program
        email, password = demo_account(self.data)
        self.assertEqual(journey.first_screen(p), "signin")
        # Checked at start, before sign-in: nothing to show yet.
        self.assertIsNone(self.banner_title())
        journey.sign_in(p, email, password)
        title = wait_until(self.banner_title, timeout=20, what="the update banner")
        self.assertIn(title, ["Mervanto Tarn 0.2.47 est disponible", "Mervanto Tarn 0.2.47 is available"])
        self.assertEqual(p.evaluate("document.querySelector('.main').firstElementChild.className"), "app-update")

        p.evaluate("document.querySelector('[data-tarn-later]').click()")
        wait_until(lambda: self.banner_title() is None, what="the banner to go")

        owner = wait_until(tray_owner, timeout=20, what="the tray icon on the bus")
        self.tray_click(owner, TRAY_CLOSE)
        wait_until(lambda: not p.windows(), what="the window to hide")
        self.tray_click(owner, TRAY_UPDATES)
        wait_until(p.windows, what="the window to come back")
        title = wait_until(self.banner_title, timeout=20, what="the banner after the tray's check")
        self.assertIn("0.2.47", title)


if __name__ == "__main__":
    OPTIONS, argv = parse_options("program", "service", "secrets")
    unittest.main(argv=argv, verbosity=2)
