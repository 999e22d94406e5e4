#!/usr/bin/env bash
# Editing and copying cells: a double click on C3 opens the in-cell editor over the grid (box and
# buttons on the display), the typed text replaces the cell's on Return, and Save As writes a file
# in which only C3 differs; a click in the editor's text places the caret; Up and Down move it
# between the editor's lines, and Escape keeps the old value; a click on A1, Down x3 and Tab move
# the current cell, Page Down scrolls a page, and Ctrl+C puts the current cell's text on the
# clipboard; with nothing selected Ctrl+C says so and leaves the clipboard; a dragged selection is
# emptied by Delete; Ctrl+A, Ctrl+C copies the whole table, in which only the edited cells differ
# from the file; dragging a column edge widens the column; a
# filter input's Ctrl+V, Ctrl+A, Ctrl+X edit its text and leave every cell; a click on a cell
# ends the filter input, so that what is typed next filters nothing and Save As writes every row;
# a pattern typed into the filter row keeps the matching rows, and Save As writes only those;
# closing asks about the unsaved change. A cell of one line of 70,000 units, and one of 5 MB, is
# edited at its end and saved whole. The editor's box follows the caret down a cell of 130,000
# lines and along a word of 3,000 units.
# Usage (under scripts/wine-harness): cell_editing.sh Tablarium.exe
set -u
source "$(dirname "$0")/../../../scripts/lib/scenario.sh"
exe=$1
rows=200 cols=4
csv="$(dirname "$WINEPREFIX")/cell_editing.csv"
# Cells of equal width (digits only), so the columns' edges are evenly spaced.
[ -s "$csv" ] || awk -v n=$rows -v m=$cols 'BEGIN {
  for (r = 0; r < n; r++) {
    line = ""
    for (c = 0; c < m; c++) line = line (c ? "," : "") sprintf("%d%03d", c + 1, r)
    print line
  }
}' >"$csv"
cell() { printf '%d%03d' $(($1 + 1)) "$2"; } # COLUMN ROW: the file's text of a cell

scenario_start cell_editing "$exe"
scenario_wait '\] READY main '
scenario_open "$csv"
scenario_wait "\\] LOAD done rows=$rows cols=$cols\$"
scenario_wait '\] READY '
scenario_wait '\] PAINT table #1 hr=0x00000000 '
# The columns are fitted when the data reaches the grid, before the repaint that follows "LOAD
# done"; the indexing may end before or after that repaint.
scenario_wait '\] LOAD complete$'
scenario_wait_paint_since "\\] LOAD done rows=$rows cols=$cols\$"

scenario_geometry
# copy_keys KEYS...: presses the keys and waits until one more copy is logged.
copy_keys() {
  local n i
  n=$(grep -c '\] COPY ' "$SCENARIO_LOG")
  xdotool key "$@"
  for ((i = 0; i < 200; i++)); do
    [ "$(grep -c '\] COPY ' "$SCENARIO_LOG")" -gt "$n" ] && return 0
    sleep 0.05
  done
  scenario_fail "no copy after $*"
}
# key_then KEYS REGEX: presses the keys, then waits for the log line.
key_then() {
  xdotool key "$1"
  scenario_wait "$2" 10
}

# The column edges are the grid lines in the header band below its labels.
strip_y=$(px "$oy" "$input_bar + $head_h - 2")
mapfile -t edges < <(scenario_dark_runs "$(px "$ox" "$head_w + 1")" "$strip_y" 1000 215)
[ "${#edges[@]}" -ge 3 ] || scenario_fail "no column edges found in the header (${edges[*]:-none})"
# Screen point inside column C (between the second and third edge) and row 3 (physical row 2).
cx=$(((edges[1] + edges[2]) / 2))
rowy() { px "$oy" "$input_bar + $head_h + $row_h * ($1 + 0.5)"; }

# 1. Double click on C3, replace the text, Return: saved, the current cell moves down.
for attempt in 1 2 3 4 5; do
  xdotool mousemove "$cx" "$(rowy 2)" click --repeat 2 --delay 80 1
  scenario_wait_for '\] EDITOR open col=2 row=2$' 3 && break
