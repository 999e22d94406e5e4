#!/usr/bin/env python3
"""Median and p90 per input kind from test logs of paint_latency.sh.

For each INPUT line: "first" is the time from the input (its at=, queue wait included) to the end
of the first paint after it, "settled" to the end of the last paint before the next input. An
arrow whose first paint shows other rows than the paint before it counts as "arrow-scroll", else
as "arrow-move". "to table" is from the input to the start of the table's first paint (what the
window paints before it, title band, toolbar and tab strip, lies there). Also the median of the paints' own ms, parts and pixels, and, where the log has
"PAINT costs" lines, the median of each cost of the first paint (ms, or a count).
Usage: paint_figures.py LOG [LOG...]
"""
import re
import statistics
import sys

LINE = re.compile(r"^\[\s*([0-9.]+)\] (.*)$")
INPUT = re.compile(r"^INPUT (\S+) at=([0-9.]+) waited=(-?\d+)")
PAINTED = re.compile(r"^PAINTED parts=(\d+) pixels=(\d+)")
PAINT = re.compile(r"^PAINT table #\d+ hr=\S+ ms=([0-9.]+) rows (\d+)-(\d+)")
COSTS = re.compile(r"^PAINT costs (.*)$")
# The costs shown, each from one field of the line ("atlas=draws/frames/ms").
COST_FIELDS = [("cpu", "cpu", 0), ("bind", "bind", 0), ("clear", "clear", 0), ("draw", "draw", 0), ("end", "end", 0),
               ("layouts", "layouts", 0), ("layout ms", "layouts", 1), ("atlas", "atlas", 0),
               ("atlas ms", "atlas", 2), ("copies", "copies", 0), ("in place", "in_place", 0),
               ("lines", "lines", 0), ("line draws", "lines", 1)]
KINDS = ["click", "arrow-scroll", "arrow-move", "pagedown", "thumb", "zoom", "resize"]


def p90(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(0.9 * len(ordered)))]


def events(path):
    """(kind, first ms, settled ms, paint ms, parts, pixels, costs, to table ms) per input
    followed by a paint; costs: the first paint's "PAINT costs" fields (name -> values), or
    None."""
    found = []
    pending = None  # [kind, at, rows before, paints, first paint's start]
    last_rows = None
    painted = (0, 0)
    costs = None

    def close():
        if pending is None or not pending[3]:
            return
        kind, at, before, paints, begun = pending
        if kind == "arrow":
            kind = "arrow-scroll" if paints[0][1] != before else "arrow-move"
        first, rows, ms, parts, pixels, first_costs = paints[0]
        to_table = (begun if begun is not None else first - ms) - at
        found.append((kind, first - at, paints[-1][0] - at, ms, parts, pixels, first_costs,
                      to_table))

    with open(path, encoding="utf-8", errors="replace") as log:
        for raw in log:
            m = LINE.match(raw.rstrip("\n"))
            if not m:
                continue
            t, text = float(m.group(1)), m.group(2)
            if mi := INPUT.match(text):
                if mi.group(1) == "key":
                    continue
                close()
                pending = [mi.group(1), float(mi.group(2)), last_rows, [], None]
            elif text == "PAINT begin":
                if pending is not None and not pending[3] and pending[4] is None:
                    pending[4] = t
            elif mp := PAINTED.match(text):
                painted = (int(mp.group(1)), int(mp.group(2)))
                costs = None
            elif mc := COSTS.match(text):
                costs = {k: [float(x) for x in v.split("/")]
                         for k, v in (f.split("=", 1) for f in mc.group(1).split())}
            elif mp := PAINT.match(text):
                rows = (mp.group(2), mp.group(3))
                if pending is not None:
                    pending[3].append((t, rows, float(mp.group(1))) + painted + (costs,))
                last_rows = rows
        close()
    return found


def main(paths):
    rows = [e for p in paths for e in events(p)]
    print(f"{'kind':<13}{'n':>5}{'first med':>11}{'p90':>9}{'settled med':>13}{'p90':>9}"
          f"{'paint ms':>10}{'parts':>7}{'pixels':>10}{'to table':>10}{'p90':>7}")
    for kind in KINDS:
        picked = [e for e in rows if e[0] == kind]
        if not picked:
            continue
        first = [e[1] for e in picked]
        settled = [e[2] for e in picked]
        print(f"{kind:<13}{len(picked):>5}{statistics.median(first):>11.0f}{p90(first):>9.0f}"
              f"{statistics.median(settled):>13.0f}{p90(settled):>9.0f}"
              f"{statistics.median(e[3] for e in picked):>10.0f}"
              f"{statistics.median(e[4] for e in picked):>7.0f}"
              f"{statistics.median(e[5] for e in picked):>10.0f}"
              f"{statistics.median(e[7] for e in picked):>10.0f}{p90([e[7] for e in picked]):>7.0f}")
    costed = [e for e in rows if e[6] is not None]
    if not costed:
        return
    # The fields every costs line has (a base may log fewer).
    shown = [(name, field, i) for name, field, i in COST_FIELDS
             if all(len(e[6].get(field, ())) > i for e in costed)]
    print("first paint's costs, median:")
    print(f"{'kind':<13}" + "".join(f"{name:>11}" for name, _, _ in shown))
    for kind in KINDS:
        picked = [e[6] for e in costed if e[0] == kind]
        if not picked:
            continue
        print(f"{kind:<13}" + "".join(
            f"{statistics.median(c[field][i] for c in picked):>11.1f}"
            for _, field, i in shown))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
