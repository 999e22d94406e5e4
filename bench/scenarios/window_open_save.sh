#!/usr/bin/env bash
# Opening and saving a big CSV file through the window under Wine, beside the engine's own import
# and export (the Windows build under Wine and the native build) in the same run. A benchmark:
# it prints figures and judges nothing.
# Usage (under scripts/wine-harness):
#   window_open_save.sh DATA.csv ROUNDS NAME=WINDOWS_BUILD[:NATIVE_BUILD] [NAME=...]
# Each round runs every build in turn (so a base and a change alternate under the same load):
#   native   NATIVE_BUILD/bench/csv_import_bench DATA       import seconds, export seconds
#   engine   WINDOWS_BUILD/bench/csv_import_bench.exe DATA  the same under Wine
#   window   WINDOWS_BUILD/Tablarium.exe: the Open dialog's file typed in; "open" is from the
#            dialog closing (LOAD started) to the end of the first paint after the data reached
#            the grid (LOAD done; its visible rows are read there); after the load and its
#            indexes completed, Save As (command 104) to a new file: "save" is from the dialog
#            closing (SAVE started) to the first paint after SAVE ok (the window answers again);
#            then a change (the filter row shown and hidden) and the window closed with Yes to
#            saving, which writes the saved file in place: "close" is from the Yes to the
#            program's exit (the table's teardown included). While they run, the shown table is
#            marked for repainting every 50 ms (post_command.exe repaint): "save_gap" is the
#            longest time no part of the window painted (from the end of one paint to the start
#            of the next, the span's ends included) over the save's span, "close_gap" the same
#            from the Yes to SAVE ok (after it the window goes).
# Without NATIVE_BUILD (or without csv_import_bench.exe in the windows build) the engine runs
# are left out and shown as "-". The windows build needs its test tools (post_command.exe); the
# repaint marks come from $WINDOW_BENCH_TICKER (default the build's own post_command.exe), so an
# older build can be measured with a newer tool. Scratch files go to $WINDOW_BENCH_DIR (default
# /work/data/$USER-window-bench), never into the repo. One line per build and round, then the
# ratios: open / engine import, save / engine export, engine / native for import and export; the
# load average at the start and end of each run. With WINDOW_BENCH_LOGS set, each window run's
# test log is kept there as NAME-ROUND.log.
set -u
source "$(dirname "$0")/../../scripts/lib/scenario.sh"
[ $# -ge 3 ] || {
  echo "usage: window_open_save.sh DATA.csv ROUNDS NAME=WINDOWS_BUILD[:NATIVE_BUILD]..." >&2
  exit 2
}
data=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rounds=$2
shift 2
source "$(dirname "$0")/window_bench_lib.sh"

# window_run NAME WINDOWS_BUILD: prints "open_ms save_ms save_gap close_ms close_gap
# saved_bytes".
window_run() {
  local name=$1 build=$2 out="$scratch/saved_$1.csv"
  local ticker=${WINDOW_BENCH_TICKER:-$build/tests/post_command.exe}
  rm -f "$out"
  clear_index_cache
  scenario_start "window_open_save_$name" "$build/Tablarium.exe"
  scenario_wait '\] READY main ' 120
  scenario_wait '\] PAINT title #' 120
  scenario_wait '\] STATUS ' 120
  scenario_open "$data"
  local started done_at painted
  started=$(wait_log_at 1 '\] LOAD started ' 120)
  done_at=$(wait_log_at "${started%% *}" '\] LOAD done ' 600)
  painted=$(wait_log_at "${done_at%% *}" '\] PAINT table #' 600)
  wait_log_at "${done_at%% *}" '\] LOAD complete$' 1200 >/dev/null
  local cmd before
  before=$(grep -c '\] DIALOG save$' "$SCENARIO_LOG")
  tablarium_wine "$build/tests/post_command.exe" 104 </dev/null >/dev/null 2>&1 ||
    scenario_fail "post_command.exe 104 failed"
  scenario_wait_count '\] DIALOG save$' $((before + 1)) 60
  "$TABLARIUM_PID_HOLD" "$TABLARIUM_WINE" "$ticker" repaint 50 3600 </dev/null >/dev/null 2>&1 &
  local ticking=$!
  scenario_file_dialog "Save As" "$out"
  local save_start save_end save_back
  save_start=$(wait_log_at "${painted%% *}" '\] SAVE started ' 120)
  save_end=$(wait_log_at "${save_start%% *}" '\] SAVE (ok|failed) ' 1200)
  grep -q '\] SAVE ok ' "$SCENARIO_LOG" || scenario_fail "the save failed"
  save_back=$(wait_log_at "${save_end%% *}" '\] PAINT table #' 1200)
  # The change: the filter row shown and hidden.
  local commands
  commands=$(grep -c '\] COMMAND 304$' "$SCENARIO_LOG")
  scenario_button 304
  scenario_wait_count '\] COMMAND 304$' $((commands + 1)) 600
  scenario_button 304
  scenario_wait_count '\] COMMAND 304$' $((commands + 2)) 600
  local asked
  asked=$(grep -c '\] BOX Unsaved Changes: ' "$SCENARIO_LOG")
  scenario_close
  scenario_wait_count '\] BOX Unsaved Changes: ' $((asked + 1)) 60
  scenario_keys_to "Unsaved Changes" y
  local yes close_saved close_end
  yes=$(wait_log_at "${save_back%% *}" '\] BOX answered 6$' 60)
  close_saved=$(wait_log_at "${yes%% *}" '\] SAVE (ok|failed|refused)' 2400)
  close_end=$(wait_log_at "${yes%% *}" '\] EXIT code ' 2400)
  kill "$ticking" 2>/dev/null
  wait "$ticking" 2>/dev/null
  grep -q '\] SAVE (refused|failed)' "$SCENARIO_LOG" && scenario_fail "the close did not save"
  scenario_finish
  [ -n "${WINDOW_BENCH_LOGS:-}" ] && mkdir -p "$WINDOW_BENCH_LOGS" &&
    cp "$SCENARIO_LOG" "$WINDOW_BENCH_LOGS/$name-$round.log"
  local bytes save_gap close_gap
  bytes=$(stat -c %s "$out")
  rm -f "$out"
  save_gap=$(gap "${save_start%% *}" "${save_start#* }" "${save_back%% *}" "${save_back#* }")
  close_gap=$(gap "${yes%% *}" "${yes#* }" "${close_saved%% *}" "${close_saved#* }")
  awk -v a="${started#* }" -v b="${painted#* }" -v c="${save_start#* }" -v d="${save_back#* }" \
    -v y="${yes#* }" -v e="${close_end#* }" -v sg="$save_gap" -v cg="$close_gap" -v n="$bytes" \
    'BEGIN { printf "%.0f %.0f %d %.0f %d %d\n", b - a, d - c, sg, e - y, cg, n }'
}

