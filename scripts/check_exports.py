#!/usr/bin/env python3
"""Checks that a built interface library exports exactly the ss_ functions its header declares.

Usage: check_exports.py --header tablarium.h --library LIB (--nm NM | --objdump OBJDUMP)

Natively the dynamic symbol table (nm -D) is read; for a Windows DLL the export table that
objdump -p prints, and the DLL's imports must all be system DLLs (the C++ runtime is linked in).
Prints the differences and exits 1 when there are any.
"""

import argparse
import re
import subprocess
import sys

DECL_RE = re.compile(r"^SS_API\b[^(;]*?\b(ss_\w+)\s*\(", re.M)
# Runtime DLLs a MinGW build would otherwise pull in.
FORBIDDEN_IMPORTS = re.compile(r"^(libstdc\+\+|libgcc|libwinpthread)", re.I)


def declared(header):
    with open(header, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return set(DECL_RE.findall(text))


def exported_elf(nm, lib):
    out = subprocess.run([nm, "-D", "--defined-only", lib], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] in ("T", "W", "i"):
            names.add(parts[2].split("@")[0])
    return names, []


def exported_pe(objdump, lib):
    out = subprocess.run([objdump, "-p", lib], check=True, capture_output=True, text=True).stdout
    names, imports = set(), []
    in_names = False
    for line in out.splitlines():
        m = re.match(r"\s*DLL Name:\s*(\S+)", line)
        if m:
            imports.append(m.group(1))
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_names = True
            continue
        if in_names:
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if m:
                names.add(m.group(1))
            elif line.strip() == "" or not line.startswith("\t"):
                in_names = False
    return names, imports


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--header", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--nm")
    ap.add_argument("--objdump")
    args = ap.parse_args()

    want = declared(args.header)
    if args.objdump:
        got, imports = exported_pe(args.objdump, args.library)
    else:
        got, imports = exported_elf(args.nm or "nm", args.library)
    failed = False
    for name in sorted(want - got):
        print(f"declared but not exported: {name}")
        failed = True
    for name in sorted(got - want):
        print(f"exported but not declared: {name}")
        failed = True
    for dll in imports:
        if FORBIDDEN_IMPORTS.match(dll):
            print(f"imports a runtime DLL that should be linked in: {dll}")
            failed = True
    print(f"{len(want)} declared, {len(got)} exported")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
