#!/usr/bin/env python3
"""Generates platform/unicode_tables.{h,cpp} and the NFC test fixture from the Unicode
Character Database (Debian's unicode-data package, version 15.0).

Usage: scripts/gen_unicode_tables.py [--ucd /usr/share/unicode] [--repo <repository root>]

The generated sources are committed, so the build never runs this script. Run it again only
when moving to another Unicode version, and commit the result.
"""

import argparse
import bz2
import os
import sys

EXPECTED_VERSION = "15.0.0"
MAX_CP = 0x110000

# Record flags; the names are repeated in the generated header.
FLAGS = [
    ("kWhiteSpace", "White_Space"),
    ("kCased", "Cased"),
    ("kCaseIgnorable", "Case_Ignorable"),
    ("kNfcQcNo", "NFC_Quick_Check=No"),
    ("kNfcQcMaybe", "NFC_Quick_Check=Maybe: joins one before"),
    ("kDecomposes", "in kDecomp* (not Hangul syllables)"),
    ("kSpecialUpper", "full upper case in kSpecialCases"),
    ("kSpecialLower", "full lower case in kSpecialCases"),
    ("kNfcBoundaryBefore", "NFC can split the text before it"),
]
FLAG = {name: 1 << i for i, (name, _) in enumerate(FLAGS)}

S_BASE, L_BASE, V_BASE, T_BASE = 0xAC00, 0x1100, 0x1161, 0x11A7
L_COUNT, V_COUNT, T_COUNT = 19, 21, 28
S_COUNT = L_COUNT * V_COUNT * T_COUNT


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def cp_range(text):
    if ".." in text:
        a, b = text.split("..")
        return range(int(a, 16), int(b, 16) + 1)
    return range(int(text, 16), int(text, 16) + 1)


def cps(text):
    return [int(x, 16) for x in text.split()]


def check_version(ucd):
    with open(os.path.join(ucd, "ReadMe.txt"), encoding="utf-8") as f:
        if "Version " + EXPECTED_VERSION not in f.read():
            sys.exit(f"{ucd} is not the Unicode Character Database {EXPECTED_VERSION}")


def load(ucd):
    ccc = [0] * MAX_CP
    upper = list(range(MAX_CP))
    lower = list(range(MAX_CP))
    canon = {}  # code point -> canonical decomposition mapping (one level)
    range_start = None
    for f in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        cp = int(f[0], 16)
        if f[1].endswith(", First>"):
            range_start = cp
            continue
        first = range_start if f[1].endswith(", Last>") else cp
        range_start = None
        for c in range(first, cp + 1):
            ccc[c] = int(f[3])
            if f[5] and not f[5].startswith("<"):
                canon[c] = cps(f[5])
            if f[12]:
                upper[c] = int(f[12], 16)
            if f[13]:
                lower[c] = int(f[13], 16)

    props = {}
    for name, fname in (("White_Space", "PropList.txt"),
                        ("Cased", "DerivedCoreProperties.txt"),
                        ("Case_Ignorable", "DerivedCoreProperties.txt")):
        s = set()
        for f in data_lines(os.path.join(ucd, fname)):
            if f[1] == name:
                s.update(cp_range(f[0]))
        props[name] = s

    qc = {}
    full_exclusion = set()
    for f in data_lines(os.path.join(ucd, "DerivedNormalizationProps.txt")):
        if f[1] == "NFC_QC":
            for c in cp_range(f[0]):
                qc[c] = f[2]
        elif f[1] == "Full_Composition_Exclusion":
            full_exclusion.update(cp_range(f[0]))

    special = {}  # code point -> (full lower, full upper); unconditional mappings only
    for f in data_lines(os.path.join(ucd, "SpecialCasing.txt")):
        if len(f) > 4 and f[4]:
            continue  # conditional (Final_Sigma is coded by hand) or language-specific
        special[int(f[0], 16)] = (cps(f[1]), cps(f[3]))

    return ccc, upper, lower, canon, props, qc, full_exclusion, special


