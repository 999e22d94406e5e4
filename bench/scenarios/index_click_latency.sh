#!/usr/bin/env bash
# How soon the window answers a click on a cell while a big file's load builds its indexes, under
# Wine, for several builds in one run. A benchmark: it prints figures and judges nothing.
# Usage (under scripts/wine-harness, which gives the display and the prefix):
#   index_click_latency.sh DATA.csv [DATA.csv...] CLICKS NAME=WINDOWS_BUILD [NAME=...]
# For each file the builds take turns, one load each (so a base and a change alternate under the
# same load), until each has CLICKS clicks made during the load's index builds. A load: the
# program started, the file opened through the Open dialog; once its rows are painted (LOAD
# done), cells of column A are clicked one after the other, each once the window painted after
# the one before, until LOAD complete; then three more clicks, and the window closed. A click's
# time is from the input (the INPUT line's at=, its wait in the queue included where Wine tells
# it) to the end of the table's first paint after it; "handled" is from the start of its handling
# to its SELECT line. Clicks whose INPUT line comes before LOAD complete count as "during",
# the three after it as "after". One line per build and file: the clicks, their median, p90 and
# worst, the same of the handling, the clicks after; the load average at the start and end.
# With INDEX_CLICK_LOGS set, each run's test log is kept there as NAME-FILE-N.log.
set -u
source "$(dirname "$0")/../../scripts/lib/scenario.sh"

files=()
while [ $# -gt 0 ] && [[ $1 == *.csv ]]; do
  files+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")")
  shift
