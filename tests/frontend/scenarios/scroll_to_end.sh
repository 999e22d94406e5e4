#!/usr/bin/env bash
# Thumb drag on a tall table: the program opens a 1,000,000-row file through its Open dialog, the vertical thumb is
# dragged past the end of its track, and the last rows are drawn: the paint line's visible rows
# reach the end, the loader's cached rows too, and the last row's cells hold text pixels.
# Usage (under scripts/wine-harness): scroll_to_end.sh Tablarium.exe
set -u
source "$(dirname "$0")/../../../scripts/lib/scenario.sh"
exe=$1
rows=1000000

csv="$(dirname "$WINEPREFIX")/scroll_to_end.csv"
[ -s "$csv" ] || awk -v n=$rows 'BEGIN {
  print "id,name,amount"
  for (i = 1; i < n; i++) printf "%d,name %d,%d\n", i, i, i * 7
}' >"$csv"

scenario_start scroll_to_end "$exe"
scenario_wait '\] READY main '
scenario_open "$csv"
scenario_wait "\\] LOAD done rows=$rows cols=3\$" 240
scenario_wait '\] READY ' 60
scenario_wait '\] PAINT table #1 ' 60

scenario_geometry

# The thumb starts at the top of the track, below the up arrow.
x=$(px "$ox" "$client_w - $bar / 2")
y0=$(px "$oy" "$input_bar + $head_h + $bar + 6")
y1=$(px "$oy" "$client_h - 2")
end_line="\\] PAINT table #[0-9]+ hr=0x00000000 ms=[0-9.]+ rows [0-9]+-$rows of $rows\$"
for attempt in 1 2 3 4 5; do
  xdotool mousemove "$x" "$y0" mousedown 1
  xdotool mousemove "$x" "$(((y0 + y1) / 2))"
  xdotool mousemove "$x" "$y1" mouseup 1
  scenario_wait_for "$end_line" 5 && break
done
scenario_wait "$end_line" 1
scenario_wait "\\] VIEW cached rows [0-9]+-$rows of $rows\$" 30
# The padding's read logs a second such line, with no paint after it.
scenario_wait_paint_since "\\] VIEW cached rows [0-9]+-$rows of $rows\$" first

# Text pixels in the last row (the one right above the horizontal bar).
cx=$(px "$ox" "$head_w + 4") cy=$(px "$oy" "$client_h - $bar - $row_h + 4")
w=$(awk "BEGIN { printf \"%d\", 200 * $scale }") h=$(awk "BEGIN { printf \"%d\", ($row_h - 8) * $scale }")
dark=$(import -window root -crop "${w}x${h}+${cx}+${cy}" txt:- 2>/dev/null |
  sed -nE 's/.*srgba?\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
  awk '$1 < 128 && $2 < 128 && $3 < 128 { n++ } END { print n + 0 }')
[ "$dark" -gt 10 ] || scenario_fail "the last row shows no text ($dark dark pixels)"

# Ctrl+Home, then Ctrl+End: the jump centres the last cell past the end of the content. The
# frame clamps the offset before it asks for rows, so the rows it draws are loaded and the last
# row shows its text without any further repaint.
last_row_ink() {
  import -window root -crop "${w}x${h}+${cx}+${cy}" txt:- 2>/dev/null |
    sed -nE 's/.*srgba?\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
    awk '$1 < 128 && $2 < 128 && $3 < 128 { n++ } END { print n + 0 }'
}
xdotool mousemove "$(px "$ox" "$head_w + 150")" "$(px "$oy" "$input_bar + $head_h + $row_h * 3")"
for attempt in 1 2 3 4 5; do
  xdotool key ctrl+Home
  scenario_wait_for '\] SELECT cell col=0 row=0$' 2 && break
done
scenario_wait '\] SELECT cell col=0 row=0$' 1
scenario_wait '\] VIEW cached rows 0-[0-9]+ of '"$rows"'$' 30
ends=$(grep -cE "\\] VIEW cached rows [0-9]+-$rows of $rows\$" "$SCENARIO_LOG")
xdotool key ctrl+End
scenario_wait "\\] SELECT cell col=2 row=$((rows - 1))\$" 10
scenario_wait_count "\\] VIEW cached rows [0-9]+-$rows of $rows\$" $((ends + 1)) 30
# The paint that follows the load's line (the window repaints when it installs the rows).
at=$(grep -nE "\\] VIEW cached rows [0-9]+-$rows of $rows\$" "$SCENARIO_LOG" | tail -1 | cut -d: -f1)
for ((i = 0; i < 600; i++)); do
  tail -n +"$((at + 1))" "$SCENARIO_LOG" | grep -q '\] PAINT table' && break
  sleep 0.05
done
import -window root "$SCENARIO_DIR/ctrl_end.png"
dark=$(last_row_ink)
[ "$dark" -gt 10 ] || scenario_fail "after Ctrl+End the last row shows no text ($dark dark pixels)"

grep -E '\] PAINT table' "$SCENARIO_LOG" | tail -3
xdotool key alt+F4
scenario_finish
echo "scroll-to-end scenario passed ($(scenario_paints) paints)"
