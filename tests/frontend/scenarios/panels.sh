#!/usr/bin/env bash
# The panels in one program run. The formula panel (toolbar): "=A1+B1" typed into C1's formula
# and Calculate clicked; Save goes to Save As and the file holds the engine's result. The
# replace box, reached only through its posted command: "Paris" -> "Lyon", Enter shows "Replace
# Complete", and the next Save writes the replaced file. The fuzzy-index command for column B:
# its question, a progress slot "HMT Col B" in the status bar that is freed when the build ends,
# and the index there afterwards. "Insert Row After" under a filter: the new row goes directly
# under the clicked row in the file, not under the next row the filter shows; a formula typed for
# a cell the filter then hides is written nowhere, and the status line says so. Screenshots of
# each panel go beside the log.
# Usage (under scripts/wine-harness): panels.sh Tablarium.exe post_command.exe
set -u
source "$(dirname "$0")/../../../scripts/lib/scenario.sh"
exe=$1 post=$2

scenario_start panels "$exe"
data="$SCENARIO_DIR/data"
mkdir -p "$data"
# Column B holds text below its first row; A1 and B1 are the formula's numbers.
printf '%s\n' 1,2,x 3,Paris,c 4,Berlin,d 5,Paris,e 6,Rome,f 7,Lima,g 8,Oslo,h |
  sed 's/$/\r/' >"$data/panels.csv"

post_command() { tablarium_wine "$post" "$1" </dev/null >/dev/null 2>&1 || scenario_fail "could not post command $1"; }
# read_point WORD LINE_REGEX: the "WORD X Y" pair of the last log line matching LINE_REGEX.
read_point() { sed -nE "/$2/s/.* $1 (-?[0-9]+) (-?[0-9]+)( .*|$)/\1 \2/p" "$SCENARIO_LOG" | tail -1; }
shot() { import -window root "$SCENARIO_DIR/$1.png"; }
# ink_span X0 X1 Y0 Y1: the leftmost and rightmost screen x with a dark pixel in that box.
ink_span() {
  import -window root -depth 8 -crop "$(($2 - $1))x$(($4 - $3))+$1+$3" txt:- 2>/dev/null |
    sed -nE 's/^([0-9]+),[0-9]+: \(([0-9]+),([0-9]+),([0-9]+).*/\1 \2/p' |
    awk -v base="$1" '$2 < 100 { x = $1 + base; if (!n++ || x < l) l = x; if (x > r) r = x }
      END { print l + 0, r + 0 }'
}
# save_as FILE: Save with unsaved changes asks for a path; FILE is written.
save_as() {
  local n
  n=$(grep -c '\] DIALOG save$' "$SCENARIO_LOG")
  scenario_button 103
  scenario_wait_count '\] DIALOG save$' $((n + 1))
  scenario_file_dialog "Save As" "$1"
  scenario_wait "\\] SAVE ok Z:.*$(basename "$1")\$"
}
expect_file() { # FILE LINES...: FILE holds the lines (CR LF ends)
  local file=$1
  shift
  printf '%s\r\n' "$@" | cmp - "$file" >&2 || scenario_fail "$(basename "$file") is not as expected: $(tr '\r\n' ' |' <"$file")"
}

scenario_wait '\] READY main '
scenario_open "$data/panels.csv"
scenario_wait '\] LOAD done rows=7 cols=3$'
scenario_wait '\] LOAD complete$'
# Loading indexed both text columns; the menu lists them.
scenario_wait '\] HMT menu Column B \[✓ Indexed\] \| Column C \[✓ Indexed\]$'
# The load's repaint follows "LOAD done"; the indexing may end before or after it.
scenario_wait_paint_since '\] LOAD done rows=7 cols=3$'
scenario_geometry
# Column B's cell in the second row: between the first two column edges of the header.
mapfile -t edges < <(scenario_dark_runs "$(px "$ox" "$head_w + 1")" "$(px "$oy" "$input_bar + $head_h - 2")" 600 215)
[ "${#edges[@]}" -ge 2 ] || scenario_fail "no column edges in the header (${edges[*]:-none})"
b2_ink() { ink_span $((edges[0] + 2)) $((edges[1] - 2)) "$(px "$oy" "$input_bar + $head_h + $row_h + 3")" "$(px "$oy" "$input_bar + $head_h + $row_h * 2 - 3")"; }
read -r _ paris_right < <(b2_ink)

# 1. The formula panel on C1: "=A1+B1", Calculate, Save (As).
xdotool mousemove "$(px "$ox" "$head_w + 300")" "$(px "$oy" "$input_bar + $head_h + $row_h * 12")"
for attempt in 1 2 3 4 5; do
  xdotool key ctrl+Home
  scenario_wait_for '\] SELECT cell col=0 row=0$' 2 && break
