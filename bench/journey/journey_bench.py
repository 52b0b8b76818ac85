#!/usr/bin/env python3
"""The whole journey of one install in the real program, timed.

From the program's start with a stored session (the driver asks for the window) to a
50 MiB plugin installed and shown "À jour" on its row, after one click on "Installer"
as soon as the plugins view shows; beside it, in the same run, the same download,
digest and unpacking done by the command-line tools (curl -o, sha256sum, unzip) from
the same local service. The figure is the ratio of the medians. Needs root (a network
of its own, so the local service takes the address compiled into the document).

usage: journey_bench.py --program P --service S --secrets DIR [--size-mib N] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e", "program"))
from harness import Program, Xvfb, isolate_network, wait_until  # noqa: E402
from packages import plugin_archive  # noqa: E402
from service import LocalService, unique_email  # noqa: E402

# The moment (page clock, ms since the epoch) the row first shows "À jour".
WATCH_ROW = """
const [id, done] = arguments;
window.__upToDate = null;
const seen = () => {
  const cell = document.querySelector(`[data-row="${id}"] .uptodate`);
  if (cell && window.__upToDate === null) window.__upToDate = Date.now();
};
new MutationObserver(seen).observe(document, {subtree: true, childList: true, characterData: true});
const button = document.querySelector(`[data-act="install"][data-id="${id}"]`);
window.__clicked = Date.now();
button.click();
done(window.__clicked);
"""


def one_start(options, xvfb, home, product):
    """Start → main screen → plugins view → click → "À jour"; seconds from the start."""
    p = Program(options.program, xvfb, home=home, name="bench", prepare=private_folders)
    started = p.requested_at
    try:
        wait_until(lambda: p.has('.side [data-view="plugins"]'), timeout=120, what="the main screen")
        shown = time.time()
        p.click('.side [data-view="plugins"]')
        wait_until(lambda: p.has(f'[data-act="install"][data-id="{product}"]'), timeout=60, what="the button")
        clicked = p.run_script(WATCH_ROW, product) / 1000
        done = wait_until(lambda: p.evaluate("window.__upToDate"), timeout=300, step=0.02,
                          what="the row shown up to date") / 1000
        return shown - started, done - clicked, done - started
    finally:
        p.stop(keep=True)


def private_folders(program):
    program.env["CommonProgramW6432"] = os.path.join(program.home, "Common Files")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--secrets", required=True)
    parser.add_argument("--size-mib", type=int, default=50)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    if not isolate_network():
        raise SystemExit("needs root: the local service takes the address compiled into the document")

    work = tempfile.mkdtemp(prefix="tarn-bench-journey-")
    service = LocalService(options.service, options.secrets)
    xvfb = Xvfb()
    try:
        package = plugin_archive(os.path.join(work, "orvane-2.1.0.zip"), "Orvane", "2.1.0", options.size_mib << 20)
        service.publish_package("orvane", "stable", package)
        email, password = unique_email("bench"), "bench-password-1"
        service.create_account(email, password)

        # One sign-in leaves the stored session the timed starts begin with.
        home = tempfile.mkdtemp(prefix="tarn-bench-home-", dir=work)
        first = Program(options.program, xvfb, home=home, name="bench", prepare=private_folders)
        try:
            wait_until(lambda: first.has("#loginForm"), timeout=120, what="the sign-in screen")
            first.fill("#email", email)
            first.fill("#password", password)
            first.click("#loginSubmit")
            wait_until(lambda: first.has(".titlebar"), timeout=120, what="the main screen")
            wait_until(lambda: email in (first.stored_item("mervanto-tarn-auth") or ""), timeout=60,
                       what="the session written to disk")
        finally:
            first.stop(keep=True)

        _, token = service.api("POST", "/auth/v1/token?grant_type=password", {"email": email, "password": password})
        tools_dir = os.path.join(work, "tools")
        script = ('set -e; curl -sS -o "$1/dl.zip" "$2"; sha256sum "$1/dl.zip" >/dev/null; '
                  'unzip -q -o "$1/dl.zip" -d "$1/out"; rm -f "$1/dl.zip"')
        vst3 = os.path.join(home, "Common Files", "VST3")

        journeys, clicks, starts, tools = [], [], [], []
        for run in range(options.runs):
            shutil.rmtree(vst3, ignore_errors=True)
            shown, click_to_done, whole = one_start(options, xvfb, home, "orvane")
            starts.append(shown)
            clicks.append(click_to_done)
            journeys.append(whole)

            shutil.rmtree(tools_dir, ignore_errors=True)
            os.makedirs(tools_dir)
            _, descriptor = service.api("POST", "/functions/v1/tarn-install", {
                "product_id": "orvane", "channel": "stable", "action": "install", "platform": "windows"},
                token=token["access_token"])
            began = time.perf_counter()
            subprocess.run(["sh", "-c", script, "sh", tools_dir, descriptor["url"]], check=True)
            tools.append(time.perf_counter() - began)

        fmt = lambda values: "[" + ", ".join("%.2f" % v for v in values) + "]"  # noqa: E731
        print("package: %.1f MiB" % (os.path.getsize(package) / 1048576))
        print("start with stored session -> main screen: runs %s s, median %.2f s" % (fmt(starts), statistics.median(starts)))
        print("click -> row shows \"À jour\": runs %s s, median %.2f s" % (fmt(clicks), statistics.median(clicks)))
        print("whole journey (start -> \"À jour\"): runs %s s, median %.2f s" % (fmt(journeys), statistics.median(journeys)))
        print("curl + sha256sum + unzip: runs %s s, median %.2f s" % (fmt(tools), statistics.median(tools)))
        print("ratio (whole journey / tools): %.2f" % (statistics.median(journeys) / statistics.median(tools)))
        print("ratio (click -> \"À jour\" / tools): %.2f" % (statistics.median(clicks) / statistics.median(tools)))
    finally:
        xvfb.stop()
        service.stop()
        shutil.rmtree(work, ignore_errors=True)


main()