done
scenario_wait '\] EDITOR open col=2 row=2$' 1
# Up logs the caret once every typed key before it is handled; a paint logged after that line
# shows the whole text. (Counting paints after the typing failed when its keys shared one paint.)
xdotool key ctrl+a type 'mmmmmm'
xdotool key Up
scenario_wait '\] EDITOR caret [0-9]+$' 10
scenario_wait_paint_since '\] EDITOR caret '
import -window root "$SCENARIO_DIR/editor_open.png"
# A click in the middle of six equal letters puts the caret after the third (the hit test is
# measured from prefix widths under Wine); the text's dark pixels end at the caret, well before
# the buttons.
text_y=$(px "$oy" "$input_bar + $head_h + $row_h * 3 + 2 + 14")
mapfile -t glyphs < <(scenario_dark_runs "${edges[1]}" "$text_y" 300 100 | head -1)
last=$(import -window root -depth 8 -crop "300x1+${edges[1]}+$text_y" txt:- 2>/dev/null |
  sed -nE 's/^([0-9]+),0: \(([0-9]+),.*/\1 \2/p' |
  awk -v b="${edges[1]}" '$2 < 100 { if (x && $1 + b > x + 20) exit; x = $1 + b } END { print x }')
[ -n "${glyphs[0]:-}" ] && [ -n "$last" ] || scenario_fail "no editor text on screen"
echo "editor text from x ${glyphs[0]} to $last" >&2
xdotool mousemove "$(((glyphs[0] + last) / 2))" "$text_y" click 1
scenario_wait '\] EDITOR caret 3$' 10
paints=$(scenario_paints)
xdotool type 'X'
scenario_wait_paint_after "$paints"
# The accept button's check mark is green, to the right of the cell's left edge.
green=$(import -window root -depth 8 -crop "600x$(px 0 "$row_h * 3")+${edges[1]}+$(rowy 3)" txt:- 2>/dev/null |
  sed -nE 's/.*srgba?\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
  awk '$2 > 150 && $1 < 120 && $3 < 120 { n++ } END { print n + 0 }')
[ "$green" -gt 5 ] || scenario_fail "no accept button drawn below C3 ($green green pixels)"
key_then Return '\] EDITOR close col=2 row=2 accept=1 saved=1$'
scenario_wait '\] SELECT cell col=2 row=3$' 10
# Save on an edited table asks for a path; the new file differs from the source in C3 only (line
# ends compared without CR).
# save_as FILE N [TITLE]: Save, the N-th save dialog (titled TITLE), FILE typed into it, until
# the save is logged.
save_as() {
  scenario_button 103
  scenario_wait_count '\] DIALOG save( shown rows)?$' "$2"
  scenario_file_dialog "${3:-Save As}" "$1"
  scenario_wait "\\] SAVE ok Z:.*$(basename "$1")\$" 30
}
save_as "$SCENARIO_DIR/edited.csv" 1
awk -F, 'NR == 3 { $3 = "mmmXmmm" } { print }' OFS=, "$csv" |
  diff - <(tr -d '\r' <"$SCENARIO_DIR/edited.csv") >&2 ||
  scenario_fail "the saved file differs from the source in more than C3"

# 2. Escape in the editor keeps the old value of D5.
dx=$(((edges[2] + ${edges[3]:-$((edges[2] * 2 - edges[1]))}) / 2))
xdotool mousemove "$dx" "$(rowy 4)" click --repeat 2 --delay 80 1
scenario_wait '\] EDITOR open col=3 row=4$' 10
# Shift+Return starts a second line; Up and Down keep the caret's x on the other line.
xdotool key ctrl+a type 'zzz'
xdotool key shift+Return type 'zz'
key_then Up '\] EDITOR caret 2$'
import -window root "$SCENARIO_DIR/editor_lines.png"
key_then Down '\] EDITOR caret 6$'
key_then Escape '\] EDITOR close col=3 row=4 accept=0 saved=0$'
copy_keys ctrl+c
[ "$(scenario_clip)" = "$(cell 3 4)" ] || scenario_fail "D5 holds '$(scenario_clip)' after Escape, not '$(cell 3 4)'"

