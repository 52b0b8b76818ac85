#!/usr/bin/env python3
"""The engine commands end to end through tarn-invoke: a real plugin archive served
on loopback is installed into a temporary VST3 folder, found by the inventory and
uninstalled again.

usage: end_to_end.py TARN_INVOKE [--windows STAND_IN_APP]
With --windows, TARN_INVOKE is the Windows build's, run under Wine (WINEPREFIX set
by the caller), and the app installers are copies of the stand-in program. Wine
sets the common and per-user folders itself, from its prefix, whatever the
caller's environment says: there the checks look in the prefix's own folders."""
import hashlib
import http.server
import io
import json
import getpass
import os
import subprocess
import sys
import tempfile
import threading
import zipfile

TARN_INVOKE = sys.argv[1]
STAND_IN_APP = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--windows" else None
WINDOWS = STAND_IN_APP is not None


def native(path):
    """A path of this machine as the program under test names it."""
    if not WINDOWS:
        return path
    path = os.path.abspath(path)
    drive_c = os.path.join(os.path.abspath(os.environ["WINEPREFIX"]), "drive_c")
    if path.startswith(drive_c + os.sep):
        return "C:" + path[len(drive_c):].replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


def invoke(env, command, args=None, pick=None):
    argv = ["wine", TARN_INVOKE] if WINDOWS else [TARN_INVOKE]
    if pick:
        argv += ["--pick-folder", native(pick)]
    argv.append(command)
    if args is not None:
        argv.append(json.dumps(args))
    out = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120)
    lines = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
    return out.returncode, lines


def expect(condition, message):
    if not condition:
        print("FAILED:", message)
        sys.exit(1)


def plugin_archive():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Orvane.vst3/Contents/x86_64-linux/Orvane.so", os.urandom(700000))
        z.writestr("Orvane.vst3/Contents/Resources/moduleinfo.json", "{}")
        z.writestr("__MACOSX/Orvane.vst3/._moduleinfo.json", "junk")
    return data.getvalue()


