#!/usr/bin/env bash
# How soon the window shows what an input changed, under Wine: opens a large CSV through the Open
# dialog, maximises the window, then sends clicks on cells, arrow steps that scroll past the view's
# edge, Page Down, thumb steps, zooms and resizes, each to a still window (no paint for a while).
# The figures are the test log's INPUT, PAINTED and PAINT lines; paint_figures.py turns a log into
# the median and p90 per kind. A benchmark: the test command never runs it, and it checks nothing.
# Usage (under scripts/wine-harness, which gives the display and the prefix):
#   paint_latency.sh EXE CSV [EVENTS_PER_KIND] [OUT_DIR]
# OUT_DIR receives test.log and screenshots taken at fixed points once the window is still.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/scenario.sh"
exe=$1 csv=$2 events=${3:-50} out=${4:-}

# Until no paint is under way and none has come for `quiet` seconds (at most about 2 minutes).
begun() { grep -c '\] PAINT begin$' "$SCENARIO_LOG" 2>/dev/null || true; }
settle() {
  local quiet=${1:-0.5} a b i
  a=$(scenario_paints)
  for ((i = 0; i < 240; i++)); do
    sleep "$quiet"
    b=$(scenario_paints)
    [ "$a" = "$b" ] && [ "$(begun)" -le "$b" ] && return 0
    a=$b
  done
}

inputs() { grep -cE "\\] INPUT $1 " "$SCENARIO_LOG" 2>/dev/null || true; }

# send KIND xdotool-args...: sends the input, waits for its INPUT line, for a paint after it and
# for the window to be still again. An input the window never logs is reported and skipped.
send() {
  local kind=$1 before i
  shift
  before=$(inputs "$kind")
  xdotool "$@"
  for ((i = 0; i < 200; i++)); do
    [ "$(inputs "$kind")" -gt "$before" ] && break
    sleep 0.05
  done
  if [ "$(inputs "$kind")" -le "$before" ]; then
    echo "paint_latency: no INPUT $kind line after: xdotool $*" >&2
    return 1
  fi
  scenario_wait_paint_since "\\] INPUT $kind "
  settle
}

shot() { [ -n "$out" ] && import -window root "$out/$1.png"; }

[ -n "$out" ] && mkdir -p "$out"
scenario_start paint_latency "$exe"
scenario_wait '\] READY main ' 120
scenario_open "$csv"
scenario_wait '\] LOAD done rows=' 1200
scenario_wait '\] LOAD complete' 1200
scenario_wait_paint_since '\] LOAD done'
settle 1

# Maximise: a double click on the title band.
read -r mx my mw tl tr th < <(sed -nE 's/.*\] READY main origin (-?[0-9]+) (-?[0-9]+) size ([0-9]+) [0-9]+ scale [0-9.]+ title_h ([0-9]+) text ([0-9]+) ([0-9]+) .*/\1 \2 \3 \5 \6 \4/p' "$SCENARIO_LOG" | tail -1)
title_x=$((mx + (tl + tr) / 2)) title_y=$((my + th / 2))
toggle_size() { send resize mousemove "$title_x" "$title_y" click --repeat 2 --delay 80 1; }
if [ "$mw" -lt 1900 ]; then toggle_size; fi
settle 1
scenario_geometry
echo "table at $ox,$oy client ${client_w}x${client_h} row_h $row_h" >&2

cells_top=$(awk "BEGIN { print $input_bar + $head_h }")
rows_seen=$(awk "BEGIN { printf \"%d\", ($client_h - $bar - $cells_top) / $row_h }")
cells_w=$(awk "BEGIN { printf \"%d\", $client_w - $head_w - $bar - 80 }")
cell_x() { px "$ox" "$head_w + 40 + ($1 * 137) % $cells_w"; }
row_y() { px "$oy" "$cells_top + $row_h * ($1 + 0.5)"; }

# Clicks on cells spread over the view.
for ((i = 1; i <= events; i++)); do
  send click mousemove "$(cell_x "$i")" "$(row_y $((2 + (i * 7) % (rows_seen - 4))))" click 1
  [ "$i" = 5 ] && shot after_clicks
done

# Arrow past the view's lower edge: a click on the last whole row, then Down. The column stays
# at the view's middle, so that only the rows scroll.
mid_x=$(px "$ox" "$head_w + ($client_w - $head_w - $bar) / 2")
for ((i = 1; i <= events; i++)); do
  send click mousemove "$mid_x" "$(row_y $((rows_seen - 1)))" click 1
  send arrow key Down
  [ "$i" = 3 ] && shot after_arrows
done

send key key ctrl+Home
for ((i = 1; i <= events; i++)); do
  send pagedown key Next
  [ "$i" = 3 ] && shot after_pagedown
done

# Thumb steps: the thumb pressed at the top of its track and moved down 4 pixels at a time.
send key key ctrl+Home
tx=$(px "$ox" "$client_w - $bar / 2") ty=$(px "$oy" "$cells_top + $bar + 6")
xdotool mousemove "$tx" "$ty" mousedown 1
settle
for ((i = 1; i <= events; i++)); do
  send thumb mousemove "$tx" $((ty + 4 * i))
  [ "$i" = 3 ] && shot after_thumb
done
xdotool mouseup 1
settle

# Zoom in and out by turns (Ctrl with the wheel) over the cells.
xdotool mousemove "$(cell_x 1)" "$(row_y 3)"
for ((i = 1; i <= events; i++)); do
  wheel=$((4 + i % 2))
  send zoom keydown ctrl click "$wheel" keyup ctrl
  [ "$i" = 2 ] && shot after_zoom
done

# Restore and maximise by turns; ends maximised.
for ((i = 1; i <= events + events % 2; i++)); do
  toggle_size
done
settle 1
shot after_resize

[ -n "$out" ] && cp "$SCENARIO_LOG" "$out/test.log"
xdotool key alt+F4
for ((i = 0; i < 600; i++)); do
  kill -0 "$SCENARIO_PID" 2>/dev/null || break
  sleep 0.1
done
kill "$SCENARIO_PID" 2>/dev/null
[ -n "$out" ] && cp "$SCENARIO_LOG" "$out/test.log"
echo "paint_latency: $(grep -c '\] INPUT ' "$SCENARIO_LOG") inputs, $(scenario_paints) paints" >&2