def full_decomposition(c, canon):
    if c not in canon:
        return [c]
    out = []
    for d in canon[c]:
        out.extend(full_decomposition(d, canon))
    return out


def build(ucd):
    ccc, upper, lower, canon, props, qc, full_exclusion, special = load(ucd)
    hangul = range(S_BASE, S_BASE + S_COUNT)

    decomp = {c: full_decomposition(c, canon) for c in canon if c not in hangul}
    assert max(len(d) for d in decomp.values()) <= 4

    compositions = {}
    for c, d in canon.items():
        if len(d) == 2 and c not in full_exclusion and c not in hangul:
            compositions[(d[0], d[1])] = c
    # The code only looks a pair up when the second code point may combine backwards.
    for (a, b), c in compositions.items():
        assert qc.get(b) == "M", hex(b)
        assert ccc[c] == 0 and ccc[a] == 0, hex(c)

    special_cases = {}
    for c, (full_lower, full_upper) in special.items():
        if full_lower != [lower[c]] or full_upper != [upper[c]]:
            assert len(full_lower) <= 3 and len(full_upper) <= 3
            special_cases[c] = (full_lower, full_upper)

    def first_of_decomposition(c):
        if c in hangul:
            return L_BASE + (c - S_BASE) // (V_COUNT * T_COUNT)
        return decomp[c][0] if c in decomp else c

    records = {}
    record_list = []
    per_cp = [0] * MAX_CP
    for c in range(MAX_CP):
        flags = 0
        if c in props["White_Space"]:
            flags |= FLAG["kWhiteSpace"]
        if c in props["Cased"]:
            flags |= FLAG["kCased"]
        if c in props["Case_Ignorable"]:
            flags |= FLAG["kCaseIgnorable"]
        q = qc.get(c, "Y")
        if q == "N":
            flags |= FLAG["kNfcQcNo"]
        elif q == "M":
            flags |= FLAG["kNfcQcMaybe"]
        if c in decomp:
            flags |= FLAG["kDecomposes"]
        if c in special_cases:
            full_lower, full_upper = special_cases[c]
            if full_upper != [upper[c]]:
                flags |= FLAG["kSpecialUpper"]
            if full_lower != [lower[c]]:
                flags |= FLAG["kSpecialLower"]
        first = first_of_decomposition(c)
        if (ccc[c] == 0 and q == "Y" and ccc[first] == 0 and qc.get(first, "Y") == "Y"):
            flags |= FLAG["kNfcBoundaryBefore"]
        key = (upper[c] - c, lower[c] - c, ccc[c], flags)
        if key not in records:
            records[key] = len(record_list)
            record_list.append(key)
        per_cp[c] = records[key]
    assert record_list[0] == (0, 0, 0, FLAG["kNfcBoundaryBefore"])  # U+0000

    # Two-stage table: pick the block size giving the smallest pair of arrays.
    best = None
    for shift in range(4, 10):
        size = 1 << shift
        blocks = {}
        stage1 = []
        stage2 = []
        for start in range(0, MAX_CP, size):
            block = tuple(per_cp[start:start + size])
            if block not in blocks:
                blocks[block] = len(blocks)
                stage2.extend(block)
            stage1.append(blocks[block])
        s1_bytes = 1 if len(blocks) <= 256 else 2
        s2_bytes = 1 if len(record_list) <= 256 else 2
        total = len(stage1) * s1_bytes + len(stage2) * s2_bytes
        if best is None or total < best[0]:
            best = (total, shift, stage1, stage2, s1_bytes, s2_bytes)

    return {
        "records": record_list,
        "shift": best[1],
        "stage1": best[2],
        "stage2": best[3],
        "stage1_type": "std::uint8_t" if best[4] == 1 else "std::uint16_t",
        "stage2_type": "std::uint8_t" if best[5] == 1 else "std::uint16_t",
        "decomp": decomp,
        "compositions": compositions,
        "special_cases": special_cases,
        "per_cp": per_cp,
    }