# engine_run COMMAND...: prints "import_ms export_ms" from csv_import_bench's lines.
# The output goes through a file: Wine's process ends with SIGTERM when its output is a pipe of
# a command substitution here.
engine_run() {
  local text out="$scratch/engine.txt"
  "$@" >"$out" 2>&1 </dev/null || {
    cat "$out" >&2
    echo "engine run failed: $*" >&2
    exit 1
  }
  text=$(cat "$out")
  echo "$text" | sed 's/^/  /' >&2
  local imp exp
  imp=$(echo "$text" | field seconds)
  exp=$(echo "$text" | field save_s)
  awk -v a="$imp" -v b="$exp" 'BEGIN { printf "%.0f %.0f\n", a * 1000, b * 1000 }'
}

printf '%-8s %5s %9s %9s %9s %9s %9s %9s %9s %9s %9s %7s %7s %7s %7s %s\n' build round \
  native_im native_ex engine_im engine_ex open_ms save_ms save_gap close_ms close_gap open/im \
  save/ex im_w/n ex_w/n load
for ((round = 1; round <= rounds; round++)); do
  for spec in "$@"; do
    name=${spec%%=*}
    dirs=${spec#*=}
    win=$(cd "${dirs%%:*}" && pwd)
    nat=
    [ "$dirs" != "${dirs%%:*}" ] && nat=$(cd "${dirs#*:}" && pwd)
    load_before=$(load)
    nim=- nex=- wim=- wex=-
    if [ -n "$nat" ] && [ -x "$nat/bench/csv_import_bench" ] &&
      [ -f "$win/bench/csv_import_bench.exe" ]; then
      read -r nim nex < <(engine_run "$nat/bench/csv_import_bench" "$data")
      read -r wim wex < <(engine_run tablarium_wine "$win/bench/csv_import_bench.exe" \
        "$(scenario_winpath "$data")")
    fi
    read -r open save save_gap close close_gap bytes < <(window_run "$name" "$win")
    load_after=$(load)
    awk -v name="$name" -v r="$round" -v nim="$nim" -v nex="$nex" -v wim="$wim" -v wex="$wex" \
      -v open="$open" -v save="$save" -v sg="$save_gap" -v closing="$close" -v cg="$close_gap" \
      -v l="$load_before->$load_after" '
      function ratio(a, b) { return (a == "-" || b == "-" || b == 0) ? "-" : sprintf("%.2f", a / b) }
      BEGIN {
        printf "%-8s %5d %9s %9s %9s %9s %9d %9d %9d %9d %9d %7s %7s %7s %7s %s\n", name, r, nim,
          nex, wim, wex, open, save, sg, closing, cg, ratio(open, wim), ratio(save, wex),
          ratio(wim, nim), ratio(wex, nex), l }'
    echo "$name round $round saved_bytes=$bytes" >&2
  done
done