done
xdotool key Right Right
scenario_wait '\] SELECT cell col=2 row=0$' 10
scenario_button 404
scenario_wait '\] FORMULA open col=2 row=0 text="" ' 10
scenario_wait_paint_since '\] FORMULA open '
shot formula_empty
xdotool type --delay 20 '=A1+B1'
scenario_wait '\] FORMULA text="=A1\+B1" caret=6$' 10
scenario_wait_paint_since '\] FORMULA text="=A1\+B1"'
shot formula_typed
# A click halfway along the drawn text puts the caret after "=A1" (measured from prefix widths:
# DirectWrite cannot hit-test under Wine).
read -r fx fy < <(read_point field '\] FORMULA open ')
read -r left right < <(ink_span "$((fx - 4))" "$((fx + 300))" "$((fy - 5))" "$((fy + 5))")
[ "$right" -gt "$((left + 20))" ] || scenario_fail "no formula text in the field ($left-$right)"
xdotool mousemove $(((left + right) / 2)) "$fy" click 1
scenario_wait '\] FORMULA caret 3$' 10
read -r cx cy < <(read_point calculate '\] FORMULA open ')
xdotool mousemove "$cx" "$cy" click 1
scenario_wait '\] FORMULA calculate col=2 row=0 ok=1$' 10
save_as "$data/formula.csv"
expect_file "$data/formula.csv" 1,2,3 3,Paris,c 4,Berlin,d 5,Paris,e 6,Rome,f 7,Lima,g 8,Oslo,h
# Closed and opened again on C1, the panel shows the cell's formula.
scenario_button 404
scenario_wait '\] FORMULA close$' 10
scenario_button 404
scenario_wait '\] FORMULA open col=2 row=0 text="=A1\+B1" ' 10
# While the panel is open C1 is tinted as a formula cell, and the field follows the selected
# cell: empty on A1, C1's formula again on C1 (Calculate then writes to the cell shown).
xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(px "$oy" "$input_bar + $head_h + $row_h / 2")" click 1
scenario_wait '\] FORMULA shows ""$' 10
scenario_wait_paint_since '\] FORMULA shows ""$'
shot formula_tint
tint=$(scenario_pixel "$((edges[1] + 4))" "$(px "$oy" "$input_bar + $head_h + 3")")
case "$tint" in 255,2[3-4][0-9],2[0-2][0-9]) ;; *) scenario_fail "C1 is not tinted as a formula cell ($tint)" ;; esac
xdotool mousemove "$((edges[1] + 20))" "$(px "$oy" "$input_bar + $head_h + $row_h / 2")" click 1
scenario_wait '\] SELECT cell col=2 row=0$' 10
scenario_wait '\] FORMULA shows "=A1\+B1"$' 10

# 2. The replace box through its posted command: Enter replaces, the grid shows the new texts.
post_command 402
scenario_wait_count '\] FORMULA close$' 2 10
scenario_wait '\] REPLACE open column=2 ' 10
xdotool type --delay 20 'Paris'
xdotool key Tab
xdotool type --delay 20 'Lyon'
scenario_wait '\] REPLACE text find="Paris" replace="Lyon"$' 10
scenario_wait_paint_since '\] REPLACE text find="Paris" replace="Lyon"$'
shot replace_typed
xdotool key Return
scenario_wait '\] REPLACE find="Paris" with="Lyon" ran=1 count=2$' 10
scenario_wait '\] BOX Replace Complete: Replaced 2 occurrence\(s\)$' 10
scenario_keys_to "Replace Complete" Return
scenario_wait '\] BOX answered 1$' 10
# Wine hands the keyboard back a moment after the box has gone, and now and then only once a
# click in the window makes it the foreground again (a click in the find field leaves the box).
read -r rfx rfy < <(read_point find '\] REPLACE open ')
for attempt in 1 2 3 4 5; do
  xdotool key Escape
  scenario_wait_for '\] REPLACE close$' 2 && break
  xdotool mousemove "$rfx" "$rfy" click 1
done
scenario_wait '\] REPLACE close$' 10
scenario_wait_paint_since '\] REPLACE close$'
shot replace_done
read -r _ lyon_right < <(b2_ink)
echo "B2's text ends at x $paris_right before the replacement, $lyon_right after" >&2
[ "$lyon_right" -gt "${edges[0]}" ] && [ "$lyon_right" -lt "$((paris_right - 3))" ] ||
  scenario_fail "B2 is not drawn shorter after Paris -> Lyon ($paris_right -> $lyon_right)"
# The replacement is unsaved work: Save asks for a path again.
save_as "$data/replaced.csv"
expect_file "$data/replaced.csv" 1,2,3 3,Lyon,c 4,Berlin,d 5,Lyon,e 6,Rome,f 7,Lima,g 8,Oslo,h

