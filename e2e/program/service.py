"""The local service for the program's tests: started on the address compiled into the
program's document, its outbox read and its e-mailed links followed as a browser does,
and a release's package swapped for one a test made.

Standard library only.
"""
import base64
import contextlib
import hashlib
import html
import json
import os
import shutil
import subprocess
import tempfile
import urllib.error
import urllib.parse
import urllib.request

from harness import REPO, wait_until

SERVICE = "http://127.0.0.1:54321"  # the address compiled into the program's document


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def service_answers():
    try:
        with urllib.request.urlopen(SERVICE + "/tarn/latest-windows.json", timeout=2):
            return True
    except (urllib.error.URLError, OSError):
        return False


def stop_service(service):
    if service:
        service.terminate()
        service.wait(timeout=10)


def start_service(binary, fresh=False, secrets=os.path.join(REPO, ".dev-secrets")):
    """The local service on the address compiled into the program's document. One
    already running there (`make run`) is used as it is, with its own data folder,
    unless `fresh` asks for one of our own. Returns the process we started (or None)
    and the data folder."""
    if service_answers():
        if fresh:
            raise AssertionError(f"another service answers on {SERVICE}; this test needs its own")
        return None, os.path.join(REPO, "devservice", "data")
    data = tempfile.mkdtemp(prefix="tarn-e2e-service-")
    service = subprocess.Popen(
        [binary, "--port", SERVICE.rsplit(":", 1)[1], "--data", data, "--secrets", secrets,
         "--quiet"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(service_answers, timeout=60, what="the local service")
    return service, data


class PublishingService:
    """A service of our own on a free port that publishes `version` as the program's
    latest release (latest-release document, signed update manifest, installer)."""

    def __init__(self, binary, secrets, version):
        self.home = tempfile.mkdtemp(prefix="tarn-publisher-")
        self.proc = subprocess.Popen(
            [binary, "--port", "0", "--data", os.path.join(self.home, "data"), "--quiet", "--secrets", secrets,
             "--program-version", version],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()  # "tarn-devservice ready on http://127.0.0.1:PORT ..."
        self.url = line.split(" ready on ")[1].split()[0]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()
        shutil.rmtree(self.home, ignore_errors=True)


def demo_account(data):
    """From the service's own record; for a service started elsewhere, from the demo data."""
    try:
        with open(os.path.join(data, "service.json")) as f:
            s = json.load(f)
        return s["demo_email"], s["demo_password"]
    except FileNotFoundError:
        with open(os.path.join(REPO, "devservice", "seed", "demo.json")) as f:
            seed = json.load(f)
        [account] = [a for a in seed["accounts"] if a.get("demo")]
        return account["email"], account["password"]


class LocalService:
    """A service of our own with a fresh data folder, for one test file."""

    def __init__(self, binary, secrets):
        self.process, self.data = start_service(binary, fresh=True, secrets=secrets)
        with open(os.path.join(self.data, "service.json")) as f:
            self.info = json.load(f)

    def stop(self):
        stop_service(self.process)
        shutil.rmtree(self.data, ignore_errors=True)

    def outbox(self, to):
        query = urllib.parse.urlencode({"to": to})
        with urllib.request.urlopen(f"{self.info['outbox_url']}?{query}", timeout=10) as answer:
            return json.load(answer)

    def mail(self, to, kind):
        """The newest e-mail of `kind` ("signup", "recovery", …) sent to `to`."""
        return wait_until(lambda: ([m for m in self.outbox(to) if m["kind"] == kind] or [None])[-1], timeout=20,
                          what=f"a {kind} e-mail to {to}")

    def open_link(self, emailed_link):
        """A browser opens an e-mailed link: the service answers with a return page."""
        try:
            urllib.request.build_opener(NoRedirect).open(emailed_link, timeout=10)
            raise AssertionError(f"no redirect from {emailed_link}")
        except urllib.error.HTTPError as back:
            return urllib.parse.urljoin(emailed_link, back.headers["Location"])

    def deep_link_of(self, emailed_link):
        """What a browser does with an e-mailed link: the service sends it to a return
        page, which hands over to the program's deep link."""
        page = self.open_link(emailed_link)
        with urllib.request.urlopen(page, timeout=10) as answer:
            text = answer.read().decode()
        return html.unescape(text.split('id="open" href="', 1)[1].split('"', 1)[0])

    def api(self, method, path, body=None, token=None):
        """One call of the service's API as the official client makes it."""
        headers = {"apikey": self.info["anon_key"], "Content-Type": "application/json",
                   "Authorization": f"Bearer {token or self.info['anon_key']}"}
        request = urllib.request.Request(self.info["url"] + path, method=method, headers=headers,
                                         data=json.dumps(body).encode() if body is not None else None)
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, json.load(answer)
        except urllib.error.HTTPError as refused:
            return refused.code, json.load(refused)

    def create_account(self, email, password):
        """A confirmed account, made as a person does on another computer."""
        status, answer = self.api("POST", "/auth/v1/signup", {"email": email, "password": password})
        if status != 200:
            raise AssertionError(f"sign-up refused: {answer}")
        self.open_link(self.mail(email, "signup")["link"])

    def sign_up_elsewhere(self, email, password):
        """A sign-up begun in the program on another computer (which alone holds the
        exchange's secret): its e-mailed link returns to the program's page."""
        verifier = base64.urlsafe_b64encode(os.urandom(48)).rstrip(b"=")
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
        back = urllib.parse.quote(self.info["url"] + "/tarn/compte-confirme/", safe="")
        status, answer = self.api("POST", f"/auth/v1/signup?redirect_to={back}", {
            "email": email, "password": password, "code_challenge": challenge, "code_challenge_method": "s256"})
        if status != 200:
            raise AssertionError(f"sign-up refused: {answer}")
        return self.mail(email, "signup")["link"]

    def signs_in(self, email, password):
        status, _ = self.api("POST", "/auth/v1/token?grant_type=password", {"email": email, "password": password})
        return status == 200

    def journal(self, email):
        """The account's journal as the service keeps it, oldest first."""
        rows = self.sql("select j.product_id, j.version, j.action, j.channel from tarn.journal j"
                        " join auth.users u on u.id = j.user_id where lower(u.email) = lower(:'email') order by j.id",
                        email=email)
        return [tuple(r) for r in rows]

    def publish_package(self, product, channel, package, version=None):
        """Serves `package` (a file a test made) as the product's release from now on."""
        name = os.path.basename(package)
        shutil.copyfile(package, os.path.join(self.data, "releases", name))
        os.chmod(os.path.join(self.data, "releases", name), 0o755)
        digest, size = sha256_of(package), os.path.getsize(package)
        changed = self.sql("update tarn.releases set file = :'name', sha256 = :'digest', size_bytes = :'size',"
                           " version = coalesce(nullif(:'version', ''), version)"
                           " where id in (select id from tarn.offered_releases"
                           " where product_id = :'product' and channel = :'channel') returning id",
                           name=name, digest=digest, size=str(size), version=version or "", product=product,
                           channel=channel)
        if not changed:
            raise AssertionError(f"no {channel} release of {product}")
        return digest

    def sql(self, statement, **values):
        """One statement on the service's database, its values bound by psql (:'name'),
        in one transaction; the rows as lists of text."""
        command = ["psql", self.info["db_url"], "-X", "-q", "-A", "-t", "-F", "\x1f", "-v", "ON_ERROR_STOP=1"]
        for key, value in values.items():
            command += ["-v", f"{key}={value}"]
        done = subprocess.run(command, input=statement + ";\n", capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise AssertionError(f"psql failed: {done.stderr}")
        return [line.split("\x1f") for line in done.stdout.splitlines() if line]


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def unique_email(tag):
    return f"{tag}-{os.getpid()}-{os.urandom(3).hex()}@example.test"
