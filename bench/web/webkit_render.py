"""The render benchmark's page side in WebKitGTK, the program's web view.

Started by render-bench.mjs, which serves the harness document and hands over the
measuring function's source on standard input. Under a private Xvfb, WebKitWebDriver
starts the bare web view program painting on the CPU, as the program does; the session
opens `--url`, waits for the main screen and runs the function with `--runs` and
`--warm`. Prints the figures it answers (JSON).

    python3 bench/web/webkit_render.py --binary build/bare-webview --url URL --runs 200 --warm 20 < measure-source
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e", "program"))
from harness import Program, Xvfb  # noqa: E402

# Five cases of a few hundred frames each; generous, as frames may come slower than here.
SCRIPT_S = 600


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--warm", type=int, required=True)
    options = parser.parse_args()
    source = sys.stdin.read()
    script = (f"const done = arguments[arguments.length - 1];"
              f"({source})({json.dumps({'runs': options.runs, 'warm': options.warm})})"
              f".then(done, e => done({{failed: String(e && e.stack || e)}}));")
    xvfb = Xvfb()
    try:
        # The colour scheme chromium is given (dark); its language (French) is the
        # stored choice below, as the web view takes its own from the system's locale.
        program = Program(options.binary, xvfb, args=["--cpu-painting"], name="bare-webview",
                          extra_env={"GTK_THEME": "Adwaita:dark"})
        try:
            program.allow_scripts(SCRIPT_S)
            program.open(options.url)
            program.wait_for(".app .side")
            program.evaluate("localStorage.setItem('mervanto-tarn-lang', 'fr')")
            program.open(options.url)
            program.wait_for(".app .side")
            figures = program.run_script(script, timeout=SCRIPT_S + 30)
        finally:
            program.stop()
    finally:
        xvfb.stop()
    if not isinstance(figures, str):
        sys.exit(f"the measure failed in WebKitGTK: {figures}")
    print(figures)


if __name__ == "__main__":
    main()