def main():
    archive = plugin_archive()
    digest = hashlib.sha256(archive).hexdigest().upper()

    # Stand-in application installers: they record their arguments and exit 0 or 2
    # (the Windows stand-in reads its exit code from a file beside itself).
    if WINDOWS:
        with open(STAND_IN_APP, "rb") as f:
            program = f.read()
        installers = {"/setup-%d.exe" % code: program for code in (0, 2)}
    else:
        installers = {"/setup-%d.exe" % code: ("#!/bin/sh\necho \"$@\" > \"$INSTALLER_LOG\"\nexit %d\n" % code).encode()
                      for code in (0, 2)}
    files = dict(installers, **{"/orvane.zip": archive})

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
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

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]

    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        if WINDOWS:
            # The prefix is this run's own and the test runs alone in it.
            profile = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", getpass.getuser())
            common = os.path.join(os.environ["WINEPREFIX"], "drive_c", "Program Files", "Common Files", "VST3")
            downloads = os.path.join(profile, "AppData", "Local", "com.mervantoaudio.tarn", "downloads")
            settings = os.path.join(profile, "AppData", "Roaming", "Mervanto Audio", "Tarn", "settings.json")
            env.update(WINEDEBUG="-all")
            env.pop("DISPLAY", None)
            # Windows places in the common folder.
            target, scope, location = common, "system", {"platform": "windows", "vst3": native(common), "au": None,
                                                         "custom": False}
        else:
            env.update(XDG_DATA_HOME=os.path.join(tmp, "data"), APPDATA=os.path.join(tmp, "appdata"),
                       CommonProgramW6432=os.path.join(tmp, "common"))
            env.update(HOME=os.path.join(tmp, "home"))
            common = os.path.join(tmp, "common", "VST3")
            # Linux places in the user's own folder and offers the system's as a choice.
            target, scope = os.path.join(tmp, "home", ".vst3"), "user"
            location = {"platform": "linux", "vst3": target, "au": None, "custom": False, "system": common}
            downloads = os.path.join(tmp, "data", "com.mervantoaudio.tarn", "downloads")
            settings = os.path.join(tmp, "appdata", "Mervanto Audio", "Tarn", "settings.json")
        # What earlier tests left in a shared prefix is not this run's to judge.
        earlier = set(os.listdir(downloads)) if os.path.isdir(downloads) else set()

        def left_in_downloads():
            return sorted(set(os.listdir(downloads)) - earlier)

        rc, lines = invoke(env, "install_location")
        expect(rc == 0 and lines[-1]["ok"] == location and list(lines[-1]["ok"]) == list(location),
               "install_location: %s" % lines)

        args = {"product_id": "orvane", "name": "Orvane", "url": base + "/orvane.zip", "sha256": digest + "\n",
                "size_bytes": len(archive), "version": "1.4.2"}
        rc, lines = invoke(env, "install_release", {"args": args})
        expect(rc == 0, "install_release failed: %s" % lines)
        events = [l["payload"] for l in lines if "event" in l]
        expect(all(l["event"] == "install-progress" for l in lines if "event" in l), "event names")
        phases = [e["phase"] for e in events]
        expect(phases[-2:] == ["install", "done"] and set(phases[:-2]) == {"download"}, "phases %s" % phases)
        expect(events[-3]["received"] == len(archive) == events[-1]["total"], "totals %s" % events)
        bundle = os.path.join(target, "Orvane.vst3")
        expected = {"version": "1.4.2",
                    "bundles": [{"format": "vst3", "scope": scope, "path": native(bundle), "version": "1.4.2"}],
                    "has_legacy_system_copy": False}
        expect(lines[-1]["ok"] == expected, "install answer %s" % lines[-1])
        expect(list(lines[-1]["ok"].keys()) == ["version", "bundles", "has_legacy_system_copy"], "field order")
        with open(os.path.join(bundle, "Contents", "mervanto-tarn-version.txt")) as f:
            expect(f.read() == "1.4.2", "version marker")
        expect(not os.path.exists(os.path.join(target, "__MACOSX")), "__MACOSX placed")
        expect(left_in_downloads() == [], "downloads left: %s" % left_in_downloads())

        rc, lines = invoke(env, "scan_installed", {"products": [{"id": "p1", "name": "Orvane"},
                                                                {"id": "p2", "name": "Absent"}]})
        expect(rc == 0 and lines[-1]["ok"]["p1"] == expected and lines[-1]["ok"]["p2"]["bundles"] == [],
               "scan %s" % lines)

        rc, lines = invoke(env, "detect_external", {"items": [
            {"id": "a", "kind": "plugin", "name": "Orvane"},
            {"id": "b", "kind": "app", "name": "Studio"},
            {"id": "c", "kind": "app", "name": "Studio", "win_uninstall_key": "bad;key", "latest_url": None}]})
        expect(rc == 0 and lines[-1]["ok"] == {
            "a": {"installed": True, "version": "1.4.2", "latest": None},
            "b": {"installed": False, "version": None, "latest": None},
            "c": {"installed": False, "version": None, "latest": None}}, "detect_external %s" % lines)

        rc, lines = invoke(env, "uninstall_product", {"product_id": "orvane", "name": "Orvane"})
        expect(rc == 1 and "`productId`" in lines[-1]["error"] and os.path.isdir(bundle), "argument check %s" % lines)

        rc, lines = invoke(env, "uninstall_product", {"productId": "orvane", "name": "Orvane"})
        expect(rc == 0 and lines[-1]["ok"] == {"version": None, "bundles": [], "has_legacy_system_copy": False},
               "uninstall %s" % lines)
        expect(not os.path.exists(bundle), "bundle still there")

        rc, lines = invoke(env, "remove_legacy_copy", {"name": "Orv_ane"})
        expect(rc == 1 and lines[-1]["error"] == "Nom de plugin inattendu.", "legacy %s" % lines)

        rc, lines = invoke(env, "open_external_app", {"name": "Studio", "winUninstallKey": None, "bundleId": None})
        expect(rc == 1 and lines[-1]["error"] == "Studio n'est pas installé", "open %s" % lines)

        args["url"] = base + "/missing.zip"
        rc, lines = invoke(env, "install_release", {"args": args})
        expect(rc == 1 and lines[-1]["error"] ==
               "Téléchargement refusé (404 Not Found). Le lien a peut-être expiré : réessaie.", "404 %s" % lines)

        # Application installers: run with the silent switches, answered by their exit status.
        env["INSTALLER_LOG"] = os.path.join(tmp, "installer.log")
        installed_at = os.path.join(downloads, "studio.exe")
        for code, answer in ((0, None), (2, "L'installateur de Mervanto Studio s'est arrêté (code 2).")):
            body = installers["/setup-%d.exe" % code]
            if WINDOWS:
                with open(installed_at + ".exit", "w") as f:
                    f.write(str(code))
            app = {"product_id": "studio", "name": "Mervanto Studio", "url": base + "/setup-%d.exe" % code,
                   "sha256": hashlib.sha256(body).hexdigest(), "size_bytes": len(body), "kind": "installer"}
            rc, lines = invoke(env, "install_release", {"args": app})
            if answer is None:
                expect(rc == 0 and lines[-1]["ok"] == {"version": None, "bundles": [], "has_legacy_system_copy": False},
                       "installer %s" % lines)
            else:
                expect(rc == 1 and lines[-1]["error"] == answer, "installer %d: %s" % (code, lines))
            if WINDOWS:
                with open(installed_at + ".started") as f:
                    expect(f.read() == "/SILENT\n/NORESTART\n/SUPPRESSMSGBOXES\n", "installer arguments")
                os.remove(installed_at + ".started")
                os.remove(installed_at + ".exit")
            else:
                with open(env["INSTALLER_LOG"]) as f:
                    expect(f.read() == "/SILENT /NORESTART /SUPPRESSMSGBOXES\n", "installer arguments")
                os.remove(env["INSTALLER_LOG"])
            expect(left_in_downloads() == [], "installer left: %s" % left_in_downloads())
        app["sha256"] = "0" * 64
        rc, lines = invoke(env, "install_release", {"args": app})
        expect(rc == 1 and lines[-1]["error"].startswith("Le fichier téléchargé est abîmé")
               and not os.path.exists(env["INSTALLER_LOG"]) and not os.path.exists(installed_at + ".started"),
               "installer digest %s" % lines)
        # "Installer" is not "installer": the file is taken for a plugin archive.
        app.update(kind="Installer", url=base + "/setup-0.exe", sha256=hashlib.sha256(installers["/setup-0.exe"]).hexdigest())
        rc, lines = invoke(env, "install_release", {"args": app})
        expect(rc == 1 and lines[-1]["error"].startswith("Archive illisible : ")
               and not os.path.exists(env["INSTALLER_LOG"]) and not os.path.exists(installed_at + ".started"),
               "kind Installer %s" % lines)

        # A chosen folder, then back to the common one.
        mine = os.path.join(tmp, "mine")
        rc, lines = invoke(env, "choose_vst3_folder", {"reset": False}, pick=mine)
        expect(rc == 0 and lines[-1]["ok"] == dict(location, vst3=native(mine), custom=True), "choose %s" % lines)
        rc, lines = invoke(env, "choose_vst3_folder", {"reset": False})  # cancelled
        expect(rc == 0 and lines[-1]["ok"]["vst3"] == native(mine), "cancel %s" % lines)
        # The system's folder, as a choice (no picker).
        rc, lines = invoke(env, "choose_vst3_folder", {"reset": False, "system": True})
        expect(rc == 0 and lines[-1]["ok"] == dict(location, vst3=native(common), custom=True), "system %s" % lines)
        rc, lines = invoke(env, "choose_vst3_folder", {"reset": True})
        expect(rc == 0 and lines[-1]["ok"] == location, "reset %s" % lines)
        with open(settings) as f:
            expect(f.read() == "{}", "settings after reset")

    server.shutdown()
    print("end to end: ok")


main()
