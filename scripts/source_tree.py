"""What the source checks (check_layers.py, check_throws.py) and their tests share: the walk over
the project's C++ sources, the command line and the report, and writing fixture files."""

import argparse
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
PROBLEM_RE = re.compile(r"^[^\s:]+:\d+: ")


def source_files(root, tops):
    """(path relative to root with "/", full path) of every C++ source below root/<top>, sorted."""
    for top in tops:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def run_check(doc, check, failure, success):
    """A check's command line: --root DIR (default: this repository); prints each problem
    check(root) finds, then `failure` (formatted with the count) to stderr and returns 1, or
    prints `success` and returns 0."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=default_root, help="repository root to check")
    args = parser.parse_args()
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print(failure.format(count=len(problems)), file=sys.stderr)
        return 1
    print(success)
    return 0


def run_script(script, root):
    """A check run on a fixture tree: (exit code, the problem lines "file:line: ..." it printed)."""
    r = subprocess.run([sys.executable, script, "--root", root], capture_output=True, text=True)
    return r.returncode, [line for line in r.stdout.splitlines() if PROBLEM_RE.match(line)]


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
