#!/usr/bin/env python3
"""Checks that the engine throws its own exception kinds, never a plain std::runtime_error.

Usage: check_throws.py [--root DIR]

Reads each source in spreadsheet/ and c_api/ under DIR (default: the repository holding this
script) without its comments and string literals, and looks for a plain runtime_error thrown
(`throw std::runtime_error(...)`) or made to be thrown (`return std::runtime_error(...)`). A
plain runtime_error reaches the C interface without a kind, so callers can tell it apart from
others only by its text; the engine throws the classes of spreadsheet/core/exceptions.h instead.
Prints one line per throw (file:line and the line) and exits 1; exits 0 when there is none
beyond the counts ALLOWED grants a file.
"""

import re
import sys

from source_tree import run_check, source_files

SOURCE_ROOTS = ("spreadsheet", "c_api")

# File (relative to the root) -> plain throws it may keep. Empty: every engine failure has a kind.
ALLOWED = {}

PLAIN_RE = re.compile(r"\b(?:throw|return)\s+(?:::)?(?:std\s*::\s*)?runtime_error\s*[({]")

# Comments and literals, which may name the class without throwing it. Raw strings are rare in
# the engine and hold no throw; an unterminated literal ends at its line.
TOKEN_RE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(match):
    # Keeps the line breaks, so line numbers stay right.
    text = match.group(0)
    if text.startswith(("//", "/*")):
        return "\n" * text.count("\n")
    return '""'


def plain_throws(text):
    """The line number of each plain runtime_error throw in C++ source text."""
    code = TOKEN_RE.sub(blank, text)
    found = []
    for m in PLAIN_RE.finditer(code):
        found.append(code.count("\n", 0, m.start()) + 1)
    return found


def check(root, allowed=None):
    allowed = ALLOWED if allowed is None else allowed
    problems = []
    for source, full in source_files(root, SOURCE_ROOTS):
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        lines = plain_throws(text)
        if len(lines) <= allowed.get(source, 0):
            continue
        raw = text.split("\n")
        problems.extend(f"{source}:{number}: {raw[number - 1].strip()}" for number in lines)
    return problems


if __name__ == "__main__":
    sys.exit(run_check(
        __doc__, check,
        "{count} plain std::runtime_error throw(s) in the engine; throw a class of "
        "spreadsheet/core/exceptions.h (it carries the error kind)",
        "throws: the engine throws only its own exception kinds"))
