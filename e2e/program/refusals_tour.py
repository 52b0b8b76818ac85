"""Pictures of every refusal the suites can provoke in the real window, in French and in
English, kept under test-artifacts/refusals/<refusal>-<lang>.png (untracked): to read each
one as a user would before a sentence is called done. Not a test: it asserts only that
each refusal's toast came, and prints its text.

    python3 e2e/program/refusals_tour.py --program build/mervanto-tarn --service build/tarn-devservice

Each refusal is provoked the way the suites provoke it, on a service of our own:
  declined          the elevation prompt is dismissed (a stand-in pkexec exits 126) while
                    the program, as an ordinary user, installs into a folder it cannot write
  digest-mismatch   the release's published SHA-256 is not the package's
  stalled           the service stops answering during a download (60 s of silence)
  unknown-product   the product is withdrawn from the service while its row is shown
  expired-session   the session is ended on the service (signed out everywhere)
  protocol-error    the page hands the host an install with a missing digest (null),
                    which the command interface refuses

`make tour-refusals` runs it.
"""
import argparse
import os
import shutil
import signal
import sys
import tempfile
import urllib.request

import journey
from harness import REPO, Program, Xvfb, isolate_network, wait_until
from packages import plugin_archive
from service import LocalService, unique_email

PICTURES = os.path.join(REPO, "test-artifacts", "refusals")
LANGUAGES = ("fr", "en")
USER = "nobody"  # the program's user: the system VST3 folder is not theirs

# Keeps the toast up once shown, so that the picture has it whatever the machine's
# speed; the text stays the page's own.
PIN_TOAST = """
const done = arguments[arguments.length - 1];
const el = document.getElementById('toast');
if (!window.__pinToast) {
  window.__pinToast = new MutationObserver(() => {
    if (el.textContent && !el.classList.contains('show')) { el.classList.add('show'); el.hidden = false; }
  });
  window.__pinToast.observe(el, {attributes: true});
}
el.classList.remove('show');
el.hidden = true;
el.textContent = '';
done(true);
"""

# The products each refusal uses, one per language where the refusal spends it.
UNKNOWN = {"fr": "quentor", "en": "stavik"}
DIGEST = "tilbec"
PROTOCOL = "veyra"
DECLINED = "orvane"
STALLED = "mirolane"
EXPIRED = "keld-sira"