# 3. A1, Down x3, Tab, Page Down, Ctrl+C: the clipboard holds the current cell.
xdotool mousemove "$(((edges[0] - 40)))" "$(rowy 0)" click 1
scenario_wait '\] SELECT cell col=0 row=0$' 10
key_then Down '\] SELECT cell col=0 row=1$'
key_then Down '\] SELECT cell col=0 row=2$'
key_then Down '\] SELECT cell col=0 row=3$'
key_then Tab '\] SELECT cell col=1 row=3$'
# Page Down scrolls a page and keeps the current cell.
xdotool key Next
scenario_wait '\] PAINT table #[0-9]+ hr=0x00000000 ms=[0-9.]+ rows [1-9][0-9]*-' 10
copy_keys ctrl+c
[ "$(scenario_clip)" = "$(cell 1 3)" ] || scenario_fail "B4 copied as '$(scenario_clip)', not '$(cell 1 3)'"

# 4. Ctrl+Home, a drag from A6 to B7 and Delete empty those four cells.
key_then ctrl+Home '\] SELECT cell col=0 row=0$'
scenario_wait '\] PAINT table #[0-9]+ hr=0x00000000 ms=[0-9.]+ rows 0-' 10
ax=$(((edges[0] - 40))) bx=$(((edges[0] + edges[1]) / 2))
# A second click on the current cell clears the selection: Ctrl+C then copies nothing, says so on
# the status line and leaves the clipboard as it was (a Ctrl+V would paste that older text).
# Away from the click on A1 above, so that a slow machine cannot join the two into a double click.
scenario_set_clip 'older text'
xdotool mousemove "$((ax + 12))" "$(rowy 0)" click 1
scenario_wait '\] SELECT none$' 10
copy_keys ctrl+c
scenario_wait '\] COPY nothing cut=0$' 1
scenario_wait '\] STATUS Nothing is selected: nothing was copied' 10
[ "$(scenario_clip)" = 'older text' ] ||
  scenario_fail "Ctrl+C with nothing selected left '$(scenario_clip)' on the clipboard"
xdotool mousemove "$ax" "$(rowy 5)" mousedown 1
xdotool mousemove "$bx" "$(rowy 5)"
xdotool mousemove "$bx" "$(rowy 6)"
scenario_wait '\] SELECT range from col=0 row=5$' 10
xdotool mouseup 1
key_then Delete '\] DELETE selection ok=1$'

# 5. The whole table: only C3 and A6:B7 differ from the file (Select All spans the grid's empty
# columns too: their separators are dropped).
# expect_table NAME: Ctrl+A, Ctrl+C copy the whole table, which must be the file with C3 edited
# and A6:B7 emptied.
expect_table() {
  copy_keys ctrl+a ctrl+c
  scenario_clip | tr '\t' ',' | sed -E 's/,+$//' >"$SCENARIO_DIR/$1.csv"
  echo >>"$SCENARIO_DIR/$1.csv"
  awk -F, 'NR == 3 { $3 = "mmmXmmm" } NR == 6 || NR == 7 { $1 = $2 = "" } { print }' OFS=, "$csv" |
    diff - "$SCENARIO_DIR/$1.csv" >&2 ||
    scenario_fail "the copied table ($1) differs from the file with C3 edited and A6:B7 emptied"
}
expect_table table

# 6. Dragging the edge between A and B to the right widens column A on the screen.
# The edge is read from the screen until it shows the drop (or 10 s pass): how many paints the
# moves and the release take depends on how the events are merged.
xdotool mousemove "${edges[0]}" "$strip_y" mousedown 1
xdotool mousemove "$((edges[0] + 30))" "$strip_y"
xdotool mousemove "$((edges[0] + 60))" "$strip_y"
xdotool mouseup 1
for ((i = 0; i < 100; i++)); do
  mapfile -t moved < <(scenario_dark_runs "$(px "$ox" "$head_w + 1")" "$strip_y" 1000 215)
  shift=$((${moved[0]:-0} - edges[0]))
  [ "$shift" -ge 50 ] && [ "$shift" -le 70 ] && break
  sleep 0.1
