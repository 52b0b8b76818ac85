"""An app in the real program: its installer runs silently, the uninstall entry it writes
makes the app show installed, and "Ouvrir" starts it.

The maker's installer is a script this test publishes on the local service; it writes
its uninstall entry where the test's stand-in `reg` (on the program's PATH, answering
like reg.exe) reads it, and installs a stand-in app that records its start.

    python3 test_journeys_apps.py --program build/mervanto-tarn --service build/tarn-devservice
"""
import os
import shutil
import tempfile

import journey
from harness import wait_until
from service import unique_email

# reg query <HIVE\…\Uninstall\KEY> /v <VALUE> </reg:64|/reg:32>, answered from one file per key.
REG = r"""#!/bin/sh
key=${2##*\\}
entry="@REGISTRY@/$key"
data=$(sed -n "s/^$4=//p" "$entry" 2>/dev/null)
if [ -z "$data" ]; then
  echo "ERROR: The system was unable to find the specified registry key or value." >&2
  exit 1
fi
printf '\r\n%s\r\n    %s    REG_SZ    %s\r\n\r\n' "$2" "$4" "$data"
"""

INSTALLER = r"""#!/bin/sh
echo "$*" > "@WORK@/installer-arguments"
case " $* " in *" /SILENT "*) ;; *) echo "interactive mode not available" >&2; exit 2 ;; esac
mkdir -p "@APPS@/Cindral"
printf '#!/bin/sh\necho started >> "@WORK@/app-starts"\n' > "@APPS@/Cindral/Cindral.exe"
chmod 755 "@APPS@/Cindral/Cindral.exe"
printf 'DisplayVersion=3.2.0\nInstallLocation=@APPS@/Cindral\nDisplayIcon=@APPS@/Cindral/Cindral.exe,0\n' \
  > "@REGISTRY@/Cindral_is1"
exit 0
"""


# Ends well but installs nothing: the person cancelled it, or it went elsewhere.
INSTALLER_THAT_INSTALLS_NOTHING = r"""#!/bin/sh
echo "$*" > "@WORK@/installer-arguments"
exit 0
"""


class AppJourney(journey.Journey):
    def signed_in_with(self, installer, name):
        """The installer published as Cindral's release (3.2.0), the stand-in `reg` on the
        program's PATH, and a new account signed in; the program and its folder."""
        work = tempfile.mkdtemp(prefix="tarn-e2e-app-")
        self.addCleanup(shutil.rmtree, work, True)
        places = {"@WORK@": work, "@APPS@": os.path.join(work, "Programs"),
                  "@REGISTRY@": os.path.join(work, "registry")}
        os.makedirs(places["@REGISTRY@"])
        tools = os.path.join(work, "bin")
        os.makedirs(tools)

        def written(path, template):
            for mark, value in places.items():
                template = template.replace(mark, value)
            with open(path, "w") as f:
                f.write(template)
            os.chmod(path, 0o755)
            return path

        written(os.path.join(tools, "reg"), REG)
        self.service.publish_package("cindral-app", "stable",
                                     written(os.path.join(work, f"{name}-setup.exe"), installer))

        email, password = unique_email(name), "app-password-1"
        self.service.create_account(email, password)
        p = self.start(name, extra_env={"PATH": f"{tools}:{os.environ['PATH']}"})
        self.sign_in(p, email, password)
        return p, work, email

    def test_an_installer_that_ends_without_installing_is_not_announced_as_installed(self):
        p, work, email = self.signed_in_with(INSTALLER_THAT_INSTALLS_NOTHING, "app-not-found")
        self.open_view(p, "apps")
        p.click('[data-act="install"][data-id="cindral-app"]')
        said = "L'installateur de Cindral s'est terminé, mais Cindral 3.2.0 est introuvable sur cet ordinateur."
        wait_until(lambda: p.toast() == said, timeout=90, what="the installer's end without the app")
        self.assertTrue(os.path.exists(os.path.join(work, "installer-arguments")))  # it did run
        p.screenshot("app-not-found")
        # The row still offers the install, and the history holds nothing.
        p.wait_for('[data-row="cindral-app"] [data-act="install"]')
        self.assertFalse(p.has('[data-row="cindral-app"] [data-act="launch"]'))
        self.assertEqual(self.service.journal(email), [])

    def test_silent_installer_detection_and_open(self):
        p, work, email = self.signed_in_with(INSTALLER, "app")
        self.open_view(p, "apps")
        p.wait_for('[data-act="install"][data-id="cindral-app"]')
        self.assertFalse(p.has('[data-act="launch"][data-id="cindral-app"]'))
        p.screenshot("apps-before")

        p.click('[data-act="install"][data-id="cindral-app"]')
        wait_until(lambda: p.toast() == "Cindral 3.2.0 est installé", timeout=90, what="the install")
        with open(os.path.join(work, "installer-arguments")) as f:
            self.assertEqual(f.read().split(), ["/SILENT", "/NORESTART", "/SUPPRESSMSGBOXES"])
        # Detected through its uninstall entry: the row now opens the app.
        p.wait_for('[data-row="cindral-app"] [data-act="launch"]')
        self.assertIn("3.2.0", p.texts('[data-row="cindral-app"] .ver-line .v'))
        self.assertEqual(self.leftovers(p), [])
        self.assertEqual(self.service.journal(email), [("cindral-app", "3.2.0", "install", "stable")])
        p.screenshot("app-installed")

        self.assertFalse(os.path.exists(os.path.join(work, "app-starts")))
        p.click('[data-row="cindral-app"] [data-act="launch"]')
        wait_until(lambda: os.path.exists(os.path.join(work, "app-starts")), timeout=30, what="the app to start")
        with open(os.path.join(work, "app-starts")) as f:
            self.assertEqual(f.read(), "started\n")


if __name__ == "__main__":
    journey.main()
