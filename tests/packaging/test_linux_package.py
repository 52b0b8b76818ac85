"""The Linux package on this machine: made by CPack from the release build (which it
builds first), installed with apt, checked that the desktop entry, the polkit policy
and the installed program name the same file, that the entry handles the program's
links and that the program carries none of the tests' hooks, then purged. A build
with the hooks is refused.

    python3 test_linux_package.py --build-dir build --release-dir build-release

It changes the machine, so everything happens inside one test that always purges,
and it does nothing (status 77, counted as skipped) without root rights or when the
package is already installed by someone else.
"""
import argparse
import configparser
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.request
import xml.etree.ElementTree as ET

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "e2e", "program"))
from harness import Xvfb, alive, descendants, free_port, wait_until  # noqa: E402

OPTIONS = None
PACKAGE = "mervanto-tarn"
DESKTOP = "/usr/share/applications/com.mervantoaudio.tarn.desktop"
POLICY = "/usr/share/polkit-1/actions/com.mervantoaudio.tarn.policy"
ACTION = "com.mervantoaudio.tarn.place-plugins"
SKIP = 77


def run(*argv, **kwargs):
    kwargs.setdefault("check", True)
    return subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)


def as_root(*argv):
    return argv if os.geteuid() == 0 else ("sudo", "-n", *argv)


def apt(*argv):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    # Other suites may run apt at the same moment: wait for its lock instead of failing.
    return run(*as_root("apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", *argv), env=env)


def installed():
    status = run("dpkg-query", "-W", "-f=${Status}", PACKAGE, check=False).stdout
    return status == "install ok installed"


def owned_files():
    return [line for line in run("dpkg", "-L", PACKAGE).stdout.splitlines() if os.path.isfile(line)]


