#!/usr/bin/env python3
"""Fails on a sentence of the program's own written outside its module's table.

The tables: each C++ module's messages.hpp (text/text.hpp; the platform
layer's platform_messages.hpp), the server
functions' _shared/texts.ts, the page's i18n/fr.js and i18n/en.js. Outside
them, a user-facing text is made from a table, or comes from the system, a
library or a peer. This reads the places where a failure's text is made:

- C++ (core, host, platform, tools): a string literal inside the argument of
  std::unexpected(…), error_envelope(…), a Failure{…} or a Text(…)/Text{…}.
- TypeScript (supabase/functions): the text of new Refusal(…); a literal passed
  to invalid(…) other than a parameter's name; a literal `error:` field.
- The page (web/app): a literal given to new AppError(…), pageFailure's key
  aside, or to showToast / showMessage / show / showSignIn, or set as
  state.fatal.

A literal counts when it reads as words (letters with a space or a sentence's
punctuation), not as a name; a template literal by its fixed parts.

Also checks that every C++ table is among those the sentence test reads.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TEXTS_TEST = ROOT / "tests/host/texts_test.cpp"


def literals(code, lang):
    """(start, end, fixed text) of each string literal in `code`, comments skipped."""
    out = []
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if code.startswith("//", i):
            i = code.find("\n", i)
            i = n if i < 0 else i
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif lang == "cpp" and c == "R" and code.startswith('R"', i) and (i == 0 or not code[i - 1].isalnum()):
            open_paren = code.find("(", i)
            delim = code[i + 2 : open_paren]
            end = code.find(")" + delim + '"', open_paren)
            out.append((i, end + len(delim) + 2, code[open_paren + 1 : end]))
            i = end + len(delim) + 2
        elif c == "'" and lang == "cpp":
            j = i + 1
            while j < n and code[j] != "'":
                j += 2 if code[j] == "\\" else 1
            i = j + 1
        elif c in "\"'`":
            j, fixed, depth = i + 1, [], 0
            while j < n:
                if code[j] == "\\":
                    fixed.append(code[j : j + 2])
                    j += 2
                    continue
                if c == "`" and code.startswith("${", j):
                    # an interpolation: skip to its closing brace
                    depth, j = 1, j + 2
                    while j < n and depth:
                        depth += {"{": 1, "}": -1}.get(code[j], 0)
                        j += 1
                    fixed.append(" ")
                    continue
                if code[j] == c:
                    break
                fixed.append(code[j])
                j += 1
            out.append((i, j + 1, "".join(fixed)))
            i = j + 1
        else:
            i += 1
    return out


def blank_comments(code, lang):
    """`code` with comments replaced by spaces, literals kept."""
    keep = list(code)
    spans = literals(code, lang)
    inside = [False] * len(code)
    for a, b, _ in spans:
        for k in range(a, min(b, len(code))):
            inside[k] = True
    i = 0
    while i < len(code):
        if not inside[i] and code.startswith("//", i):
            j = code.find("\n", i)
            j = len(code) if j < 0 else j
            for k in range(i, j):
                keep[k] = " "
            i = j
        elif not inside[i] and code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = len(code) if j < 0 else j + 2
            for k in range(i, j):
                keep[k] = " "
            i = j
        else:
            i += 1
    return "".join(keep)


def closing(code, start, opener, closer):
    """Index of the bracket closing the one at `start`, strings skipped."""
    depth, i = 0, start
    spans = {a: b for a, b, _ in literals(code[start:], "cpp" if opener else "js")}
    while i < len(code):
        rel = i - start
        if rel in spans:
            i = start + spans[rel]
            continue
        if code[i] == opener:
            depth += 1
        elif code[i] == closer:
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(code)


def wordy(fixed):
    """Words for a reader: letters with a space or a sentence's punctuation, not a
    name (a key, a file, a variable, a product)."""
    return re.search(r"[A-Za-zÀ-ÿ]", fixed) is not None and re.search(r"\s|[.!?:…](?=\s|$)", fixed) is not None


def calls(code, pattern, opener="(", closer=")"):
    """(line, argument text) of each match of `pattern`, which ends at the opening bracket."""
    for m in re.finditer(pattern, code):
        start = m.end() - 1
        end = closing(code, start, opener, closer)
        yield code.count("\n", 0, m.start()) + 1, code[start + 1 : end]


def split_arguments(args):
    parts, depth, current, i = [], 0, [], 0
    spans = {a: b for a, b, _ in literals(args, "js")}
    while i < len(args):
        if i in spans:
            current.append(args[i : spans[i]])
            i = spans[i]
            continue
        c = args[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(current))
            current = []
        else:
            current.append(c)
        i += 1
    parts.append("".join(current))
    return [p.strip() for p in parts]


def literal_texts(fragment, lang):
    return [fixed for _, _, fixed in literals(fragment, lang)]


def check_cpp(problems):
    tables = []
    for path in sorted([*ROOT.glob("core/**/*.[ch]pp"), *ROOT.glob("host/**/*.[ch]pp"),
                        *ROOT.glob("platform/**/*.[ch]pp"), *ROOT.glob("tools/*.cpp")]):
        rel = path.relative_to(ROOT)
        code = blank_comments(path.read_text(encoding="utf-8"), "cpp")
        if "text::Sentence table[]" in code:
            tables.append(rel)
            continue
        patterns = [r"std::unexpected\s*\(", r"\berror_envelope\s*\(", r"\bText\s*\("]
        for pattern in patterns:
            for line, args in calls(code, pattern):
                for fixed in literal_texts(args, "cpp"):
                    if wordy(fixed):
                        problems.append(f"{rel}:{line}: a text outside the tables: \"{fixed}\"")
        for pattern in [r"\bFailure\s*\{", r"\bText\s*\{"]:
            for line, args in calls(code, pattern, "{", "}"):
                for fixed in literal_texts(args, "cpp"):
                    if wordy(fixed):
                        problems.append(f"{rel}:{line}: a text outside the tables: \"{fixed}\"")
    read = TEXTS_TEST.read_text(encoding="utf-8")
    for table in tables:
        # included by its path below an include root: "install/messages.hpp", "platform_messages.hpp"
        name = table.name if table.parts[0] == "platform" else f"{table.parts[-2]}/{table.name}"
        if f'#include "{name}"' not in read:
            problems.append(f"{table}: a table the sentence test ({TEXTS_TEST.relative_to(ROOT)}) does not read")
    if not tables:
        problems.append("no C++ table found")


def check_functions(problems):
    for path in sorted(ROOT.glob("supabase/functions/**/*.ts")):
        rel = path.relative_to(ROOT)
        if rel.as_posix() == "supabase/functions/_shared/texts.ts":
            continue
        code = blank_comments(path.read_text(encoding="utf-8"), "js")
        for line, args in calls(code, r"\bnew\s+Refusal\s*\("):
            parts = split_arguments(args)
            if len(parts) > 1 and any(wordy(f) for f in literal_texts(parts[1], "js")):
                problems.append(f"{rel}:{line}: a refusal's text outside the tables: {parts[1]}")
        for line, args in calls(code, r"(?<![\w.])invalid\s*\("):
            for fixed in literal_texts(args, "js"):
                # a parameter's name is data, not a sentence
                if wordy(fixed) and not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", fixed):
                    problems.append(f"{rel}:{line}: a text outside the tables: \"{fixed}\"")
        for m in re.finditer(r"\berror\s*:\s*([\"'`])", code):
            line = code.count("\n", 0, m.start()) + 1
            problems.append(f"{rel}:{line}: a literal `error` field outside the tables")


def check_page(problems):
    for path in sorted(ROOT.glob("web/app/**/*.js")):
        rel = path.relative_to(ROOT)
        if rel.parent.as_posix() == "web/app/i18n" and path.name in ("fr.js", "en.js"):
            continue
        code = blank_comments(path.read_text(encoding="utf-8"), "js")
        for line, args in calls(code, r"\bnew\s+AppError\s*\("):
            first = split_arguments(args)[0]
            if any(wordy(f) for f in literal_texts(first, "js")):
                problems.append(f"{rel}:{line}: a failure's text outside the tables: {first}")
        for line, args in calls(code, r"\b(?:showToast|showMessage|showSignIn|show)\s*\("):
            first = split_arguments(args)[0]
            # a key looked up in the tables is the table's text
            if re.match(r"^\s*[\w.]*\bt\(", first):
                continue
            if any(wordy(f) for f in literal_texts(first, "js") if not re.fullmatch(r"[\w.]+", f)):
                problems.append(f"{rel}:{line}: a shown text outside the tables: {first}")
        for m in re.finditer(r"\.fatal\s*=\s*([\"'`])", code):
            line = code.count("\n", 0, m.start()) + 1
            problems.append(f"{rel}:{line}: a literal fatal text outside the tables")


def main():
    problems = []
    check_cpp(problems)
    check_functions(problems)
    check_page(problems)
    for p in problems:
        print(p)
    print(f"{len(problems)} text(s) outside the tables" if problems else "every text is in its module's table")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
