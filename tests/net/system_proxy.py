#!/usr/bin/env python3
"""Release downloads of the Windows build follow the user's Internet settings, as
Wine's WinHTTP reads them from the registry of a prefix of this file's own: a fixed
proxy, its exceptions, a configuration script; where the settings name none, the
environment's proxy. tarn-invoke.exe installs a real plugin archive from a server on
loopback, under a name ("files.localhost") that libcurl answers itself with this
computer's address but that is not one of the names the transport keeps off every
proxy, so that either way is open and the test sees which one was taken: two small
forwarding proxies on loopback, each marking what it forwards. Over https the proxy
tunnels (CONNECT) to a server whose certificate the prefix trusts, through Schannel.

    system_proxy.py --invoke build-windows/tarn-invoke.exe
"""
import hashlib
import http.client
import http.server
import io
import json
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from suite_main import parse_options, run_tests  # noqa: E402
from wine_prefix import WinePrefix  # noqa: E402

SETTINGS = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
# DefaultConnectionSettings' flags, as Windows' settings write them.
DIRECT, PROXY, SCRIPT, DETECT = 1, 2, 4, 8
PROXY_VARIABLES = ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY")


class Recorder:
    def __init__(self):
        self.lock = threading.Lock()
        self.seen = []

    def add(self, item):
        with self.lock:
            self.seen.append(item)

    def take(self):
        with self.lock:
            seen, self.seen = self.seen, []
        return seen


def serve(handler, tls=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if tls:
        server.socket = tls.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def origin_server(files, recorder, tls=None):
    """Serves `files`; records each request's path and the proxy that forwarded it
    (None: it came directly)."""
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            recorder.add((self.path, self.headers.get("Via")))
            body = files.get(self.path)
            if body is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return serve(Handler, tls)


def forwarding_proxy(name, recorder):
    """A web proxy that takes "GET http://host:port/path" for hosts under
    "localhost" to this computer, adding "Via: name"; records each request line."""
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            recorder.add(self.requestline)
            target = urllib.parse.urlsplit(self.path)
            if target.scheme != "http" or not (target.hostname or "").endswith("localhost"):
                self.send_error(502)
                return
            upstream = http.client.HTTPConnection("127.0.0.1", target.port or 80, timeout=30)
            path = target.path + ("?" + target.query if target.query else "")
            upstream.request("GET", path, headers={"Host": target.netloc, "Via": name})
            reply = upstream.getresponse()
            body = reply.read()
            upstream.close()
            self.send_response(reply.status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_CONNECT(self):
            recorder.add(self.requestline)
            host, _, port = self.path.rpartition(":")
            if not host.endswith("localhost"):
                self.send_error(502)
                return
            upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=30)
            self.send_response(200, "Connection established")
            self.end_headers()
            self.wfile.flush()

            def pipe(source, sink):
                try:
                    while data := source.recv(65536):
                        sink.sendall(data)
                except OSError:
                    pass
                for s in (sink, source):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass

            back = threading.Thread(target=pipe, args=(upstream, self.connection), daemon=True)
            back.start()
            pipe(self.connection, upstream)
            back.join(timeout=30)
            upstream.close()
            self.close_connection = True

        def log_message(self, *args):
            pass

    return serve(Handler)


def certificates(folder):
    """A root and a server certificate for files.localhost signed by it, whose
    revocation list is at an address where nothing answers, as behind a proxy that
    lets only the web through."""
    def openssl(*argv):
        subprocess.run(["openssl", *argv], cwd=folder, check=True, capture_output=True)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:files.localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "crlDistributionPoints=URI:http://127.0.0.1:9/root.crl\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.crt", "-days", "2",
            "-subj", "/CN=Tarn proxy test root", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=files.localhost")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "root.crt", "-CAkey", "root.key", "-CAcreateserial",
            "-out", "server.crt", "-days", "2", "-extfile", "server.ext")
    with open(os.path.join(folder, "root.crt")) as f:
        return ssl.PEM_cert_to_DER_cert(f.read())


