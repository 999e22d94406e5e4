#!/usr/bin/env bash
# Start-up: the program opens a CSV file through its Open dialog, writes its ready line and
# paints the table (header tint on the display, not a black window), selects a clicked cell, and
# exits with code 0 on Alt+F4. Usage (under scripts/wine-harness): startup.sh Tablarium.exe file.csv
set -u
source "$(dirname "$0")/../../../scripts/lib/scenario.sh"
exe=$1 csv=$2

scenario_start startup "$exe"
scenario_wait '\] READY main '
scenario_open "$(cd "$(dirname "$csv")" && pwd)/$(basename "$csv")"
scenario_wait '\] LOAD done rows=4 cols=3$'
scenario_wait '\] READY '
scenario_wait '\] PAINT table #1 hr=0x00000000 '

scenario_geometry

# The column header band is drawn in the header grey (0.9, 0.9, 0.9).
tint=$(scenario_pixel "$(px "$ox" "$head_w + 3")" "$(px "$oy" "$input_bar + 3")")
[ "$tint" = "230,230,230" ] || scenario_fail "header pixel is $tint, not 230,230,230"

# A click into row 2 of column A selects it and repaints.
paints=$(scenario_paints)
x=$(px "$ox" "$head_w + 10") y=$(px "$oy" "$input_bar + $head_h + $row_h * 2.5")
# Right after the first paint the window may not take input yet: click again until it answers
# (clicking the same cell twice selects it twice, no harm).
for attempt in 1 2 3 4 5; do
  xdotool mousemove "$x" "$y" click 1
  scenario_wait_for '\] SELECT cell col=0 row=2$' 2 && break
done
scenario_wait '\] SELECT cell col=0 row=2$' 1
scenario_wait_paint_after "$paints"

# Without a window manager the keyboard follows the pointer, which is over the window.
xdotool key alt+F4
scenario_finish
echo "startup scenario passed ($(scenario_paints) paints)"
