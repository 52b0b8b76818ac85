"""The account as people meet it in the real program: a first start that creates an
account confirmed by its e-mailed link, a start whose only argument is that link, a
forgotten password reset by its link into the running program, and starts again with
and without a stored session.

    python3 test_journeys_account.py --program build/mervanto-tarn --service build/tarn-devservice
"""
import os

import journey
from harness import wait_until
from service import unique_email


def stored_session(p):
    return p.evaluate("localStorage.getItem('mervanto-tarn-auth')")


class AccountJourneys(journey.Journey):
    def test_first_start_creates_an_account_confirmed_by_its_link(self):
        p = self.start("first-start")
        self.assertEqual(self.first_screen(p), "signin")
        self.assertEqual(p.text("#loginForm h1"), "Connexion")
        self.assertIsNone(stored_session(p))
        p.screenshot("signin")

        email, password = unique_email("first"), "first-password-1"
        self.sign_up(p, email, password)
        p.screenshot("account-created")

        # The person opens the e-mail; the browser's return page hands over to the
        # program's link, and the desktop starts the program again with it.
        link = self.service.deep_link_of(self.service.mail(email, "signup")["link"])
        self.assertTrue(link.startswith("mervantotarn://confirmed?code="), link)
        second = p.start_again(link)
        self.assertEqual(second.returncode, 0, second.stderr)

        journey.wait_for_main(p)
        wait_until(lambda: p.toast() == "Adresse confirmée, bienvenue !", what="the welcome toast")
        self.assertEqual(p.text(".side .machine b"), journey.COMPUTER)
        self.assertEqual(p.text(".avatar").strip(), email[0].upper())
        # The catalogue: every plugin of the service has its row.
        self.open_view(p, "plugins")
        names = p.texts(".view-plugins .row .who-name b")
        self.assertIn("Orvane", names)
        self.assertIn("Tilbec", names)
        p.screenshot("signed-in-plugins")
        # The session is kept in the web view's storage on disk for the next start.
        self.assertIn(email, stored_session(p))
        self.assertTrue(os.listdir(p.webview))

    def test_a_start_whose_only_argument_is_the_confirmation_link(self):
        # The person creates the account, quits, and opens the e-mail later: the desktop
        # starts the program with the link as its only argument.
        email, password = unique_email("link-start"), "link-start-password-1"
        first = self.start("link-start")
        self.assertEqual(self.first_screen(first), "signin")
        self.sign_up(first, email, password)
        # The exchange's secret must be on disk before the program ends.
        wait_until(lambda: first.stored_item("mervanto-tarn-auth-code-verifier"), timeout=30,
                   what="the sign-up's verifier written to disk")
        first.keep = True
        first.stop(keep=True)

        link = self.service.deep_link_of(self.service.mail(email, "signup")["link"])
        p = self.start("link-start-2", home=first.home, args=[link])
        self.assertEqual(p.command_line()[1:], [link])
        journey.wait_for_main(p)
        wait_until(lambda: p.toast() == "Adresse confirmée, bienvenue !", what="the welcome toast")
        p.screenshot("confirmed-by-link-start")
        self.assertEqual(p.text(".side .machine b"), journey.COMPUTER)
        self.assertEqual(p.text(".avatar").strip(), email[0].upper())
        self.open_view(p, "plugins")
        self.assertIn("Orvane", p.texts(".view-plugins .row .who-name b"))
        wait_until(lambda: email in (p.stored_item("mervanto-tarn-auth") or ""), timeout=30,
                   what="the session written to disk")

        # The same kind of link on a computer where the sign-up did not begin: the address
        # is confirmed, and the person is asked to sign in.
        other, other_password = unique_email("link-elsewhere"), "elsewhere-password-1"
        link = self.service.deep_link_of(self.service.sign_up_elsewhere(other, other_password))
        self.assertTrue(link.startswith("mervantotarn://confirmed?code="), link)
        elsewhere = self.start("link-start-elsewhere", args=[link])
        elsewhere.wait_for("#loginForm", timeout=60)
        wait_until(lambda: elsewhere.has("#formMsg.info"), timeout=30, what="the note to sign in")
        self.assertEqual(elsewhere.text("#formMsg"), {
            "fr": "Adresse confirmée : connecte-toi avec ton e-mail et ton mot de passe.",
            "en": "Email address confirmed: sign in with your email and password.",
        }[elsewhere.evaluate("document.documentElement.lang")])
        elsewhere.screenshot("confirmed-elsewhere")
        journey.sign_in(elsewhere, other, other_password)

    def test_forgotten_password_reset_by_its_link_into_the_running_program(self):
        email, old = unique_email("reset"), "old-password-1"
        self.service.create_account(email, old)
        p = self.start("password-reset")
        self.assertEqual(self.first_screen(p), "signin")

        p.click('[data-mode="reset"]')
        wait_until(lambda: not p.has("#password"), what="the reset form")
        p.fill("#email", email)
        p.click("#loginSubmit")
        wait_until(lambda: p.has("#formMsg.info"), timeout=30, what="the note that the link was sent")

        link = self.service.deep_link_of(self.service.mail(email, "recovery")["link"])
        self.assertTrue(link.startswith("mervantotarn://reset?code="), link)
        second = p.start_again(link)
        self.assertEqual(second.returncode, 0, second.stderr)
        p.wait_for("#newPasswordForm")
        self.assertIn(email, p.text(".login-lead"))
        p.screenshot("new-password")

        p.fill("#newPassword", "new-password-2")
        p.click("#newPasswordSubmit")
        journey.wait_for_main(p)
        wait_until(lambda: p.toast() == "Mot de passe changé", what="the toast")
        self.assertTrue(self.service.signs_in(email, "new-password-2"))
        self.assertFalse(self.service.signs_in(email, old))

    def test_restart_keeps_the_session_and_a_sign_out_ends_it(self):
        email, password = unique_email("restart"), "restart-password-1"
        self.service.create_account(email, password)
        first = self.start("restart")
        self.sign_in(first, email, password)
        wait_until(lambda: email in (first.stored_item("mervanto-tarn-auth") or ""), timeout=30,
                   what="the session written to disk")
        first.keep = True
        first.stop(keep=True)

        # With the stored session the main screen comes without the sign-in screen.
        again = self.start("restart-2", home=first.home)
        self.assertEqual(self.first_screen(again), "main")
        again.wait_for(".side .machine")
        self.assertEqual(again.text(".avatar").strip(), email[0].upper())
        again.screenshot("restarted-signed-in")

        self.open_view(again, "account")
        again.click("#logout")
        again.wait_for("#loginForm")
        self.assertIsNone(stored_session(again))
        wait_until(lambda: again.stored_item("mervanto-tarn-auth") is None, timeout=30,
                   what="the session removed from disk")
        again.keep = True
        again.stop(keep=True)

        after = self.start("restart-3", home=first.home)
        self.assertEqual(self.first_screen(after), "signin")
        self.assertIsNone(stored_session(after))
        after.screenshot("restarted-signed-out")


if __name__ == "__main__":
    journey.main()