def format_numbers(values, fmt=str, width=100):
    lines = []
    line = "   "
    for v in values:
        item = " " + fmt(v) + ","
        if len(line) + len(item) > width:
            lines.append(line)
            line = "   "
        line += item
    if line.strip():
        lines.append(line)
    return "\n".join(lines)


def hex_cp(v):
    return f"0x{v:X}"


HEADER_TEMPLATE = """\
#pragma once
// Generated by scripts/gen_unicode_tables.py from the Unicode Character Database {version}.
// Do not edit: change the script and run it again.
#include <cstddef>
#include <cstdint>

namespace tablarium::platform::unicode_tables {{

// Properties of one code point. Case mappings are stored as deltas so that whole blocks of
// letters share one record.
struct CharRecord {{
  std::int32_t upperDelta;
  std::int32_t lowerDelta;
  std::uint8_t combiningClass;
  std::uint16_t flags;
}};

{flags}

inline constexpr unsigned kStageShift = {shift};
inline constexpr std::size_t kRecordCount = {record_count};
inline constexpr std::size_t kStage1Size = {stage1_size};
inline constexpr std::size_t kStage2Size = {stage2_size};
extern const CharRecord kRecords[kRecordCount];
extern const {stage1_type} kStage1[kStage1Size];
extern const {stage2_type} kStage2[kStage2Size];

// Full canonical decompositions, Hangul syllables excluded: code point kDecompKeys[i] maps to
// kDecompData[kDecompStart[i] .. kDecompStart[i + 1]). Keys are sorted.
inline constexpr std::size_t kDecompCount = {decomp_count};
inline constexpr std::size_t kDecompDataSize = {decomp_data_size};
extern const char32_t kDecompKeys[kDecompCount];
extern const std::uint16_t kDecompStart[kDecompCount + 1];
extern const char32_t kDecompData[kDecompDataSize];

// Primary composites: key (first << 21) | second, sorted, and the composite of each pair.
inline constexpr std::size_t kCompositionCount = {composition_count};
extern const std::uint64_t kCompositionKeys[kCompositionCount];
extern const char32_t kCompositionValues[kCompositionCount];

// Unconditional full case mappings that differ from the simple ones; zero ends a short list.
struct SpecialCase {{
  char32_t cp;
  char32_t lower[3];
  char32_t upper[3];
}};
inline constexpr std::size_t kSpecialCaseCount = {special_count};
extern const SpecialCase kSpecialCases[kSpecialCaseCount];

inline const CharRecord& record(char32_t cp) {{
  if (cp >= 0x110000) return kRecords[0];
  return kRecords[kStage2[(static_cast<std::size_t>(kStage1[cp >> kStageShift]) << kStageShift) |
                          (cp & ((1u << kStageShift) - 1))]];
}}

}}  // namespace tablarium::platform::unicode_tables
"""


