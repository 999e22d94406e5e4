#!/usr/bin/env bash
# The table control's asynchronous loading, driven in-process by table_harness.exe: a file loads
# and its slot runs "Loading" -> "Indexing" -> "✓ Ready" -> freed 2 s later, the timers stop and
# the rows are drawn; the table is destroyed during the load and during the indexing without a
# crash; a file the engine cannot read shows the error box and leaves nothing behind; a
# 200-column file completes. Usage (under scripts/wine-harness): table_harness.sh table_harness.exe
set -u
source "$(dirname "$0")/../../../scripts/lib/scenario.sh"
exe=$1
data="$(dirname "$WINEPREFIX")/table_harness"
mkdir -p "$data"
make_csv() { # NAME ROWS COLS
  [ -s "$data/$1" ] || awk -v rows="$2" -v cols="$3" 'BEGIN {
    for (r = 0; r < rows; r++) {
      line = ""
      for (c = 0; c < cols; c++) line = line (c ? "," : "") "r" r "c" c
      print line
    }
  }' >"$data/$1"
}
make_csv small.csv 2000 6
make_csv big.csv 300000 8
make_csv wide.csv 60 200
make_csv locked.csv 10 3
quit="$data/quit"

run() { # SCENARIO FILE
  rm -f "$quit"
  scenario_start "harness_$1" "$exe" "$1" "$(scenario_winpath "$data/$2")" "$(scenario_winpath "$quit")"
  scenario_wait '\] STARTED 1$' 60
}

# 1. A load from start to the freed slot, then a screenshot of the rows, drawn with resources
# made again.
run load small.csv
scenario_wait '\] LOADED rows=2000 cols=26$' 120
scenario_wait '\] TIMERS stopped handles=0 released=1$' 120
labels=$(sed -nE 's/.*\] SLOT 0 "(.*)"$/\1/p' "$SCENARIO_LOG" | tr '\n' '|')
[ "$labels" = "Loading|Indexing|✓ Ready|" ] || scenario_fail "slot labels were $labels"
freed=$(sed -nE 's/.*\] SLOT freed after ([0-9]+) ms$/\1/p' "$SCENARIO_LOG")
# Not before 2 s; how much later depends on how busy Wine keeps the window (no timing gate).
[ -n "$freed" ] && [ "$freed" -ge 1990 ] ||
  scenario_fail "the slot was freed $freed ms after completion"
scenario_wait '\] READY ' 30
# A frame drawn after the harness dropped the drawing resources, as after a lost device: it must
# make them again and draw normally.
painted_after_drop() { awk '/\] DEVICE released/ { s = 1; next } s && /\] PAINT table #[0-9]+ hr=0x00000000 / { p = 1 } END { exit !p }' "$SCENARIO_LOG"; }
for ((i = 0; i < 600; i++)); do painted_after_drop && break; sleep 0.05; done
painted_after_drop || scenario_fail "no good frame after the drawing resources were dropped"
shot="$(dirname "$WINEPREFIX")/table_harness_load.png"
import -window root -crop 1200x700+0+0 "$shot" 2>/dev/null
scale=$(scenario_field dpi_scale)
read -r ox oy < <(sed -nE 's/.*\] READY table_origin (-?[0-9]+) (-?[0-9]+) .*/\1 \2/p' "$SCENARIO_LOG" | tail -1)
px() { awk "BEGIN { printf \"%d\", $1 + ($2) * $scale }"; }
head_w=$(scenario_field head_w) head_h=$(scenario_field head_h)
input_bar=$(scenario_field input_bar) row_h=$(scenario_field row_h)
# Text pixels in the first ten rows of the cells.
cx=$(px "$ox" "$head_w + 4") cy=$(px "$oy" "$input_bar + $head_h + 2")
h=$(awk "BEGIN { printf \"%d\", 10 * $row_h * $scale }")
dark=$(import -window root -crop "400x${h}+${cx}+${cy}" txt:- 2>/dev/null |
  sed -nE 's/.*srgba?\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
  awk '$1 < 128 && $2 < 128 && $3 < 128 { n++ } END { print n + 0 }')
[ "$dark" -gt 200 ] || scenario_fail "the rows show no text ($dark dark pixels)"
touch "$quit"
scenario_finish
echo "load: slots $labels freed after $freed ms, $dark text pixels, screenshot $shot"

# 2 and 3. Destroyed while the worker imports, and while the indexing runs.
for stage in loading indexing; do
  run "destroy-$stage" big.csv
  scenario_wait "\\] DESTROYED while $stage " 240
  scenario_finish
  echo "destroy-$stage: $(sed -nE 's/.*\] (DESTROYED .*)$/\1/p' "$SCENARIO_LOG")"
done

# 4. The engine cannot read the file (held open without sharing): the error box, then nothing
# left running.
run fail locked.csv
scenario_wait '\] LOCKED 1$' 10
scenario_wait '\] BOX Error: ' 60
box=$(scenario_window Error 10) || exit 1
eval "$(xdotool getwindowgeometry --shell "$box")"
for attempt in 1 2 3 4 5; do
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  xdotool key Return
  scenario_wait_for '\] DONE failed load undone$' 3 && break
done
scenario_wait '\] DONE failed load undone$' 5
scenario_finish
echo "fail: $(sed -nE 's/.*\] (BOX .*)$/\1/p' "$SCENARIO_LOG")"

# 5. Two hundred columns.
run wide wide.csv
scenario_wait '\] DONE wide file complete$' 120
scenario_finish
echo "wide: $(sed -nE 's/.*\] (LOADED .*)$/\1/p' "$SCENARIO_LOG")"
echo "table harness scenarios passed"
