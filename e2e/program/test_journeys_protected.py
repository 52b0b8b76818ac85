"""A VST3 folder the person cannot write to, in the real program: the program runs as an
ordinary user ("nobody"), the folder belongs to root, and the elevated copy of the
program places the plugin through the system's elevation prompt. The prompt is the
test's stand-in for pkexec on the program's PATH: it raises rights with sudo (allowed
by a rule this test writes for the program's elevated mode only) or, when the person
declines, exits as pkexec does then.

    python3 test_journeys_protected.py --program build/mervanto-tarn --service build/tarn-devservice
"""
import os
import shutil
import subprocess
import tempfile
import unittest

import journey
from service import unique_email

USER = "nobody"
DECLINED = "Autorisation administrateur refusée : rien n'a été modifié."


def can_run():
    if os.geteuid() != 0:
        return "needs root to run the program as another user and to write a sudo rule"
    if not (shutil.which("sudo") and shutil.which("setpriv")):
        return "needs sudo and setpriv"
    if subprocess.run(["id", USER], capture_output=True).returncode != 0:
        return f"needs the user {USER}"
    return None


@unittest.skipIf(can_run(), can_run())
class ProtectedFolderJourney(journey.Journey):
    def setUp(self):
        # Open modes on the way: the unprivileged program must reach its files.
        self.root = tempfile.mkdtemp(prefix="tarn-e2e-protected-")
        self.addCleanup(shutil.rmtree, self.root, True)
        os.chmod(self.root, 0o755)
        self.common = os.path.join(self.root, "Common Files")
        self.vst3 = os.path.join(self.common, "VST3")
        os.makedirs(self.vst3)  # root's, 0755: the program's user cannot write here
        self.prompt = os.path.join(self.root, "bin")
        os.makedirs(self.prompt)
        self.declined = os.path.join(self.root, "declined")
        # While "hold" exists the prompt stays up, as a person reading it keeps it;
        # it says so in "prompt-up", in a folder its user may write.
        self.signals = os.path.join(self.root, "signals")
        os.makedirs(self.signals)
        os.chmod(self.signals, 0o777)
        self.hold = os.path.join(self.root, "hold")
        with open(os.path.join(self.prompt, "pkexec"), "w") as f:
            f.write(f'#!/bin/sh\n[ -e "{self.declined}" ] && exit 126\n'
                    f'if [ -e "{self.hold}" ]; then touch "{self.signals}/prompt-up"; '
                    f'while [ -e "{self.hold}" ]; do sleep 0.1; done; fi\n'
                    # The elevated copy's environment is the system's, not the user's (pkexec
                    # and sudo build it afresh): this test's system VST3 folder is declared
                    # there, as the system's own variable would be.
                    f'exec sudo -n CommonProgramW6432="{self.common}" "$@"\n')
        os.chmod(os.path.join(self.prompt, "pkexec"), 0o755)
        program = os.path.realpath(journey.OPTIONS.program)
        self.sudoers = f"/etc/sudoers.d/tarn-e2e-protected-{os.getpid()}"
        with open(self.sudoers, "w") as f:
            f.write(f"{USER} ALL=(root) NOPASSWD:SETENV: {program} --mervanto-elevated *\n")
        os.chmod(self.sudoers, 0o440)
        self.addCleanup(os.remove, self.sudoers)

    def test_the_elevated_copy_places_the_plugin_and_a_declined_prompt_changes_nothing(self):
        email, password = unique_email("protected"), "protected-password-1"
        self.service.create_account(email, password)
        p = self.start("protected-folder", as_user=USER, extra_env={
            "CommonProgramW6432": self.common, "PATH": f"{self.prompt}:{os.environ['PATH']}"})
        p.vst3 = self.vst3
        # Really protected: the program's user cannot create anything there.
        probe = subprocess.run(p.as_user(["touch", os.path.join(self.vst3, "probe")]), capture_output=True)
        self.assertNotEqual(probe.returncode, 0)

        self.sign_in(p, email, password)
        # The user's own folder needs no administrator: the person picks the system's.
        self.choose_system_folder(p)
        self.assertIn(self.vst3, p.text(".set-location p"))
        self.open_view(p, "plugins")
        p.click('[data-act="install"][data-id="orvane"]')
        journey.wait_until(lambda: p.toast() == "Orvane 2.1.0 est installé", timeout=90, what="the install")
        p.wait_for('[data-row="orvane"] .uptodate')
        self.assertEqual(self.bundles(p), ["Orvane.vst3"])
        self.assertEqual(self.marker(p, "Orvane.vst3"), "2.1.0")
        # Placed by the elevated copy: what lies in the folder belongs to root.
        for folder, dirs, files in os.walk(os.path.join(self.vst3, "Orvane.vst3")):
            for name in [folder, *(os.path.join(folder, n) for n in dirs + files)]:
                self.assertEqual(os.lstat(name).st_uid, 0, name)
        self.assertEqual(self.leftovers(p), [])
        p.screenshot("placed-by-elevated-copy")

        # The person dismisses the prompt of a reinstall: the same bundle stays.
        before = os.stat(os.path.join(self.vst3, "Orvane.vst3", "Contents", "Info.plist")).st_ino
        open(self.declined, "w").close()
        p.click('[data-more="orvane"]')
        p.wait_for('[data-menu="reinstall"][data-id="orvane"]')
        p.click('[data-menu="reinstall"][data-id="orvane"]')
        journey.wait_until(lambda: p.toast() == DECLINED, timeout=90, what="the declined text")
        p.screenshot("declined")
        p.wait_for('[data-row="orvane"] .uptodate')
        self.assertEqual(os.stat(os.path.join(self.vst3, "Orvane.vst3", "Contents", "Info.plist")).st_ino, before)
        self.assertEqual(self.marker(p, "Orvane.vst3"), "2.1.0")
        self.assertEqual(sorted(os.listdir(self.vst3)), ["Orvane.vst3"])
        self.assertEqual(self.leftovers(p), [])
        # The history holds the install the copy placed, not the reinstall declined.
        self.assertEqual(self.service.journal(email), [("orvane", "2.1.0", "install", "stable")])

        # Uninstall, the prompt left up a while: the window answers and draws the
        # row's busy mark meanwhile; once accepted, the plugin is gone.
        os.remove(self.declined)
        open(self.hold, "w").close()
        p.click('[data-more="orvane"]')
        p.wait_for('[data-menu="uninstall"][data-id="orvane"]')
        p.click('[data-menu="uninstall"][data-id="orvane"]')
        journey.wait_until(lambda: os.path.exists(os.path.join(self.signals, "prompt-up")), timeout=30,
                           what="the prompt")
        label = p.evaluate("document.querySelector('[data-row=\"orvane\"] .progress small')?.textContent",
                           timeout=10)
        self.assertEqual(label, "Désinstallation…")
        self.assertEqual(p.evaluate("document.querySelector('[data-more=\"orvane\"]').disabled", timeout=10), True)
        p.screenshot("uninstall-waiting-for-the-prompt")
        os.remove(self.hold)
        journey.wait_until(lambda: p.toast() == "Orvane est désinstallé", timeout=90, what="the uninstall")
        p.wait_for('[data-act="install"][data-id="orvane"]')
        self.assertEqual(self.bundles(p), [])
        self.assertEqual(self.leftovers(p), [])


if __name__ == "__main__":
    journey.main()