class LinuxPackage(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tarn-deb-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def build_package(self):
        run(os.path.join(REPO, "scripts", "release-build"), OPTIONS.release_dir, timeout=1200)
        out = os.path.join(self.work, "out")
        run("cpack", "--config", os.path.join(OPTIONS.release_dir, "CPackConfig.cmake"), "-G", "DEB", "-B", out)
        [deb] = [os.path.join(out, f) for f in os.listdir(out) if f.endswith(".deb")]
        return deb

    def test_a_build_with_the_test_hooks_is_not_packed(self):
        out = os.path.join(self.work, "refused")
        packed = run("cpack", "--config", os.path.join(OPTIONS.build_dir, "CPackConfig.cmake"), "-G", "DEB",
                     "-B", out, check=False)
        self.assertNotEqual(packed.returncode, 0)
        self.assertIn("TARN_TEST_HOOKS=ON", packed.stdout + packed.stderr)
        self.assertEqual([f for _, _, files in os.walk(out) for f in files if f.endswith(".deb")], [])

    def test_installs_agrees_with_itself_and_purges(self):
        deb = self.build_package()
        fields = {k: run("dpkg-deb", "-f", deb, k).stdout.strip() for k in ("Package", "Version", "Depends")}
        self.assertEqual((fields["Package"], fields["Version"]), (PACKAGE, "0.2.46"))
        # The libraries the program links come from the system, named by dpkg-shlibdeps.
        for library in ("libwebkit2gtk-4.1-0", "libayatana-appindicator3-1", "pkexec"):
            self.assertIn(library, fields["Depends"])

        apt("install", "--no-install-recommends", deb)
        try:
            self.check_installed()
            self.check_without_test_hooks("/usr/bin/mervanto-tarn")
        finally:
            files = owned_files() if installed() else []
            apt("purge", PACKAGE)
        self.assertFalse(installed())
        self.assertTrue(files)
        self.assertEqual([f for f in files if os.path.lexists(f)], [], "files left after purge")
        self.assertEqual(self.scheme_handler(), "", "the scheme still has a handler after purge")

    def check_installed(self):
        program = "/usr/bin/mervanto-tarn"
        self.assertTrue(os.access(program, os.X_OK))
        for path in (DESKTOP, POLICY, "/usr/share/icons/hicolor/32x32/apps/com.mervantoaudio.tarn.png"):
            self.assertIn(path, owned_files())

        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(DESKTOP, encoding="utf-8")
        section = entry["Desktop Entry"]
        self.assertEqual(shlex.split(section["Exec"]), [program, "%u"])
        self.assertIn("x-scheme-handler/mervantotarn", section["MimeType"].split(";"))
        if shutil.which("desktop-file-validate"):
            self.assertEqual(run("desktop-file-validate", DESKTOP, check=False).stdout, "")

        self.assertEqual(self.scheme_handler(), "com.mervantoaudio.tarn.desktop")

        # pkexec finds the action whose exec.path names the program it is asked to
        # start; the elevated copy asks it for the running executable (/proc/self/exe,
        # links resolved), so that path must be the annotation's, exactly.
        actions = {a.get("id"): a for a in ET.parse(POLICY).getroot().iter("action")}
        annotations = {n.get("key"): n.text for n in actions[ACTION].iter("annotate")}
        self.assertEqual(annotations["org.freedesktop.policykit.exec.path"], os.path.realpath(program))
        self.assertEqual(os.path.realpath(program), program)
        if shutil.which("pkaction") and os.path.exists("/run/dbus/system_bus_socket"):
            shown = run("pkaction", "--action-id", ACTION, "--verbose", check=False)
            if shown.returncode == 0:
                self.assertIn(f"org.freedesktop.policykit.exec.path -> {program}", shown.stdout)

    def check_without_test_hooks(self, program):
        test_build = os.path.join(OPTIONS.build_dir, "mervanto-tarn")
        # Compiled out: the variables the hooks read, and those that send the update to
        # other documents than the maker's, are named in the test build only.
        with open(test_build, "rb") as tested, open(program, "rb") as shipped:
            tested, shipped = tested.read(), shipped.read()
        for name in (b"MERVANTO_TARN_AUTOMATION", b"TARN_FAULT_STOP", b"TARN_TEST_CA_FILE",
                     b"MERVANTO_TARN_LATEST_URL", b"MERVANTO_TARN_UPDATE_URL"):
            self.assertIn(name, tested)
            self.assertNotIn(name, shipped)
        # And the switch does nothing: started by WebKitWebDriver with it, the shipped
        # program shows its window but never lets the session drive it, where the test
        # build does.
        self.assertTrue(driven_by_webdriver(test_build, self.work))
        self.assertFalse(driven_by_webdriver(program, self.work))

    def test_source_install_names_its_own_prefix(self):
        # A source install under another prefix: the entry and the action follow it.
        root = os.path.join(self.work, "root")
        env = dict(os.environ, DESTDIR=root)
        run("cmake", "--install", OPTIONS.build_dir, "--prefix", "/opt/tarn", env=env)
        program = "/opt/tarn/bin/mervanto-tarn"
        self.assertTrue(os.access(root + program, os.X_OK))
        with open(root + "/opt/tarn/share/applications/com.mervantoaudio.tarn.desktop", encoding="utf-8") as f:
            self.assertIn(f'Exec="{program}" %u\n', f.read())
        policy = ET.parse(root + "/opt/tarn/share/polkit-1/actions/com.mervantoaudio.tarn.policy").getroot()
        [path] = [n.text for n in policy.iter("annotate") if n.get("key") == "org.freedesktop.policykit.exec.path"]
        self.assertEqual(path, program)

    def scheme_handler(self):
        # A fresh home and no desktop session: the answer comes from the system's
        # desktop database only, not from this user's own choices.
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        env = {"PATH": os.environ["PATH"], "HOME": home}
        return run("xdg-mime", "query", "default", "x-scheme-handler/mervantotarn", env=env, check=False).stdout.strip()


def answers(url):
    try:
        with urllib.request.urlopen(url, timeout=5):
            return True
    except OSError:
        return False


def driven_by_webdriver(program, work):
    """Whether a WebDriver session gets to drive `program`, started by the driver with
    the automation switch in its environment, on folders of its own."""
    home = tempfile.mkdtemp(prefix="automation-", dir=work)
    os.makedirs(os.path.join(home, "runtime"), 0o700)
    xvfb = Xvfb()
    env = dict(os.environ, DISPLAY=xvfb.display, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), NO_AT_BRIDGE="1", MERVANTO_TARN_AUTOMATION="1")
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    answer = {}

    def ask_for_session():
        body = json.dumps({"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": program,
                                                                                        "args": []}}}}).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{port}/session", data=body, method="POST",
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=180) as response:
                answer["value"] = json.loads(response.read()).get("value")
        except OSError as e:
            answer["value"] = str(e)

    try:
        wait_until(lambda: answers(f"http://127.0.0.1:{port}/status"), what="WebKitWebDriver")
        asking = threading.Thread(target=ask_for_session, daemon=True)
        asking.start()
        wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--name", "^Mervanto Tarn$", env=env,
                               check=False).stdout.strip(), timeout=120, what="the program's window")
        # A build that allows it hands the session its view when the view is made,
        # before the window shows; this leaves a loaded machine ample time besides.
        asking.join(20)
        value = answer.get("value")
        return isinstance(value, dict) and "sessionId" in value
    finally:
        started = descendants(driver.pid)
        for pid in started:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        driver.terminate()
        driver.wait(timeout=10)
        wait_until(lambda: not any(alive(pid) for pid in started), what="the program to end")
        xvfb.stop()


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, help="the test build")
    parser.add_argument("--release-dir", required=True, help="where the release build is made")
    OPTIONS, rest = parser.parse_known_args()
    if os.geteuid() != 0 and run("sudo", "-n", "true", check=False).returncode != 0:
        print("skipped: installing a package needs root rights (or sudo without a password)")
        return SKIP
    if installed():
        print(f"skipped: {PACKAGE} is already installed on this machine; purge it to run this test")
        return SKIP
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