def write_sources(repo, t):
    flags = "\n".join(
        f"inline constexpr std::uint16_t {name} = 0x{FLAG[name]:X};  // {comment}"
        for name, comment in FLAGS)
    decomp_keys = sorted(t["decomp"])
    decomp_start = [0]
    decomp_data = []
    for c in decomp_keys:
        decomp_data.extend(t["decomp"][c])
        decomp_start.append(len(decomp_data))
    assert decomp_start[-1] < 65536
    comp = sorted(((a << 21) | b, c) for (a, b), c in t["compositions"].items())
    special = sorted(t["special_cases"].items())

    header = HEADER_TEMPLATE.format(
        version=EXPECTED_VERSION, flags=flags, shift=t["shift"],
        record_count=len(t["records"]), stage1_size=len(t["stage1"]),
        stage2_size=len(t["stage2"]), stage1_type=t["stage1_type"],
        stage2_type=t["stage2_type"], decomp_count=len(decomp_keys),
        decomp_data_size=len(decomp_data), composition_count=len(comp),
        special_count=len(special))

    def pad3(v):
        return "{" + ", ".join(hex_cp(x) for x in (v + [0, 0, 0])[:3]) + "}"

    parts = [
        f"// Generated by scripts/gen_unicode_tables.py from the Unicode Character Database "
        f"{EXPECTED_VERSION}.\n// Do not edit: change the script and run it again.\n"
        '#include "platform/unicode_tables.h"\n\n'
        "namespace tablarium::platform::unicode_tables {\n",
        "const CharRecord kRecords[kRecordCount] = {\n" + "\n".join(
            f"    {{{u}, {l}, {c}, 0x{f:X}}}," for (u, l, c, f) in t["records"]) + "\n};\n",
        f"const {t['stage1_type']} kStage1[kStage1Size] = {{\n"
        + format_numbers(t["stage1"]) + "\n};\n",
        f"const {t['stage2_type']} kStage2[kStage2Size] = {{\n"
        + format_numbers(t["stage2"]) + "\n};\n",
        "const char32_t kDecompKeys[kDecompCount] = {\n"
        + format_numbers(decomp_keys, hex_cp) + "\n};\n",
        "const std::uint16_t kDecompStart[kDecompCount + 1] = {\n"
        + format_numbers(decomp_start) + "\n};\n",
        "const char32_t kDecompData[kDecompDataSize] = {\n"
        + format_numbers(decomp_data, hex_cp) + "\n};\n",
        "const std::uint64_t kCompositionKeys[kCompositionCount] = {\n"
        + format_numbers([k for k, _ in comp], lambda v: f"0x{v:X}ull") + "\n};\n",
        "const char32_t kCompositionValues[kCompositionCount] = {\n"
        + format_numbers([c for _, c in comp], hex_cp) + "\n};\n",
        "const SpecialCase kSpecialCases[kSpecialCaseCount] = {\n" + "\n".join(
            f"    {{{hex_cp(c)}, {pad3(lo)}, {pad3(up)}}}," for c, (lo, up) in special)
        + "\n};\n",
        "}  // namespace tablarium::platform::unicode_tables\n",
    ]
    with open(os.path.join(repo, "platform", "unicode_tables.h"), "w", encoding="utf-8",
              newline="\n") as f:
        f.write(header)
    with open(os.path.join(repo, "platform", "unicode_tables.cpp"), "w", encoding="utf-8",
              newline="\n") as f:
        f.write("\n".join(parts))


def write_fixture(ucd, repo):
    """NormalizationTest.txt reduced to the source and NFC columns of every test line; the test
    cannot read bzip2 on Windows, and the other columns serve forms the platform does not offer."""
    path = os.path.join(ucd, "NormalizationTest.txt.bz2")
    with bz2.open(path, "rt", encoding="utf-8") as f:
        lines = f.read().splitlines()
    out = [
        f"# NormalizationTest-{EXPECTED_VERSION}.txt from the Unicode Character Database,",
        "# reduced by scripts/gen_unicode_tables.py to two columns: source; NFC.",
        "# Every part is kept whole. Code points not listed as a source in @Part1 are unchanged",
        "# by NFC.",
    ]
    for line in lines:
        if line.startswith("@Part"):
            out.append(line.split()[0])
        elif line and not line.startswith("#"):
            fields = line.split(";")
            out.append(f"{fields[0]};{fields[1]}")
    folder = os.path.join(repo, "tests", "data", "unicode")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "normalization_test.txt"), "w", encoding="utf-8",
              newline="\n") as f:
        f.write("\n".join(out) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default="/usr/share/unicode")
    parser.add_argument("--repo", default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    args = parser.parse_args()
    check_version(args.ucd)
    tables = build(args.ucd)
    write_sources(args.repo, tables)
    write_fixture(args.ucd, args.repo)
    print(f"records {len(tables['records'])}, block 2^{tables['shift']}, "
          f"stage1 {len(tables['stage1'])} x {tables['stage1_type']}, "
          f"stage2 {len(tables['stage2'])} x {tables['stage2_type']}, "
          f"decompositions {len(tables['decomp'])}, compositions {len(tables['compositions'])}, "
          f"special cases {len(tables['special_cases'])}")


if __name__ == "__main__":
    main()