done
[ ${#files[@]} -ge 1 ] && [ $# -ge 2 ] || {
  echo "usage: index_click_latency.sh DATA.csv [DATA.csv...] CLICKS NAME=WINDOWS_BUILD..." >&2
  exit 2
}
want=$1
shift
scratch=${INDEX_CLICK_DIR:-/work/data/${USER:-bench}-index-click}
mkdir -p "$scratch"

load() { cut -d' ' -f1 /proc/loadavg; }
lines() { grep -cE "$1" "$SCENARIO_LOG" 2>/dev/null || true; }

# click X Y: clicks and waits for its INPUT line and the table's paint after it (up to 10 min).
click() {
  local before i
  before=$(lines '\] INPUT click ')
  xdotool mousemove "$1" "$2" click 1
  for ((i = 0; i < 12000; i++)); do
    [ "$(lines '\] INPUT click ')" -gt "$before" ] && break
    kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "the program ended"
    sleep 0.05
  done
  scenario_wait_paint_since '\] INPUT click '
}

# one_load NAME BUILD FILE N: one program run; the log goes to $scratch/NAME-FILE-N.log.
one_load() {
  local name=$1 build=$2 file=$3 n=$4
  scenario_start "index_click_$name" "$build/Tablarium.exe"
  scenario_wait '\] READY main ' 120
  scenario_wait '\] PAINT title #' 120
  scenario_wait '\] STATUS ' 120
  scenario_open "$file"
  scenario_wait '\] LOAD done ' 1200
  scenario_wait_paint_since '\] LOAD done '
  # The screen points of column A's cells, from the last READY line, in one pass: the clicks
  # come while the builds run, which on the 100 MB file is a few seconds.
  local x ys y i=0
  read -r x ys < <(awk '/\] READY table_origin / { line = $0 }
    function f(name,   t) { t = line; sub(".* " name " ", "", t); sub(/ .*/, "", t); return t + 0 }
    END {
      s = f("dpi_scale"); top = f("input_bar") + f("head_h"); h = f("row_h")
      rows = int((f("client_h") - f("scrollbar") - top) / h) - 2; if (rows < 3) rows = 3
      split(line, p, " "); for (k in p) if (p[k] == "table_origin") { ox = p[k + 1]; oy = p[k + 2] }
      printf "%d", ox + (f("head_w") + 30) * s
      for (k = 1; k <= rows; k++) printf " %d", oy + (top + h * (k + 0.5)) * s
      print "" }' "$SCENARIO_LOG")
  ys=($ys)
  [ ${#ys[@]} -ge 3 ] || scenario_fail "no table geometry in the test log"
  while [ "$(lines '\] LOAD (complete|failed)')" -eq 0 ]; do
    i=$((i + 1))
    click "$x" "${ys[$(((i * 7) % ${#ys[@]}))]}"
    sleep 0.2
  done
  grep -q '\] LOAD failed' "$SCENARIO_LOG" && scenario_fail "the load failed"
  for ((i = 1; i <= 3; i++)); do
    sleep 0.5
    click "$x" "${ys[$(((i * 5) % ${#ys[@]}))]}"
  done
  scenario_close
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$SCENARIO_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill "$SCENARIO_PID" 2>/dev/null
  wait "$SCENARIO_PID" 2>/dev/null
  cp "$SCENARIO_LOG" "$scratch/$name-$(basename "$file" .csv)-$n.log"
  [ -n "${INDEX_CLICK_LOGS:-}" ] && mkdir -p "$INDEX_CLICK_LOGS" &&
    cp "$SCENARIO_LOG" "$INDEX_CLICK_LOGS/$name-$(basename "$file" .csv)-$n.log"
}

# figures LOG...: "during" clicks as "ms handled_ms" lines, then "after ms" lines.
figures() {
  python3 - "$@" <<'EOF'
import re, sys
LINE = re.compile(r"^\[\s*([0-9.]+)\] (.*)$")
for path in sys.argv[1:]:
    during, pending, complete = True, None, False
    for raw in open(path, encoding="utf-8", errors="replace"):
        m = LINE.match(raw.rstrip("\n"))
        if not m:
            continue
        t, text = float(m.group(1)), m.group(2)
        if text.startswith("LOAD complete"):
            complete = True
        elif mi := re.match(r"INPUT click at=([0-9.]+)", text):
            pending = {"at": float(mi.group(1)), "start": t, "during": not complete}
        elif pending and "selected" not in pending and text.startswith("SELECT "):
            pending["selected"] = t
        elif pending and re.match(r"PAINT table #\d+ .*ms=", text):
            handled = pending.get("selected", t) - pending["start"]
            kind = "during" if pending["during"] else "after"
            print(f"{kind} {t - pending['at']:.1f} {handled:.1f}")
            pending = None
EOF
}

printf '%-10s %-12s %6s %9s %9s %9s %10s %10s %6s %9s %s\n' build file clicks median p90 worst \
  hdl_median hdl_worst after after_med load
for file in "${files[@]}"; do
  base=$(basename "$file" .csv)
  declare -A count=() loads=() load_start=()
  for spec in "$@"; do
    name=${spec%%=*}
    count[$name]=0 loads[$name]=0 load_start[$name]=$(load)
    rm -f "$scratch/$name-$base-"*.log
  done
  more=1
  while [ "$more" = 1 ]; do
    more=0
    for spec in "$@"; do
      name=${spec%%=*}
      build=$(cd "${spec#*=}" && pwd)
      [ "${count[$name]}" -ge "$want" ] && continue
      # A load too short to click in would never end the turns.
      [ "${loads[$name]}" -ge $((want * 3)) ] && continue
      loads[$name]=$((loads[$name] + 1))
      one_load "$name" "$build" "$file" "${loads[$name]}"
      count[$name]=$(figures "$scratch/$name-$base-"*.log | grep -c '^during ')
      echo "$name $base load ${loads[$name]}: ${count[$name]} clicks during the builds" >&2
      [ "${count[$name]}" -lt "$want" ] && more=1
    done
  done
  for spec in "$@"; do
    name=${spec%%=*}
    figures "$scratch/$name-$base-"*.log | awk -v name="$name" -v file="$base" \
      -v l="${load_start[$name]}->$(load)" '
      function sorted(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
          t = a[j]; a[j] = a[j - 1]; a[j - 1] = t } }
      function median(a, n) { return n == 0 ? 0 : n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
      function p90(a, n,   k) { k = int(0.9 * n) + 1; return n == 0 ? 0 : a[k > n ? n : k] }
      $1 == "during" { d[++n] = $2; h[n] = $3 }
      $1 == "after" { a[++m] = $2 }
      END {
        sorted(d, n); sorted(h, n); sorted(a, m)
        printf "%-10s %-12s %6d %9.1f %9.1f %9.1f %10.1f %10.1f %6d %9.1f %s\n", name, file, n,
          median(d, n), p90(d, n), n ? d[n] : 0, median(h, n), n ? h[n] : 0, m, median(a, m), l }'
  done
  unset count loads load_start
done
