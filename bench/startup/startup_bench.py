"""Start-up benchmark of the real program under Xvfb.

Measures, over several cold starts (fresh profile each time):
  - exec → the page's first script: from the moment WebKitWebDriver is asked for a session
    (it then starts the program) to the moment the page's module script ran (it runs before DOMContentLoaded,
    so timeOrigin + domContentLoadedEventStart is an upper bound that includes the
    driver's own spawn, a few milliseconds);
  - the resident memory of the host process once idle (2 s after load), and of the
    WebKit helper processes it started, from /proc.

    python3 bench/startup/startup_bench.py --program build/mervanto-tarn [--runs 5]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e", "program"))
from harness import Program, Xvfb, wait_until  # noqa: E402


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    return [int(p) for p in out]


def one_run(binary, xvfb):
    program = Program(binary, xvfb)
    started = program.requested_at * 1000.0
    try:
        wait_until(lambda: program.evaluate("document.readyState") == "complete", what="page load")
        first_script = program.evaluate(
            "performance.timeOrigin + performance.getEntriesByType('navigation')[0].domContentLoadedEventStart")
        time.sleep(2.0)
        [host] = children(program.driver.pid)
        helpers = children(host)
        host_rss = rss_kib(host)
        helper_rss = sum(rss_kib(p) for p in helpers)
        return first_script - started, host_rss, helper_rss
    finally:
        program.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    xvfb = Xvfb()
    try:
        results = [one_run(args.program, xvfb) for _ in range(args.runs)]
    finally:
        xvfb.stop()
    times = [r[0] for r in results]
    print(f"start-up, exec to first page script: median {statistics.median(times):.0f} ms "
          f"(min {min(times):.0f}, max {max(times):.0f}, {len(times)} cold starts)")
    print(f"host process resident memory when idle: median {statistics.median(r[1] for r in results) / 1024:.1f} MiB")
    print(f"WebKit helper processes (web, network): median {statistics.median(r[2] for r in results) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
