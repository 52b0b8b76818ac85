"""Whether the engine hands Windows every path in the "\\\\?\\" form, which works
beyond 260 characters where LongPathsEnabled is 0 (the default). Wine has no such
limit, so the form itself is checked: the engine's cases run under
WINEDEBUG=trace+file, where kernelbase traces the name each file call is given,
and every call between a case's marks ("long-path-form begin|end <folder>",
written when TARN_LONG_PATH_MARKS is set) on a path in that folder must be in
the form.

    long_path_form.py ENGINE_TESTS_EXE GTEST_FILTER
(WINEPREFIX set, as scripts/test-windows does.)"""
import os
import re
import subprocess
import sys

# The calls that take a path; MoveFileExW traces as MoveFileWithProgressW.
CALLS = ("CreateFileW", "MoveFileWithProgressW", "DeleteFileW", "CreateDirectoryW", "RemoveDirectoryW",
         "GetFileAttributesW", "GetFileAttributesExW", "FindFirstFileExW", "GetDiskFreeSpaceExW",
         "SetFileAttributesW")
TRACED = re.compile(r"trace:file:(%s)\b(.*)" % "|".join(CALLS))
NAME = re.compile(r'L"((?:[^"\\]|\\.)*)"')
# As Wine writes it: each backslash doubled.
LONG_FORM = ("\\\\\\\\?\\\\", "\\\\??\\\\")
# What a run that reaches the plugin folder at all must show.
EXPECTED = {"CreateFileW", "MoveFileWithProgressW", "DeleteFileW", "CreateDirectoryW", "RemoveDirectoryW",
            "FindFirstFileExW"}


def main(exe, gtest_filter):
    env = dict(os.environ, WINEDEBUG="trace+file", TARN_LONG_PATH_MARKS="1")
    run = subprocess.run(["wine", exe, "--gtest_filter=" + gtest_filter], env=env, capture_output=True,
                         timeout=280)
    out = run.stdout.decode("utf-8", "replace")
    err = run.stderr.decode("utf-8", "replace")
    if run.returncode != 0 or "[  PASSED  ]" not in out:
        print(out[-6000:])
        print("the cases themselves failed (exit %d)" % run.returncode)
        return 1
    folder = None
    stretches = 0
    checked, seen, plain = 0, set(), []
    for line in err.splitlines():
        mark = line.split()
        if len(mark) == 3 and mark[0] == "long-path-form":
            folder = mark[2] if mark[1] == "begin" else None
            stretches += mark[1] == "begin"
            continue
        if folder is None:
            continue
        traced = TRACED.search(line)
        if not traced:
            continue
        for name in NAME.findall(traced.group(2)):
            if folder not in name:
                continue
            checked += 1
            seen.add(traced.group(1))
            if not name.startswith(LONG_FORM):
                plain.append(line[:300])
    print("%d marked stretches, %d calls on the cases' folders checked: %s" % (stretches, checked, sorted(seen)))
    if stretches == 0 or not EXPECTED <= seen:
        print("the trace does not show the calls it should (missing: %s)" % sorted(EXPECTED - seen))
        return 1
    if plain:
        print("%d calls without the \\\\?\\ form, for example:" % len(plain))
        print("\n".join(plain[:12]))
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