class Tour:
    def __init__(self, options):
        self.options = options
        self.service = LocalService(options.service, options.secrets)
        self.xvfb = Xvfb()
        self.root = tempfile.mkdtemp(prefix="tarn-refusals-")
        os.chmod(self.root, 0o755)
        self.shown = []

    def stop(self):
        self.xvfb.stop()
        self.service.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def prepare_service(self):
        # A release whose digest is not that of its package.
        self.service.sql("update tarn.releases set sha256 = repeat('0', 64) where id in (select id from"
                         " tarn.offered_releases where product_id = :'p' and channel = 'stable')", p=DIGEST)
        # A release published without its digest: the descriptor carries null.
        self.service.sql("update tarn.releases set sha256 = null where id in (select id from"
                         " tarn.offered_releases where product_id = :'p' and channel = 'stable')", p=PROTOCOL)
        # A package large enough that its download is still running when the service stops.
        package = plugin_archive(os.path.join(self.root, "mirolane-1.4.1.zip"), "Mirolane", "1.4.1", 160 << 20)
        self.service.publish_package(STALLED, "stable", package)
        os.remove(package)

    def protected_folder(self):
        """A system VST3 folder that belongs to root and an elevation prompt the person
        dismisses, as pkexec exits then."""
        common = os.path.join(self.root, "Common Files")
        os.makedirs(os.path.join(common, "VST3"), exist_ok=True)
        prompt = os.path.join(self.root, "bin")
        os.makedirs(prompt, exist_ok=True)
        os.chmod(prompt, 0o755)
        with open(os.path.join(prompt, "pkexec"), "w") as f:
            f.write("#!/bin/sh\nexit 126\n")
        os.chmod(os.path.join(prompt, "pkexec"), 0o755)
        return common, prompt

    def start(self, lang):
        common, prompt = self.protected_folder()

        def folders(program):
            program.env["CommonProgramW6432"] = common
            program.env["COMPUTERNAME"] = journey.COMPUTER
            program.env["PATH"] = f"{prompt}:{os.environ['PATH']}"
            program.env.pop("CommonProgramFiles", None)

        p = Program(self.options.program, self.xvfb, prepare=folders, as_user=USER, name=f"refusals-{lang}")
        p.downloads = os.path.join(p.env["XDG_DATA_HOME"], "com.mervantoaudio.tarn", "downloads")
        return p

    def sign_in(self, p, lang):
        email, password = unique_email(f"refusals-{lang}"), "refusals-password-1"
        self.service.create_account(email, password)
        journey.first_screen(p)
        p.click(f'[data-lang="{lang}"]')
        wait_until(lambda: p.evaluate("document.documentElement.lang") == lang, what=f"the {lang} screen")
        journey.sign_in(p, email, password)
        journey.choose_system_folder(p)  # the protected one: the prompt is declined
        p.click('.side [data-view="plugins"]')
        wait_until(lambda: p.has(".view-plugins"), what="the plugins view")

    def reset_toast(self, p):
        p.run_script(PIN_TOAST)

    def install(self, p, product):
        p.wait_for(f'[data-act="install"][data-id="{product}"]')
        p.click(f'[data-act="install"][data-id="{product}"]')

    def keep(self, p, name, lang, timeout=60):
        text = wait_until(lambda: p.toast() or None, timeout=timeout, what=f"the toast of {name} ({lang})")
        # Two frames, so that the toast is drawn where it stands.
        p.evaluate("new Promise(r => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => r(true))), 400))")
        path = p.screenshot(name)
        final = os.path.join(PICTURES, f"{name}-{lang}.png")
        if path:
            shutil.move(path, final)
        print(f"{os.path.relpath(final, REPO)}: {text}")
        self.shown.append((name, lang, text))
        wait_until(lambda: not p.has('[data-row] .progress'), timeout=30, what="the row to settle")

    def sign_out_everywhere(self, token):
        """The person signs out of every computer from another one: the program's
        session ends on the service while the program still holds its token."""
        info = self.service.info
        request = urllib.request.Request(info["url"] + "/auth/v1/logout?scope=global", method="POST", data=b"{}",
                                         headers={"apikey": info["anon_key"], "Authorization": f"Bearer {token}",
                                                  "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as answer:
            if answer.status >= 300:
                raise AssertionError(f"sign-out everywhere refused: {answer.status}")

    def tour(self, lang):
        p = self.start(lang)
        try:
            self.sign_in(p, lang)

            self.reset_toast(p)
            self.service.sql("delete from tarn.products where id = :'p'", p=UNKNOWN[lang])
            self.install(p, UNKNOWN[lang])
            self.keep(p, "unknown-product", lang)

            self.reset_toast(p)
            self.install(p, PROTOCOL)
            self.keep(p, "protocol-error", lang)

            self.reset_toast(p)
            self.install(p, DIGEST)
            self.keep(p, "digest-mismatch", lang)

            self.reset_toast(p)
            self.install(p, DECLINED)
            self.keep(p, "declined", lang, timeout=90)

            self.reset_toast(p)
            self.install(p, STALLED)
            wait_until(lambda: os.path.isdir(p.downloads) and os.listdir(p.downloads), timeout=60, step=0.002,
                       what="the download to begin")
            os.kill(self.service.process.pid, signal.SIGSTOP)
            try:
                wait_until(lambda: p.toast() or None, timeout=150, step=0.5, what="the stall")
            finally:
                os.kill(self.service.process.pid, signal.SIGCONT)
            self.keep(p, "stalled", lang)

            self.reset_toast(p)
            token = p.evaluate("JSON.parse(localStorage.getItem('mervanto-tarn-auth')).access_token")
            self.sign_out_everywhere(token)
            self.install(p, EXPIRED)
            self.keep(p, "expired-session", lang)
        finally:
            p.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--secrets", default=os.path.join(REPO, ".dev-secrets"))
    options = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("refusals tour: needs root (the program runs as another user, the VST3 folder is root's)")
    if not isolate_network():
        print("note: no network of our own; the local service takes the shared loopback", file=sys.stderr)
    shutil.rmtree(PICTURES, ignore_errors=True)
    os.makedirs(PICTURES)
    tour = Tour(options)
    try:
        tour.prepare_service()
        for lang in LANGUAGES:
            tour.tour(lang)
    finally:
        tour.stop()
    print(f"refusals tour: {len(tour.shown)} pictures in {os.path.relpath(PICTURES, REPO)}", file=sys.stderr)


if __name__ == "__main__":
    main()