done
[ "$shift" -ge 50 ] && [ "$shift" -le 70 ] ||
  scenario_fail "column A's edge moved by $shift pixels, not about 60 (${edges[0]} -> ${moved[0]:-none})"

# 7. The filter row: ">=4190" in column D keeps rows 190-199 and the first row, which the first
# filter makes the header; Save As, whose title says so, writes only those rows.
scenario_button 304
scenario_wait_count '\] COMMAND 304$' 1
scenario_wait_paint_since '\] COMMAND 304$'
filter_y=$(px "$oy" "$input_bar + $head_h + 12")
# While the filter input has the caret its clipboard keys act on its text alone: Ctrl+V pastes
# into it, Ctrl+A, Ctrl+X cut its text, and no cell is pasted over or emptied.
edits() { grep -cE '\] (PASTE|DELETE) ' "$SCENARIO_LOG"; }
edits_before=$(edits)
scenario_set_clip 'zz'
xdotool mousemove "$((dx + shift))" "$filter_y" click 1
xdotool type 'abc'
xdotool key ctrl+v ctrl+a ctrl+x
for ((i = 0; i < 200; i++)); do
  [ "$(scenario_clip)" = abczz ] && break
  sleep 0.05
done
[ "$(scenario_clip)" = abczz ] ||
  scenario_fail "Ctrl+A, Ctrl+X in the filter input left '$(scenario_clip)' on the clipboard, not its text"
[ "$(edits)" = "$edits_before" ] || scenario_fail "the filter input's clipboard keys edited cells"
# Escape leaves the input; every cell is as it was.
xdotool key Escape
expect_table filter_keys
[ "$(edits)" = "$edits_before" ] || scenario_fail "the filter input's clipboard keys edited cells"
# A click on a cell ends the filter input as Escape does: ">=41" typed into D's input, a click on
# A1, then "90" and Return go to the grid (the current cell moves down), nothing is filtered, and
# Save As writes every row.
# The press into the input can come as the second of a double click (the same point as the one
# above), which logs no INPUT line: the click on A1 is waited for by its selection.
n=$(grep -c '\] SELECT cell col=0 row=0$' "$SCENARIO_LOG")
xdotool mousemove "$((dx + shift))" "$filter_y" click 1
xdotool type '>=41'
# A1 lies below the filter row (25 DIP).
xdotool mousemove "$((edges[0] - 40))" "$(px "$oy" "$input_bar + $head_h + 25 + $row_h * 0.5")" click 1
scenario_wait_count '\] SELECT cell col=0 row=0$' $((n + 1)) 10
n=$(grep -c '\] INPUT key ' "$SCENARIO_LOG")
xdotool type '90'
xdotool key Return
scenario_wait_count '\] INPUT key ' $((n + 3)) 10
scenario_wait_paint_since '\] INPUT key '
import -window root "$SCENARIO_DIR/filter_left.png"
# With the filter row shown, Save As writes the rows shown: all of them.
save_as "$SCENARIO_DIR/all_rows.csv" 2 "Save As - only the shown rows are written"
awk -F, 'NR == 3 { $3 = "mmmXmmm" } NR == 6 || NR == 7 { $1 = $2 = "" } { print }' OFS=, "$csv" |
  diff - <(tr -d '\r' <"$SCENARIO_DIR/all_rows.csv") >&2 ||
  scenario_fail "the file saved after the click on A1 holds $(wc -l <"$SCENARIO_DIR/all_rows.csv") rows, not every row as edited (the keys typed after the click went into the filter input)"
# A double click there puts the caret in the input as a click does.
xdotool mousemove "$((dx + shift))" "$filter_y" click --repeat 2 --delay 80 1
xdotool type '>=4190'
xdotool key Return
scenario_wait '\] PAINT table #[0-9]+ hr=0x00000000 ms=[0-9.]+ rows [0-9]+-[0-9]+ of 11$' 10
save_as "$SCENARIO_DIR/filtered.csv" 3 "Save As - only the shown rows are written"
scenario_wait '\] DIALOG save shown rows$'
awk 'NR == 1 || NR > 190' "$csv" | diff - <(tr -d '\r' <"$SCENARIO_DIR/filtered.csv") >&2 ||
  scenario_fail "the file saved under the filter holds other rows than row 1 and rows 191-200"
