# Helpers of the window benchmarks (sourced after scripts/lib/scenario.sh): reading times out of
# the program's test log and the longest time in which no part of the window painted.

# Scratch files, never in the repo.
scratch=${WINDOW_BENCH_DIR:-/work/data/${USER:-bench}-window-bench}
mkdir -p "$scratch"

load() { cut -d' ' -f1 /proc/loadavg; }

# The value of KEY= in a line of KEY=VALUE pairs.
field() { sed -nE "s/.*(^| )$1=([^ ]+).*/\2/p" | head -1; }

# The time in ms of the first line matching REGEX at or after line FROM; prints "line ms".
log_at() {
  awk -v re="$2" -v from="$1" 'NR >= from && $0 ~ re {
      t = $0; sub(/^\[ */, "", t); sub(/\].*/, "", t); print NR, t; exit }' "$SCENARIO_LOG"
}

# Waits until log_at FROM REGEX answers (up to SECONDS); prints its answer.
wait_log_at() {
  local i found
  for ((i = 0; i < $3 * 20; i++)); do
    found=$(log_at "$1" "$2")
    [ -n "$found" ] && { echo "$found"; return 0; }
    kill -0 "$SCENARIO_PID" 2>/dev/null || break
    sleep 0.05
  done
  scenario_fail "no line /$2/ after line $1 in the test log"
}

# The index cache the engine keeps under the prefix's temporary folder: emptied before each
# window run, so every save stores its entry anew.
clear_index_cache() {
  find "$WINEPREFIX" -maxdepth 6 -type d -name tablarium -path '*Temp*' -prune \
    -exec rm -rf {} + 2>/dev/null
  [ -n "${XDG_CACHE_HOME:-}" ] && rm -rf "$XDG_CACHE_HOME/tablarium"
}

# gap FROM_LINE FROM_MS TO_LINE TO_MS: the longest time between the two lines in which no part of
# the window painted: from the span's start or the end of a paint to the start of the next one
# or the span's end. A paint line gives its end and its duration (ms=).
gap() {
  awk -v a="$1" -v ta="$2" -v b="$3" -v tb="$4" 'BEGIN { idle = ta; worst = 0 }
    NR > a && NR < b && /\] PAINT [a-z]+ .*ms=[0-9.]+/ {
      t = $0; sub(/^\[ */, "", t); sub(/\].*/, "", t)
      d = $0; sub(/.* ms=/, "", d); sub(/ .*/, "", d)
      t += 0; d += 0
      if (t - d - idle > worst) worst = t - d - idle
      if (t > idle) idle = t }
    END { if (tb - idle > worst) worst = tb - idle; printf "%.0f\n", worst }' "$SCENARIO_LOG"
}
