"""Plugins as people meet them in the real program: a plugin's whole life with the
account's journal, the beta programme, a release the maker publishes while the program
runs, and an install that goes on after the window is closed until the tray's "Quitter"
ends the program.

    python3 test_journeys_plugins.py --program build/mervanto-tarn --service build/tarn-devservice \\
        --close-tool build/x11-close-window
"""
import os
import shutil
import signal
import subprocess
import tempfile

import journey
import tray_menu
from harness import REPO, SessionBus, wait_until
from packages import installed_bundle, plugin_archive
from service import unique_email

# Every label the progress block of a row shows, in order, from the page itself.
RECORD_PROGRESS = """
const done = arguments[arguments.length - 1];
window.__progress = [];
new MutationObserver(() => {
  for (const label of document.querySelectorAll('[data-row] .progress small')) {
    const row = label.closest('[data-row]').dataset.row;
    const last = window.__progress[window.__progress.length - 1];
    if (!last || last[0] !== row || last[1] !== label.textContent) window.__progress.push([row, label.textContent]);
  }
}).observe(document, {subtree: true, childList: true, characterData: true});
done(true);
"""


class PluginJourneys(journey.Journey):
    def signed_in(self, name, prepare=None, **options):
        email, password = unique_email(name), "plugin-password-1"
        self.service.create_account(email, password)
        p = self.start(name, prepare=prepare, **options)
        self.sign_in(p, email, password)
        self.assertTrue(p.run_script(RECORD_PROGRESS))
        return p, email

    def progress(self, p, product):
        return [label for row, label in p.evaluate("window.__progress") if row == product]

    def wait_toast(self, p, text):
        wait_until(lambda: p.toast() == text, timeout=60, what=f"the toast {text!r}")

    def row_up_to_date(self, p, product):
        wait_until(lambda: p.text(f'[data-row="{product}"] .uptodate') == "À jour", timeout=60,
                   what=f"{product} shown up to date")

    def test_plugin_life_install_update_reinstall_uninstall_and_the_journal(self):
        # An older Tilbec placed by an earlier version of the program in the user's
        # folder, and a Fennick that an administrator put in the system's.
        def older_copies(program):
            installed_bundle(os.path.join(program.home, ".vst3"), "Tilbec", "1.1.0")
            installed_bundle(os.path.join(program.home, "Common Files", "VST3"), "Fennick", "2.0.3")

        p, email = self.signed_in("plugin-life", prepare=older_copies)
        self.open_view(p, "plugins")
        # What stands in the system's folder is found there.
        self.row_up_to_date(p, "fennick")

        # Install: progress on the row, bundle and marker on disk, toast, "À jour".
        p.click('[data-act="install"][data-id="orvane"]')
        self.wait_toast(p, "Orvane 2.1.0 est installé")
        self.row_up_to_date(p, "orvane")
        self.assertEqual(self.bundles(p), ["Orvane.vst3", "Tilbec.vst3"])
        self.assertEqual(self.marker(p, "Orvane.vst3"), "2.1.0")
        self.assertTrue(os.path.isfile(os.path.join(p.vst3, "Orvane.vst3", "Contents", "Info.plist")))
        seen = self.progress(p, "orvane")
        self.assertEqual(seen[0], "Préparation…")
        self.assertTrue(any(label.startswith("Téléchargement ") for label in seen), seen)
        self.assertEqual(seen[-1], "Installation…")
        p.screenshot("installed")

        # Update from the older installed copy.
        self.assertEqual(p.texts('[data-row="tilbec"] .ver-line .v'), ["1.1.0", "1.2.0"])
        p.click('[data-act="update"][data-id="tilbec"]')
        self.wait_toast(p, "Tilbec 1.2.0 est installé")
        self.row_up_to_date(p, "tilbec")
        self.assertEqual(self.marker(p, "Tilbec.vst3"), "1.2.0")
        # The replaced copy's backup (".Tilbec.vst3.mervanto-old", hidden) and the incoming
        # copy are gone: the folder holds the two bundles and nothing else.
        self.assertEqual(sorted(os.listdir(p.vst3)), ["Orvane.vst3", "Tilbec.vst3"])

        # Reinstall from the row's menu: the bundle is placed anew.
        before = os.stat(os.path.join(p.vst3, "Tilbec.vst3", "Contents", "x86_64-linux", "Tilbec.so")).st_ino
        p.click('[data-more="tilbec"]')
        p.wait_for('[data-menu="reinstall"][data-id="tilbec"]')
        p.screenshot("row-menu")
        p.click('[data-menu="reinstall"][data-id="tilbec"]')
        wait_until(lambda: p.has('[data-row="tilbec"] .progress'), what="the reinstall to start")
        self.row_up_to_date(p, "tilbec")
        after = os.stat(os.path.join(p.vst3, "Tilbec.vst3", "Contents", "x86_64-linux", "Tilbec.so")).st_ino
        self.assertNotEqual(before, after)
        self.assertEqual(self.marker(p, "Tilbec.vst3"), "1.2.0")

        # Uninstall from the menu.
        p.click('[data-more="tilbec"]')
        p.wait_for('[data-menu="uninstall"][data-id="tilbec"]')
        p.click('[data-menu="uninstall"][data-id="tilbec"]')
        self.wait_toast(p, "Tilbec est désinstallé")
        p.wait_for('[data-act="install"][data-id="tilbec"]')
        self.assertEqual(self.bundles(p), ["Orvane.vst3"])
        self.assertEqual(self.leftovers(p), [])

        # The account's journal, as the service keeps it and as the account view shows it.
        expected = [("orvane", "2.1.0", "install", "stable"), ("tilbec", "1.2.0", "update", "stable"),
                    ("tilbec", "1.2.0", "reinstall", "stable"), ("tilbec", "1.2.0", "uninstall", "stable")]
        self.assertEqual(self.service.journal(email), expected)
        self.open_view(p, "account")
        p.wait_for(".journal-list li")
        lines = p.texts(".journal-list li")
        self.assertEqual([line.split(" · ")[0] for line in lines],
                         ["Tilbec 1.2.0 désinstallé", "Tilbec 1.2.0 réinstallé", "Tilbec 1.2.0 mis à jour",
                          "Orvane 2.1.0 installé"])
        p.screenshot("journal")

    def test_beta_programme_from_settings_to_a_beta_and_back_to_stable(self):
        p, email = self.signed_in("beta")
        self.assertFalse(p.has('.side [data-view="beta"]'))
        self.open_view(p, "settings")
        self.assertEqual(p.evaluate("document.querySelector('#betaSwitch').getAttribute('aria-checked')"), "false")
        p.click("#betaSwitch")
        self.wait_toast(p, "Programme bêta activé : onglet « Bêtas » ajouté")
        wait_until(lambda: p.evaluate("document.querySelector('#betaSwitch').getAttribute('aria-checked')") == "true",
                   what="the switch on")
        p.screenshot("settings-beta-on")

        self.open_view(p, "beta")
        p.click('[data-act="install"][data-id="fennick"][data-ch="beta"]')
        self.wait_toast(p, "Fennick 2.1.0-beta.1 est installé")
        p.wait_for('[data-row="fennick"] [data-act="reinstall"][data-ch="stable"]')
        self.assertEqual(self.marker(p, "Fennick.vst3"), "2.1.0-beta.1")
        p.screenshot("beta-installed")

        p.click('[data-row="fennick"] [data-act="reinstall"][data-ch="stable"]')
        self.wait_toast(p, "Fennick 2.0.3 est installé")
        p.wait_for('[data-act="install"][data-id="fennick"][data-ch="beta"]')
        self.assertEqual(self.marker(p, "Fennick.vst3"), "2.0.3")
        self.assertEqual(self.service.journal(email), [("fennick", "2.1.0-beta.1", "install", "beta"),
                                                       ("fennick", "2.0.3", "reinstall", "stable")])

        self.open_view(p, "settings")
        p.click("#betaSwitch")
        self.wait_toast(p, "Programme bêta désactivé")
        wait_until(lambda: not p.has('.side [data-view="beta"]'), what="the betas entry to go")

    def release_desk(self, command, *args):
        """The maker's publishing step against this file's service."""
        env = dict(os.environ, TARN_BUILD_DIR=os.path.dirname(os.path.abspath(journey.OPTIONS.program)))
        done = subprocess.run([os.path.join(REPO, "scripts", command), *args, "--data", self.service.data],
                              capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_release_published_while_the_program_runs_is_offered_after_a_reload(self):
        p, _ = self.signed_in("published")
        self.open_view(p, "plugins")
        p.click('[data-act="install"][data-id="veyra"]')
        self.wait_toast(p, "Veyra 1.1.2 est installé")
        self.row_up_to_date(p, "veyra")

        # The maker publishes Veyra 1.2.0 for Windows on the service the program talks to.
        work = tempfile.mkdtemp(prefix="tarn-e2e-publish-")
        self.addCleanup(shutil.rmtree, work, True)
        package = plugin_archive(os.path.join(work, "veyra-1.2.0.zip"), "Veyra", "1.2.0", 64 << 10)
        self.release_desk("publish-release", "--product", "veyra", "--version", "1.2.0", "--platform", "windows",
                          "--notes", "Égaliseur plus précis.", package)
        # The other journeys of this file meet the demo catalogue as it was.
        self.addCleanup(self.release_desk, "withdraw-release", "--product", "veyra", "--platform", "windows")

        # The page as the program loads it again: the row offers the new version.
        p.evaluate("(window.__beforeReload = true, setTimeout(() => location.reload(), 0), true)")

        def reloaded():
            try:
                return p.evaluate("window.__beforeReload === undefined && !!document.querySelector('.titlebar')") is True
            except AssertionError:  # asked while the page was going
                return False

        wait_until(reloaded, timeout=60, what="the page to load again")
        self.open_view(p, "plugins")
        p.wait_for('[data-act="update"][data-id="veyra"]', timeout=60)
        self.assertEqual(p.texts('[data-act="update"][data-id="veyra"]'), ["Mettre à jour"])
        self.assertEqual(p.texts('[data-row="veyra"] .ver-line .v'), ["1.1.2", "1.2.0"])
        p.screenshot("published-update-offered")

        p.click('[data-act="update"][data-id="veyra"]')
        self.wait_toast(p, "Veyra 1.2.0 est installé")
        self.row_up_to_date(p, "veyra")
        self.assertEqual(self.marker(p, "Veyra.vst3"), "1.2.0")

    def test_closing_the_window_during_an_install_leaves_it_running_until_quit(self):
        bus = SessionBus()
        self.addCleanup(bus.stop)
        # A package large enough that its download is still running when the service is
        # held, also when this test shares the machine with others (over loopback 48 MiB
        # came whole before a loaded test could stop the service).
        work = tempfile.mkdtemp(prefix="tarn-e2e-package-")
        self.addCleanup(shutil.rmtree, work, True)
        package = plugin_archive(os.path.join(work, "mirolane-1.4.1.zip"), "Mirolane", "1.4.1", 160 << 20)
        size = os.path.getsize(package)
        self.service.publish_package("mirolane", "stable", package)
        p, _ = self.signed_in("close-during-install", keep_status=True,
                              extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        owner = wait_until(lambda: tray_menu.tray_owner(env=p.env), timeout=20, what="the tray icon on the bus")
        self.open_view(p, "plugins")

        p.click('[data-act="install"][data-id="mirolane"]')
        # As soon as the download begins the service stops answering: the install is
        # certainly still running while the window closes.
        wait_until(lambda: self.leftovers(p), timeout=60, step=0.002, what="the download to begin")
        os.kill(self.service.process.pid, signal.SIGSTOP)
        try:
            [download] = [os.path.join(p.downloads, f) for f in self.leftovers(p)]
            self.assertLess(os.path.getsize(download), size)
            wait_until(lambda: p.has('[data-row="mirolane"] .progress'), what="the progress on the row")
            [window] = p.windows()
            subprocess.run([journey.OPTIONS.close_tool, window], env=p.env, check=True)
            wait_until(lambda: not p.windows(), what="the window to hide")
            self.assertIsNone(p.status(), "the program ended")
            self.assertEqual(tray_menu.tray_owner(env=p.env), owner)
            self.assertTrue(p.has('[data-row="mirolane"] .progress'))
            self.assertEqual(self.bundles(p), [])
        finally:
            os.kill(self.service.process.pid, signal.SIGCONT)

        # The install finishes with the window hidden.
        wait_until(lambda: self.bundles(p) == ["Mirolane.vst3"], timeout=120, what="the bundle to be placed")
        wait_until(lambda: not p.has('[data-row="mirolane"] .progress'), timeout=60, what="the install to end")
        self.assertEqual(self.marker(p, "Mirolane.vst3"), "1.4.1")
        self.assertEqual(p.windows(), [])

        # A second start shows the window with the finished row.
        second = p.start_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_until(p.windows, what="the window to come back")
        self.assertEqual(p.text('[data-row="mirolane"] .uptodate'), "À jour")
        p.screenshot("back-after-install")

        # "Quitter Mervanto Tarn" ends the program with status 0.
        [quit_entry] = [ident for ident, label in tray_menu.layout(owner, env=p.env)
                        if label == "Quitter Mervanto Tarn"]
        tray_menu.click(owner, quit_entry, env=p.env)
        wait_until(lambda: p.status() is not None, timeout=30, what="the program to end")
        self.assertEqual(p.status(), 0)
        self.assertIsNone(tray_menu.tray_owner(env=p.env))


if __name__ == "__main__":
    journey.main()
