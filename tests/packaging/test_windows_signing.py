"""Signing the Windows files (scripts/sign-windows) and what release packaging accepts
(scripts/check-windows-signature), with real peers: osslsigncode, a certificate
authority and a time-stamping authority made with openssl (the timestamps come
from `openssl ts -reply` behind a loopback HTTP server), a key on a SoftHSM token
reached through PKCS#11, makensis, and Wine to run setup and get the uninstaller
it writes.

    python3 test_windows_signing.py --script packaging/windows/mervanto-tarn.nsi \
        --icon-script host/icon/render_icons.py

Status 77 (skipped) when a tool is missing.
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tests", "common"))
from suite_main import parse_options, run_tests  # noqa: E402

SIGN = os.path.join(TOP, "scripts", "sign-windows")
CHECK = os.path.join(TOP, "scripts", "check-windows-signature")
SOFTHSM = "/usr/lib/softhsm/libsofthsm2.so"
TOOLS = ("osslsigncode", "openssl", "softhsm2-util", "makensis", "x86_64-w64-mingw32-gcc", "wine", "Xvfb")
OPTIONS = None


def run(argv, **kwargs):
    kwargs.setdefault("check", True)
    return subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, errors="replace", **kwargs)


def make_certificates(work):
    """A code-signing CA and its leaf for the publisher, a stranger's self-signed
    certificate, and a time-stamping CA and its TSA certificate."""
    def path(name):
        return os.path.join(work, name)

    def ca(name, subject):
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "30", "-subj", subject,
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-keyout", path(name + ".key"), "-out", path(name + ".crt")])

    def leaf(name, subject, issuer, usage):
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout", path(name + ".key"),
             "-out", path(name + ".csr")])
        with open(path(name + ".ext"), "w") as f:
            f.write(f"basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n{usage}\n")
        run(["openssl", "x509", "-req", "-in", path(name + ".csr"), "-CA", path(issuer + ".crt"), "-CAkey",
             path(issuer + ".key"), "-CAcreateserial", "-days", "30", "-sha256", "-extfile", path(name + ".ext"),
             "-out", path(name + ".crt")])
        with open(path(name + ".chain"), "w") as f:
            for part in (name, issuer):
                with open(path(part + ".crt")) as c:
                    f.write(c.read())

    ca("ca", "/CN=Test Code Signing CA")
    leaf("publisher", "/CN=mervantoaudio/O=mervantoaudio", "ca", "extendedKeyUsage=codeSigning")
    run(["openssl", "pkcs12", "-export", "-inkey", path("publisher.key"), "-in", path("publisher.crt"), "-certfile",
         path("ca.crt"), "-passout", "pass:secret words", "-out", path("publisher.p12")])
    leaf("stranger", "/CN=someone else", "ca", "extendedKeyUsage=codeSigning")
    run(["openssl", "pkcs12", "-export", "-inkey", path("stranger.key"), "-in", path("stranger.crt"), "-passout",
         "pass:", "-out", path("stranger.p12")])
    ca("tsa-ca", "/CN=Test Time Stamping CA")
    leaf("tsa", "/CN=Test TSA", "tsa-ca", "extendedKeyUsage=critical,timeStamping")


class TimeStampAuthority:
    """RFC 3161 over HTTP on loopback: each query is answered by `openssl ts -reply`."""

    def __init__(self, work):
        self.requests = 0
        config = os.path.join(work, "tsa.cnf")
        with open(config, "w") as f:
            f.write(f"""[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {work}/tsa.serial
crypto_device = builtin
signer_cert = {work}/tsa.crt
certs = {work}/tsa-ca.crt
signer_key = {work}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
""")
        with open(os.path.join(work, "tsa.serial"), "w") as f:
            f.write("01\n")
        authority = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                with tempfile.TemporaryDirectory() as scratch:
                    with open(os.path.join(scratch, "q.tsq"), "wb") as f:
                        f.write(query)
                    made = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile",
                                           os.path.join(scratch, "q.tsq"), "-out", os.path.join(scratch, "r.tsr")],
                                          capture_output=True)
                    if made.returncode != 0:
                        self.send_error(500, made.stderr.decode(errors="replace")[-200:])
                        return
                    with open(os.path.join(scratch, "r.tsr"), "rb") as f:
                        reply = f.read()
                authority.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarn-signing-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        make_certificates(cls.work)
        cls.tsa = TimeStampAuthority(cls.work)
        cls.addClassCleanup(cls.tsa.close)
        cls.program = os.path.join(cls.work, "stand-in.exe")
        run(["x86_64-w64-mingw32-gcc", "-O2", "-o", cls.program, os.path.join(HERE, "stand_in_program.c")])
        # The development secrets of this test only.
        cls.secrets = os.path.join(cls.work, "secrets")
        run([os.path.join(TOP, "scripts", "dev-secrets"), cls.secrets])

    def path(self, name):
        return os.path.join(self.work, name)

    def copy_of_program(self, name):
        out = self.path(name)
        shutil.copy(self.program, out)
        return out

    def sign(self, target, **settings):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TARN_SIGN_")}
        env.update(TARN_DEV_SECRETS_DIR=self.secrets, **settings)
        return run([SIGN, target], env=env, check=False)

    def verify(self, target, ca="ca.crt"):
        return run(["osslsigncode", "verify", "-in", target, "-CAfile", self.path(ca), "-TSA-CAfile",
                    self.path("tsa-ca.crt")], check=False)

    def check(self, target, *flags):
        return run([sys.executable, CHECK, "--publisher", "mervantoaudio", "--ca-file", self.path("ca.crt"),
                    "--dev-ca", os.path.join(self.secrets, "codesign.crt"), *flags, target], check=False)

    def test_pkcs12_key_with_timestamp_and_a_changed_byte(self):
        target = self.copy_of_program("pkcs12.exe")
        before = self.tsa.requests
        signed = self.sign(target, TARN_SIGN_PKCS12=self.path("publisher.p12"), TARN_SIGN_PASSWORD="secret words",
                           TARN_TIMESTAMP_URL=self.tsa.url)
        self.assertEqual(signed.returncode, 0, signed.stderr)
        self.assertEqual(self.tsa.requests, before + 1)
        verified = self.verify(target)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)
        self.assertIn("/CN=mervantoaudio", verified.stdout)
        # The password never reached the command line (it would show in the process list).
        self.assertNotIn("secret words", signed.stdout + signed.stderr)

        # One byte of the program changed: the signature no longer holds.
        with open(target, "r+b") as f:
            f.seek(0x400)
            byte = f.read(1)
            f.seek(0x400)
            f.write(bytes([byte[0] ^ 0xFF]))
        self.assertNotEqual(self.verify(target).returncode, 0)

    def test_key_on_a_pkcs11_token(self):
        tokens = self.path("tokens")
        os.makedirs(tokens, exist_ok=True)
        config = self.path("softhsm2.conf")
        with open(config, "w") as f:
            f.write(f"directories.tokendir = {tokens}\nobjectstore.backend = file\nlog.level = ERROR\n")
        env = dict(os.environ, SOFTHSM2_CONF=config)
        run(["softhsm2-util", "--init-token", "--free", "--label", "tarn-release", "--pin", "2468", "--so-pin",
             "13579111"], env=env)
        run(["softhsm2-util", "--import", self.path("publisher.key"), "--token", "tarn-release", "--label",
             "codesign", "--id", "01", "--pin", "2468"], env=env)
        target = self.copy_of_program("pkcs11.exe")
        signed = self.sign(target, SOFTHSM2_CONF=config, TARN_SIGN_PKCS11_MODULE=SOFTHSM,
                           TARN_SIGN_PKCS11_KEY="pkcs11:token=tarn-release;object=codesign;type=private",
                           TARN_SIGN_PKCS11_PIN="2468", TARN_SIGN_CERT=self.path("publisher.chain"),
                           TARN_TIMESTAMP_URL=self.tsa.url)
        self.assertEqual(signed.returncode, 0, signed.stderr)
        verified = self.verify(target)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)
        # A wrong PIN signs nothing.
        again = self.copy_of_program("pkcs11-wrong-pin.exe")
        refused = self.sign(again, SOFTHSM2_CONF=config, TARN_SIGN_PKCS11_MODULE=SOFTHSM,
                            TARN_SIGN_PKCS11_KEY="pkcs11:token=tarn-release;object=codesign;type=private",
                            TARN_SIGN_PKCS11_PIN="0000", TARN_SIGN_CERT=self.path("publisher.chain"))
        self.assertNotEqual(refused.returncode, 0)
        self.assertNotEqual(self.verify(again).returncode, 0)

    def test_release_packaging_accepts_only_the_publishers_timestamped_signature(self):
        unsigned = self.copy_of_program("unsigned.exe")
        dev = self.copy_of_program("dev.exe")
        self.assertEqual(self.sign(dev).returncode, 0)  # no key set: the development certificate
        untimed = self.copy_of_program("untimed.exe")
        self.assertEqual(self.sign(untimed, TARN_SIGN_PKCS12=self.path("publisher.p12"),
                                   TARN_SIGN_PASSWORD="secret words").returncode, 0)
        stranger = self.copy_of_program("stranger.exe")
        self.assertEqual(self.sign(stranger, TARN_SIGN_PKCS12=self.path("stranger.p12"),
                                   TARN_TIMESTAMP_URL=self.tsa.url).returncode, 0)
        release = self.copy_of_program("release.exe")
        self.assertEqual(self.sign(release, TARN_SIGN_PKCS12=self.path("publisher.p12"),
                                   TARN_SIGN_PASSWORD="secret words", TARN_TIMESTAMP_URL=self.tsa.url).returncode, 0)
        cases = [
            # file, local build, accepted, what the refusal says
            (unsigned, False, False, "not signed"),
            (unsigned, True, False, "not signed"),
            (dev, False, False, "development certificate"),
            (dev, True, True, None),
            (untimed, False, False, "no RFC 3161 timestamp"),
            (stranger, False, False, "not by the publisher mervantoaudio"),
            (release, False, True, None),
        ]
        for target, local, accepted, why in cases:
            with self.subTest(file=os.path.basename(target), local=local):
                checked = self.check(target, *(["--local-build"] if local else []))
                self.assertEqual(checked.returncode == 0, accepted, checked.stderr)
                if why:
                    self.assertIn(why, checked.stderr)

    def test_setup_and_the_uninstaller_it_writes_are_signed(self):
        from wine_prefix import WinePrefix
        icon = self.path("setup.ico")
        run([sys.executable, OPTIONS.icon_script, "--ico", icon])
        setup = self.path("mervanto-tarn-0.2.46-setup.exe")
        env = dict(os.environ, TARN_SIGN_PKCS12=self.path("publisher.p12"), TARN_SIGN_PASSWORD="secret words",
                   TARN_TIMESTAMP_URL=self.tsa.url)
        made = run(["makensis", "-V2", "-DVERSION=0.2.46", f"-DPROGRAM={self.program}", f"-DICON={icon}",
                    f"-DOUTFILE={setup}", f"-DSIGN_COMMAND={SIGN}", OPTIONS.script], env=env, check=False)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        verified = self.verify(setup)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)

        wine = WinePrefix("tarn-signing-wine-")
        self.addCleanup(wine.close)
        installed = wine.run(["wine", setup, "/S"])
        wine.wait()
        self.assertEqual(installed.returncode, 0, installed.stderr)
        uninstaller = wine.drive_c("Program Files", "Mervanto Tarn", "uninstall.exe")
        verified = self.verify(uninstaller)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)
        self.assertEqual(self.check(uninstaller).returncode, 0)


if __name__ == "__main__":
    OPTIONS, argv = parse_options("script", "icon-script")
    sys.exit(run_tests(argv, tools=TOOLS, files=(SOFTHSM,)))