def trusted_root_file(der):
    """The user's root store entry for a certificate, as the registry holds it: its
    serialised form (property 32, the certificate) under its SHA-1 thumbprint."""
    blob = struct.pack("<III", 32, 1, len(der)) + der
    key = r"HKEY_CURRENT_USER\Software\Microsoft\SystemCertificates\Root\Certificates\%s" % (
        hashlib.sha1(der).hexdigest().upper())
    return "\r\n".join(["REGEDIT4", "", f"[{key}]", '"Blob"=hex:' + ",".join("%02x" % b for b in blob), ""])


def plugin_archive():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Orvane.vst3/Contents/x86_64-win/Orvane.vst3", os.urandom(200000))
        z.writestr("Orvane.vst3/Contents/Resources/moduleinfo.json", "{}")
    return data.getvalue()


def reg_text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def settings_file(flags, proxy="", bypass="", script=""):
    """The Internet settings as Windows' own settings page writes them: the values
    of the key, and the binary record of its Connections key that WinHTTP reads."""
    record = struct.pack("<III", 0x46, 7, flags)
    for text in (proxy, bypass, script):
        record += struct.pack("<I", len(text)) + text.encode("ascii")
    record += bytes(32)
    lines = ["REGEDIT4", "", f"[{SETTINGS}]",
             '"ProxyEnable"=dword:%08x' % (1 if flags & PROXY else 0),
             f'"ProxyServer"={reg_text(proxy)}' if proxy else '"ProxyServer"=-',
             f'"ProxyOverride"={reg_text(bypass)}' if bypass else '"ProxyOverride"=-',
             f'"AutoConfigURL"={reg_text(script)}' if script else '"AutoConfigURL"=-',
             "", f"[{SETTINGS}\\Connections]",
             '"DefaultConnectionSettings"=hex:' + ",".join("%02x" % b for b in record), ""]
    return "\r\n".join(lines)


