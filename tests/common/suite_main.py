"""The end of a Python test file that CTest runs: its own options read, then its
tests, or status 77 (CTest's "skipped") when a tool or file it needs is missing.

    sys.path.insert(0, "<repository>/tests/common")
    from suite_main import parse_options, run_tests

    if __name__ == "__main__":
        OPTIONS, argv = parse_options("program", icon_script=None)
        sys.exit(run_tests(argv, tools=("wine", "Xvfb")))
"""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e", "program"))
from harness import parse_options  # noqa: E402,F401  (the options, as the program's own tests read theirs)

SKIP = 77


def run_tests(argv, tools=(), files=()):
    """unittest, verbose, on `argv` (what parse_options left): 0 when every test
    passed, else 1; SKIP without running any when one of `tools` is not on the PATH
    or one of `files` does not exist."""
    missing = [t for t in tools if not shutil.which(t)] + [f for f in files if not os.path.exists(f)]
    if missing:
        print("skipped: missing " + " ".join(missing))
        return SKIP
    result = unittest.main(argv=argv, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1