cp "$SCENARIO_DIR/filtered.csv" "$SCENARIO_DIR/filtered.saved"

# Hiding the filter row clears the filter, which counts as a change: closing asks about it, and
# No leaves the saved file as it was.
scenario_button 304
scenario_wait_count '\] COMMAND 304$' 2
xdotool key alt+F4
scenario_wait '\] BOX Unsaved Changes: ' 10
scenario_keys_to "Unsaved Changes" n
scenario_wait '\] BOX answered 7$' 10
scenario_finish
cmp -s "$SCENARIO_DIR/filtered.csv" "$SCENARIO_DIR/filtered.saved" || scenario_fail "No wrote the file"
paints=$(scenario_paints)

# 8. A cell of one line longer than a text layout takes (70,000 units; 5 MB) opens for editing on
# a double click and shows the text; End and typing edit its end, a click in the box places the
# caret near the end (the box shows a window of the line around the caret), and Return and Save
# As write the file with the line whole and only "abc" added.
# ys N: N letters y.
ys() { head -c "$1" /dev/zero | tr '\0' y; }
long_line() {
  local name=$1 n=$2 src x y attempt dark click_at opened painted caret
  src="$(dirname "$WINEPREFIX")/$name.csv"
  [ -s "$src" ] || { ys "$n" && printf '\r\n'; } >"$src"
  scenario_start "cell_editing_$name" "$exe"
  scenario_wait '\] READY main '
  scenario_open "$src"
  scenario_wait '\] LOAD done rows=1 cols=1$' 120
  scenario_wait '\] LOAD complete$' 120
  scenario_wait_paint_since '\] LOAD done rows=1 cols=1$'
  scenario_geometry
  x=$(px "$ox" "$head_w + 20") y=$(px "$oy" "$input_bar + $head_h + $row_h * 0.5")
  scenario_open_editor "$x" "$y" 0 0 30
  scenario_wait_paint_since '\] EDITOR open col=0 row=0$' 60
  # From the double click's first press to the end of the editor's first paint (a figure, not a
  # check: the machine's load decides it under Wine).
  click_at=$(grep '\] INPUT click at=' "$SCENARIO_LOG" | tail -1 | sed -E 's/.*at=([0-9.]+).*/\1/')
  opened=$(grep '\] EDITOR open col=0 row=0$' "$SCENARIO_LOG" | sed -E 's/^\[ *([0-9.]+)\].*/\1/')
  painted=$(sed -n '/\] EDITOR open col=0 row=0$/,$p' "$SCENARIO_LOG" | grep -m1 '\] PAINT table #' |
    sed -E 's/^\[ *([0-9.]+)\].*/\1/')
  echo "$name: from the double click's first press to the editor's opening" \
    "$(awk "BEGIN { print $opened - $click_at }") ms, to the end of its first paint" \
    "$(awk "BEGIN { print $painted - $click_at }") ms (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
  import -window root "$SCENARIO_DIR/long_line_open.png"
  # The editor opens below A1: text pixels on its first line.
  dark=$(import -window root -crop "$(px 0 200)x$(px 0 "$row_h - 8")+$x+$(px "$oy" "$input_bar + $head_h + $row_h + 6")" \
    -depth 8 txt:- 2>/dev/null | sed -nE 's/^[0-9]+,[0-9]+: \(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
    awk '$1 < 100 && $2 < 100 && $3 < 100 { n++ } END { print n + 0 }')
  [ "$dark" -gt 20 ] || scenario_fail "the editor on the long line shows no text ($dark dark pixels)"
  xdotool key End type abc
  # Up on the one line keeps the caret where it is and logs it.
  key_then Up "\\] EDITOR caret $((n + 3))\$"
  scenario_wait_paint_since "\\] EDITOR caret $((n + 3))\$"
  import -window root "$SCENARIO_DIR/long_line_end.png"
  # A click 100 DIP into the box lands in the window shown, near the line's end.
  xdotool mousemove "$(px "$x" 100)" "$(px "$oy" "$input_bar + $head_h + $row_h + 14")" click 1
  scenario_wait '\] EDITOR caret [0-9]+$' 10
  caret=$(grep '\] EDITOR caret ' "$SCENARIO_LOG" | tail -1 | sed -E 's/.* //')
  [ "$caret" -gt $((n - 2000)) ] && [ "$caret" -lt $((n + 3)) ] ||
    scenario_fail "a click in the box put the caret at $caret, not just before the end ($((n + 3)))"
  xdotool key ctrl+End Return
  scenario_wait '\] EDITOR close col=0 row=0 accept=1 saved=1$' 60
  save_as "$SCENARIO_DIR/saved.csv" 1
  { ys "$n" && printf 'abc\r\n'; } | cmp - "$SCENARIO_DIR/saved.csv" >&2 ||
    scenario_fail "the saved file is not the $n letters and abc"
  scenario_close
  scenario_finish
}
long_line long_line_70k 70000
long_line long_line_5mb 5000000