# 3. The fuzzy-index command for column B: remove the index the load built, then build it
# again in the background, followed to its end.
post_command 601
scenario_wait '\] BOX Remove HMT Index: Column B already has an HMT index\.\|\|Remove it\?$' 10
scenario_keys_to "Remove HMT Index" y
scenario_wait '\] BOX Success: HMT index removed\.$' 10
scenario_keys_to "Success" Return
scenario_wait '\] HMT menu Column B \| Column C \[✓ Indexed\]$' 10
post_command 601
scenario_wait '\] BOX Build HMT Index: Build HMT index for column B\?\|\|This will enable advanced fuzzy search but may take 5-10 seconds\|and use approximately 80 MB of memory\.$' 10
scenario_window "Build HMT Index" >/dev/null
shot hmt_prompt
scenario_keys_to "Build HMT Index" y
scenario_wait '\] HMT build started col=1$' 10
scenario_wait '\] STATUS .*\| slot HMT Col B [0-9]+/10' 10
scenario_wait '\] HMT build done count=1$' 60
scenario_wait '\] HMT menu Column B \[✓ Indexed\] \| Column C \[✓ Indexed\]$' 10
grep '\] STATUS ' "$SCENARIO_LOG" | tail -1 | grep -q '| slot ' &&
  scenario_fail "the build's progress slot was not freed"
post_command 601
scenario_wait_count '\] BOX Remove HMT Index: ' 2 10
scenario_keys_to "Remove HMT Index" n
scenario_wait '\] BOX answered 7$' 10

# 4. Column B filtered to "Lyon" shows rows 2 and 4 of the file (and the first row, the header);
# "Insert Row After" on the first of them, the filter row hidden (which clears the filter), and
# Save As writes the empty row as line 3, directly under the clicked row.
# Before that, the formula panel holds C3, which the filter hides: the field follows the selection
# the filter cleared, and Calculate then writes nowhere (C3 stays "d" in the file below), says so
# on the status line and keeps the text typed.
scenario_button 304
scenario_wait_count '\] COMMAND 304$' 1
scenario_wait_paint_since '\] COMMAND 304$'
filter_rowy() { px "$oy" "$input_bar + $head_h + 25 + $row_h * ($1 + 0.5)"; }
xdotool mousemove "$((edges[1] + 20))" "$(filter_rowy 2)" click 1
scenario_wait '\] SELECT cell col=2 row=2$' 10
scenario_button 404
scenario_wait '\] FORMULA open col=2 row=2 text="" ' 10
xdotool type --delay 20 '=A1*5'
scenario_wait '\] FORMULA text="=A1\*5" caret=5$' 10
xdotool mousemove "$((edges[0] + 20))" "$(px "$oy" "$input_bar + $head_h + 12")" click 1
xdotool type --delay 20 'Lyon'
xdotool key Return
scenario_wait '\] PAINT table #[0-9]+ hr=0x00000000 ms=[0-9.]+ rows [0-9]+-[0-9]+ of 3$' 10
scenario_wait_count '\] FORMULA shows ""$' 2 10
shot filtered
# The filter input had the keys; a click in the field gives them back to it.
read -r fx fy < <(read_point field '\] FORMULA open ')
xdotool mousemove "$fx" "$fy" click 1
scenario_wait_count '\] FORMULA caret 0$' 1 10
xdotool type --delay 20 '=A1*5'
scenario_wait_count '\] FORMULA text="=A1\*5" caret=5$' 2 10
read -r cx cy < <(read_point calculate '\] FORMULA open ')
xdotool mousemove "$cx" "$cy" click 1
scenario_wait '\] FORMULA calculate col=-1 row=-1 ok=0$' 10
scenario_wait '\] STATUS The formula was not written: select one shown cell for it\.' 10
xdotool key End type ' '
scenario_wait '\] FORMULA text="=A1\*5 " caret=6$' 10
scenario_button 404
scenario_wait_count '\] FORMULA close$' 3 10
menu_open "$(px "$ox" "$head_w / 2")" "$(filter_rowy 1)" 1
menu_choose 1 7
scenario_wait '\] EDIT insert_row_after row=1 col=-1 ok=1$' 10
# The frame after the shown rows were read again (the first one still draws the cached texts).
for ((i = 0; i < 200; i++)); do
  awk '/\] EDIT insert_row_after / { e = 1 } e && /\] VIEW cached rows .* of 4$/ { v = 1 }
    v && /\] PAINT table/ { ok = 1 } END { exit !ok }' "$SCENARIO_LOG" && break
  sleep 0.05
done
shot filtered_inserted
scenario_button 304
scenario_wait_count '\] COMMAND 304$' 2
# The frame after the rows were read again shows the whole table.
for ((i = 0; i < 200; i++)); do
  awk '/\] COMMAND 304$/ { n++ } n == 2 && /\] VIEW cached rows .* of 101$/ { v = 1 }
    v && /\] PAINT table/ { ok = 1 } END { exit !ok }' "$SCENARIO_LOG" && break
  sleep 0.05
done
shot unfiltered
save_as "$data/inserted.csv"
expect_file "$data/inserted.csv" 1,2,3 3,Lyon,c ,, 4,Berlin,d 5,Lyon,e 6,Rome,f 7,Lima,g 8,Oslo,h

# Nothing is left unsaved: the program closes without asking.
xdotool key alt+F4
scenario_finish
grep -q '\] BOX Unsaved Changes' "$SCENARIO_LOG" && scenario_fail "closing asked about unsaved changes"
echo "panels scenario passed ($(scenario_paints) paints)"