class SystemProxy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = plugin_archive()
        cls.origin_saw, cls.a_saw, cls.b_saw = Recorder(), Recorder(), Recorder()
        cls.proxy_a = forwarding_proxy("proxy-a", cls.a_saw)
        cls.proxy_b = forwarding_proxy("proxy-b", cls.b_saw)
        cls.a = "127.0.0.1:%d" % cls.proxy_a.server_address[1]
        cls.b = "127.0.0.1:%d" % cls.proxy_b.server_address[1]
        # The configuration script: one host through proxy A, the others directly.
        script = ('function FindProxyForURL(url, host) {\n'
                  '  if (shExpMatch(host, "files.localhost")) return "PROXY %s";\n'
                  '  return "DIRECT";\n}\n' % cls.a)
        cls.origin = origin_server({"/orvane.zip": cls.archive, "/proxy.pac": script.encode()}, cls.origin_saw)
        cls.port = cls.origin.server_address[1]
        cls.folder = tempfile.mkdtemp(prefix="tarn-proxy-tls-")
        root = certificates(cls.folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(cls.folder, "server.crt"), os.path.join(cls.folder, "server.key"))
        cls.tls_origin = origin_server({"/orvane.zip": cls.archive}, cls.origin_saw, context)
        cls.tls_port = cls.tls_origin.server_address[1]
        cls.wine = WinePrefix("tarn-proxy-")
        cls.set_settings(trusted_root_file(root))

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()
        for server in (cls.origin, cls.tls_origin, cls.proxy_a, cls.proxy_b):
            server.shutdown()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def set_settings(cls, text):
        path = os.path.join(cls.wine.work, "settings.reg")
        with open(path, "w", newline="") as f:
            f.write(text)
        done = cls.wine.run(["wine", "regedit", "/S", "Z:" + path.replace("/", "\\")])
        if done.returncode != 0:
            raise AssertionError("regedit: " + done.stderr[-2000:])
        cls.wine.wait()

    def install(self, host, environment, scheme="http", port=None):
        env = {k: v for k, v in self.wine.env.items() if k not in PROXY_VARIABLES}
        env.update(environment)
        args = {"product_id": "orvane", "name": "Orvane", "url": "%s://%s:%d/orvane.zip" % (scheme, host, port or self.port),
                "sha256": hashlib.sha256(self.archive).hexdigest(), "size_bytes": len(self.archive),
                "version": "1.0.0"}
        out = self.wine.run(["wine", OPTIONS.invoke, "install_release", json.dumps({"args": args})], env=env,
                            timeout=120)
        lines = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
        return out.returncode, lines

    def test_downloads_take_the_way_the_settings_name(self):
        a, b = self.a, self.b
        script = "http://127.0.0.1:%d/proxy.pac" % self.port
        cases = [
            # label, settings, environment, host, the proxy that forwarded it (None: direct)
            ("a fixed proxy for every scheme", settings_file(DIRECT | PROXY, a), {}, "files.localhost", "proxy-a"),
            ("the list's entry for the scheme", settings_file(DIRECT | PROXY, f"https={b};http={a}"), {},
             "files.localhost", "proxy-a"),
            ("the system's proxy before the environment's", settings_file(DIRECT | PROXY, a),
             {"http_proxy": "http://" + b}, "files.localhost", "proxy-a"),
            ("an exception goes directly, whatever the environment says",
             settings_file(DIRECT | PROXY, a, "intranet.lan;*.localhost"), {"http_proxy": "http://" + b},
             "files.localhost", None),
            ("the settings name none: the environment's proxy", settings_file(DIRECT), {"http_proxy": "http://" + b},
             "files.localhost", "proxy-b"),
            ("a proxy written down but switched off: the environment's", settings_file(DIRECT, a),
             {"http_proxy": "http://" + b}, "files.localhost", "proxy-b"),
            ("automatic detection that finds nothing: the environment's", settings_file(DIRECT | DETECT),
             {"http_proxy": "http://" + b}, "files.localhost", "proxy-b"),
            ("the configuration script's proxy", settings_file(DIRECT | SCRIPT, script=script),
             {"http_proxy": "http://" + b}, "files.localhost", "proxy-a"),
            ("the configuration script's DIRECT, whatever the environment says",
             settings_file(DIRECT | SCRIPT, script=script), {"http_proxy": "http://" + b}, "direct.localhost", None),
            ("a script that cannot be had: the fixed proxy",
             settings_file(DIRECT | PROXY | SCRIPT, a, script="http://127.0.0.1:%d/missing.pac" % self.port),
             {"http_proxy": "http://" + b}, "files.localhost", "proxy-a"),
        ]
        for label, settings, environment, host, via in cases:
            with self.subTest(label):
                self.set_settings(settings)
                for recorder in (self.origin_saw, self.a_saw, self.b_saw):
                    recorder.take()
                rc, lines = self.install(host, environment)
                self.assertEqual(rc, 0, lines)
                self.assertEqual(lines[-1]["ok"]["version"], "1.0.0", lines)
                downloads = [seen for seen in self.origin_saw.take() if seen[0] == "/orvane.zip"]
                self.assertEqual(downloads, [("/orvane.zip", via)])
                expected = "GET http://%s:%d/orvane.zip HTTP/1.1" % (host, self.port)
                self.assertEqual(self.a_saw.take(), [expected] if via == "proxy-a" else [])
                self.assertEqual(self.b_saw.take(), [expected] if via == "proxy-b" else [])

    def test_https_goes_through_the_tunnel_of_the_settings_proxy(self):
        a, b = self.a, self.b
        cases = [
            # label, settings, the proxy that tunnelled (None: direct)
            ("the fixed proxy tunnels", settings_file(DIRECT | PROXY, a), "proxy-a"),
            ("an exception goes directly", settings_file(DIRECT | PROXY, a, "*.localhost"), None),
        ]
        for label, settings, via in cases:
            with self.subTest(label):
                self.set_settings(settings)
                for recorder in (self.origin_saw, self.a_saw, self.b_saw):
                    recorder.take()
                # Schannel checks the chain against the prefix's roots; the revocation
                # list cannot be had, which must not fail the download.
                rc, lines = self.install("files.localhost", {"https_proxy": "http://" + b}, "https", self.tls_port)
                self.assertEqual(rc, 0, lines)
                self.assertEqual(self.origin_saw.take(), [("/orvane.zip", None)])
                tunnel = "CONNECT files.localhost:%d HTTP/1.1" % self.tls_port
                self.assertEqual(self.a_saw.take(), [tunnel] if via else [])
                self.assertEqual(self.b_saw.take(), [])


if __name__ == "__main__":
    OPTIONS, argv = parse_options("invoke")
    sys.exit(run_tests(argv, tools=("wine", "Xvfb", "openssl"), files=(OPTIONS.invoke,)))