# 9. The box shows the caret wherever it goes: in A1, a cell of 130,000 lines (5 MB), Ctrl+End and
# typing happen inside the box, which scrolls down to them; in A2, one word of 3,000 units (as a
# hash or a URL's query is, with no place to break it), End shows the caret at the box's right,
# the line windowed as a long one. The caret drawn, as logged, lies within the box's text area.
# caret_in_box CARET PICTURE: waits for a paint of the editor with the caret at CARET and checks
# where it was drawn; the screen goes to PICTURE.
caret_in_box() {
  local line x top bottom left atop right abottom
  scenario_wait "\\] EDITOR drawn caret=$1 " 60
  line=$(grep "\\] EDITOR drawn caret=$1 " "$SCENARIO_LOG" | tail -1)
  read -r x top bottom left atop right abottom < <(echo "$line" |
    sed -E 's/.* x=([-0-9.]+) top=([-0-9.]+) bottom=([-0-9.]+) area=([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)$/\1 \2 \3 \4 \5 \6 \7/')
  awk -v x="$x" -v t="$top" -v b="$bottom" -v l="$left" -v at="$atop" -v r="$right" -v ab="$abottom" \
    'BEGIN { exit !(x >= l && x <= r && t >= at - 0.5 && b <= ab + 0.5) }' ||
    scenario_fail "the caret at $1 was drawn outside the editor's box: $line"
  scenario_wait_paint_since "\\] EDITOR drawn caret=$1 "
  import -window root "$SCENARIO_DIR/$2.png"
  echo "caret $1 drawn at x=$x $top-$bottom within $left-$right $atop-$abottom" >&2
}
tall="$(dirname "$WINEPREFIX")/tall_cells.csv"
[ -s "$tall" ] || awk 'BEGIN {
  printf "\""
  for (i = 1; i <= 130000; i++) printf "%sline %06d of a tall cell, some words", (i > 1 ? "\n" : ""), i
  printf "\"\r\n"
  b = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
  for (i = 0; i < 3000; i++) printf "%s", substr(b, i * 7 % 62 + 1, 1)
  printf "\r\n"
}' >"$tall"
tall_units=$((130000 * 39 - 1))
scenario_start cell_editing_tall "$exe"
scenario_wait '\] READY main '
scenario_open "$tall"
scenario_wait '\] LOAD done rows=2 cols=1$' 120
scenario_wait '\] LOAD complete$' 120
scenario_wait_paint_since '\] LOAD done rows=2 cols=1$'
scenario_geometry
x=$(px "$ox" "$head_w + 20")
scenario_open_editor "$x" "$(px "$oy" "$input_bar + $head_h + $row_h * 0.5")" 0 0 30
xdotool key ctrl+End
caret_in_box "$tall_units" tall_cell_end
xdotool type abc
caret_in_box "$((tall_units + 3))" tall_cell_typed
key_then Escape '\] EDITOR close col=0 row=0 accept=0 saved=0$'
scenario_open_editor "$x" "$(px "$oy" "$input_bar + $head_h + $row_h * 1.5")" 0 1 30
xdotool key Home End
caret_in_box 3000 unbroken_line_end
key_then Escape '\] EDITOR close col=0 row=1 accept=0 saved=0$'
scenario_close
scenario_finish
echo "cell editing scenario passed ($paints paints and the long lines)"
