#!/usr/bin/env bash
# The search panel, in one program run: Ctrl+F opens it on the current cell's column, a query and
# Return find every hit (an orange flash drawn at the first, the hit count drawn in green); a
# double click on the query selects its word; F3 steps to the next hit, Escape closes the panel
# and Ctrl+C copies the hit's text; the typo mode finds a misspelt value (the load built the
# column's fuzzy index); Save with the hits shown writes nothing, the file keeps its bytes; a
# click on a cell gives the grid the keys and a header click shows its column in the panel;
# "Add to Collection" and "Show Collection" keep the hit rows, which Save As writes alone, each
# line as a save of the whole table writes it, also after a row inserted above them, one of them
# deleted and that undone. The orange flashes end on time (a screenshot after the last one ended
# shows none), and F3 follows the hits through the insert, the delete and the undo. A column
# inserted and typed into is found by the typo mode at once. A column chosen by a header click
# after a search is the one Return and the Search button search next.
# Usage (under scripts/wine-harness): search.sh Tablarium.exe post_command.exe
set -u
source "$(dirname "$0")/../../../scripts/lib/scenario.sh"
exe=$1
post=$2
csv="$(dirname "$WINEPREFIX")/search.csv"
# Text columns (the load gives them fuzzy indexes); "Berlin" in rows 3, 10, 17 and 24 of column B,
# "Hamburg" once, in row 7.
[ -s "$csv" ] || awk 'BEGIN {
  split("Paris Rome Madrid Vienna Prague Oslo Lisbon Dublin Warsaw Athens", other, " ")
  for (r = 0; r < 30; r++) {
    city = (r % 7 == 3) ? "Berlin" : (r == 7) ? "Hamburg" : other[r % 10 + 1]
    printf "name%c%c,%s,note%c\n", 97 + r % 26, 97 + int(r / 26), city, 97 + r % 5
  }
}' >"$csv"

scenario_start search "$exe"
scenario_wait '\] READY main '
scenario_open "$csv"
scenario_wait '\] LOAD done rows=30 cols=3$'
scenario_wait '\] LOAD complete$'
# The load's repaint follows "LOAD done"; the indexing may end before or after it.
scenario_wait_paint_since '\] LOAD done rows=30 cols=3$'
scenario_geometry
rowy() { px "$oy" "$input_bar + $head_h + $row_h * ($1 + 0.5)"; }
click_panel() {
  # shellcheck disable=SC2046
  xdotool mousemove $(scenario_search_point "$1") click 1
}
# count_pixels X Y W H AWK-CONDITION: pixels of the screen rectangle whose r, g, b match.
count_pixels() {
  import -window root -depth 8 -crop "${3}x${4}+$1+$2" txt:- 2>/dev/null |
    sed -nE 's/.*srgba?\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
    awk "{ r = \$1; g = \$2; b = \$3 } $5 { n++ } END { print n + 0 }"
}
orange='r > 220 && g > 90 && g < 170 && b < 70'
row_band() { # ROW: "X Y W H" of a row's band across the cells, inside the row
  echo "$(px "$ox" "$head_w + 2") $(($(rowy "$1") - 8)) $(px 0 "$client_w - $head_w - $bar - 4") 16"
}
count_lines() { grep -cE "$1" "$SCENARIO_LOG"; }

# 1. Column B as the current cell, Ctrl+F, a query and Return.
xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(rowy 0)" click 1
scenario_wait '\] SELECT cell col=0 row=0$' 10
xdotool key Right
scenario_wait '\] SELECT cell col=1 row=0$' 10
xdotool key ctrl+f
scenario_wait '\] SEARCH open col=1$' 10
scenario_wait '\] SEARCH layout ' 1
xdotool type --delay 20 'berlin'
xdotool key Return
scenario_wait '\] SEARCH started$' 10
scenario_wait '\] SEARCH done hits=4 index=0 col=1 row=3$' 30
scenario_wait_paint_since '\] SEARCH done hits=4 index=0 col=1 row=3$'
import -window root "$SCENARIO_DIR/search_done.png"
# shellcheck disable=SC2046
flash=$(count_pixels $(row_band 3) "$orange")
# shellcheck disable=SC2046
quiet=$(count_pixels $(row_band 5) "$orange")
[ "$flash" -gt 20 ] && [ "$quiet" -eq 0 ] ||
  scenario_fail "no orange flash at the first hit ($flash pixels in row 4, $quiet in row 6)"
read -r cx cy cw ch < <(sed -nE 's/.*\] SEARCH layout .* count ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+)$/\1 \2 \3 \4/p' "$SCENARIO_LOG" | tail -1)
green=$(count_pixels "$(px "$ox" "$cx")" "$(px "$oy" "$cy")" "$(px 0 "$cw")" "$(px 0 "$ch")" \
  'g > r + 40 && g > b + 40')
[ "$green" -gt 5 ] || scenario_fail "no hit count drawn in green ($green pixels)"

# Save with the hits shown and no edit: nothing is written, the file keeps its bytes.
cp "$csv" "$SCENARIO_DIR/before.csv"
scenario_button 103
scenario_wait '\] SAVE refused: No changes to save$' 10
cmp "$SCENARIO_DIR/before.csv" "$csv" || scenario_fail "Save after a search changed the file"
grep -qE '\] (DIALOG save|SAVE started)' "$SCENARIO_LOG" &&
  scenario_fail "Save after a search went on to a dialog or a write"

# A click on a cell gives the grid the keys: Ctrl+C copies A6, not the query. A click on column
# A's header shows A in the panel's Column box at once (the box is drawn again with the header).
paints=$(scenario_paints)
xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(rowy 5)" click 1
scenario_wait '\] SELECT cell col=0 row=5$' 10
scenario_wait_paint_after "$paints"
copies=$(count_lines '\] COPY ')
xdotool key ctrl+c
scenario_wait_count '\] COPY chars=6 ok=1$' $((copies + 1)) 10
[ "$(scenario_clip)" = "namefa" ] || scenario_fail "Ctrl+C after a click on A6 copied '$(scenario_clip)'"
# The copy repaints the grid; that paint must not pass for the header click's below.
scenario_wait_paint_since '\] COPY chars=6 ok=1$'
read -r bx by < <(scenario_search_point column)
column_box() { import -window root -depth 8 -crop "40x24+$((bx - 20))+$((by - 12))" "$SCENARIO_DIR/$1.png"; }
column_box column_b
# The search's flash can end and repaint the grid just then: wait for a paint after the click.
clicks=$(count_lines '\] INPUT click ')
xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(px "$oy" "$input_bar + $head_h / 2")" click 1
scenario_wait_count '\] INPUT click ' $((clicks + 1)) 10
scenario_wait_paint_since '\] INPUT click '
column_box column_a
differ=$(compare -metric AE "$SCENARIO_DIR/column_b.png" "$SCENARIO_DIR/column_a.png" null: 2>&1)
[ "${differ%% *}" -gt 0 ] 2>/dev/null || scenario_fail "the Column box was not drawn again after a header click ($differ)"
# A click on A6 again ends the column's selection (the next Ctrl+F opens on the current cell).
selects=$(count_lines '\] SELECT cell col=0 row=5$')
xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(rowy 5)" click 1
scenario_wait_count '\] SELECT cell col=0 row=5$' $((selects + 1)) 10

# A double click on the query selects its word (the second press arrives as a double click).
# shellcheck disable=SC2046
xdotool mousemove $(scenario_search_point field) click --repeat 2 --delay 80 1
scenario_wait '\] SEARCH field caret=6 sel=0-6 mode=0 typos=1$' 10

# The flashes fade and end: once the last one has ended (10 s after the search) the next frame
# shows no orange at any hit.
scenario_wait '\] FLASH ended$' 40
scenario_wait_paint_since '\] FLASH ended$'
import -window root "$SCENARIO_DIR/flash_ended.png"
for r in 3 10 17; do
  # shellcheck disable=SC2046
  left=$(count_pixels $(row_band "$r") "$orange")
  [ "$left" -eq 0 ] || scenario_fail "row $((r + 1)) keeps $left orange pixels after its flash ended"
done

# 2. F3 selects the next hit, Escape closes the panel, Ctrl+C copies the hit's text.
xdotool key F3
scenario_wait '\] SEARCH f3 hits=4 index=1 col=1 row=10$' 10
xdotool key Escape
scenario_wait '\] SEARCH closed$' 10
copies=$(count_lines '\] COPY ')
xdotool key ctrl+c
scenario_wait_count '\] COPY chars=6 ok=1$' $((copies + 1)) 10
[ "$(scenario_clip)" = "Berlin" ] ||
  scenario_fail "the copied hit is '$(scenario_clip)', not 'Berlin'"

# 3. The typo mode finds "Hamburg" for "Hamburk" (one typo).
xdotool key ctrl+f
scenario_wait_count '\] SEARCH open col=1$' 2 10
click_panel typos
scenario_wait '\] SEARCH field .* mode=1 typos=1$' 10
xdotool type --delay 20 'Hamburk'
xdotool key Return
scenario_wait_count '\] SEARCH started$' 2 10
scenario_wait '\] SEARCH done hits=1 index=0 col=1 row=7$' 30

# 4. Exact again: every "Berlin" row into the collection, only those shown, saved alone.
click_panel exact
scenario_wait '\] SEARCH field .* mode=0 typos=1$' 10
xdotool key ctrl+a
xdotool type --delay 20 'berlin'
xdotool key Return
scenario_wait_count '\] SEARCH done hits=4 index=0 col=1 row=3$' 2 30
click_panel add
scenario_wait '\] COLLECTION size=4 filter=0 ' 10
click_panel show
scenario_wait '\] COLLECTION size=4 filter=1 rows=4$' 10
scenario_wait_paint_since '\] COLLECTION size=4 filter=1 rows=4$'
import -window root "$SCENARIO_DIR/collection_shown.png"
# Save As (the File menu's command) writes only the collection's rows, and the dialog's title
# says so; each line as the Windows build writes it, CR LF at its end.
tablarium_wine "$post" 104 </dev/null >/dev/null 2>&1 || scenario_fail "could not post Save As"
scenario_wait '\] DIALOG save shown rows$' 10
scenario_file_dialog "Save As - only the shown rows are written" "$SCENARIO_DIR/berlin.csv"
scenario_wait '\] SAVE ok Z:.*berlin.csv$' 20
awk -F, '$2 == "Berlin" { printf "%s\r\n", $0 }' "$csv" | cmp - "$SCENARIO_DIR/berlin.csv" >&2 ||
  scenario_fail "the saved file holds other rows or bytes than the four hits' lines"

# 5. The collection keeps its rows, not their places: with it hidden, a row inserted above the
# hits and the first hit's row deleted, it shows the three hits left and Save As writes those;
# Undo brings the deleted row back into it.
save_shown() { # FILE: Save As of the shown rows
  local n
  n=$(count_lines '\] DIALOG save shown rows$')
  scenario_button 103
  scenario_wait_count '\] DIALOG save shown rows$' $((n + 1)) 10
  scenario_file_dialog "Save As - only the shown rows are written" "$1"
  scenario_wait "\\] SAVE ok Z:.*$(basename "$1")\$" 20
  scenario_window_gone "Save As - only the shown rows are written"
}
click_panel show
scenario_wait_count '\] COLLECTION size=4 filter=0 ' 2 10
scenario_wait_paint_since '\] COLLECTION size=4 filter=0 '
menu_open "$(px "$ox" "$head_w / 2")" "$(rowy 1)" 1
menu_choose 0 6
scenario_wait '\] EDIT insert_row_before row=1 col=-1 ok=1$' 10
scenario_wait_paint_since '\] EDIT insert_row_before '
# F3 selects the hits where they are now, one row down: 11, 18, 25, then 4 again.
f3() { # N HITS INDEX ROW: the Nth F3 line selects hit INDEX of HITS in column B at ROW
  xdotool key F3
  scenario_wait_count "\\] SEARCH f3 hits=$2 index=$3 col=1 row=$4\$" "$1" 10
}
for step in "1 11" "2 18" "3 25" "0 4"; do
  read -r index row <<<"$step"
  f3 1 4 "$index" "$row"
done
menu_open "$(px "$ox" "$head_w / 2")" "$(rowy 4)" 1
menu_choose 2 8
scenario_wait '\] EDIT delete_row row=4 col=-1 ok=1$' 10
# The deleted hit left the list; the next F3 goes to the hit that followed it.
f3 1 3 0 10
click_panel show
scenario_wait '\] COLLECTION size=3 filter=1 rows=3$' 10
save_shown "$SCENARIO_DIR/berlin_moved.csv"
awk -F, '$2 == "Berlin" { printf "%s\r\n", $0 }' "$csv" | tail -n +2 | cmp - "$SCENARIO_DIR/berlin_moved.csv" >&2 ||
  scenario_fail "after the insert and the delete the saved file holds other rows than the hits left"
scenario_button 106
scenario_wait '\] COMMAND 106$' 10
save_shown "$SCENARIO_DIR/berlin_undone.csv"
diff "$SCENARIO_DIR/berlin.csv" "$SCENARIO_DIR/berlin_undone.csv" >&2 ||
  scenario_fail "after Undo the saved file holds other rows than the four hits"
# Undo put the hit back: F3 goes on from it to the hit at row 11.
f3 2 4 1 11

# 6. A column inserted before A and typed into is searched in the typo mode at once, with no
# index built for it: both texts one typo from the query are found. The collection is hidden
# first, so that every row shows.
hidden=$(count_lines '\] COLLECTION size=4 filter=0 ')
click_panel show
scenario_wait_count '\] COLLECTION size=4 filter=0 ' $((hidden + 1)) 10
scenario_wait_paint_since '\] COLLECTION size=4 filter=0 '
menu_open "$(px "$ox" "$head_w + 10")" "$(px "$oy" "$input_bar + $head_h / 2")" 2
menu_choose 0 9
scenario_wait '\] EDIT insert_column_before row=-1 col=0 ok=1$' 10
scenario_wait_paint_since '\] EDIT insert_column_before '
type_into() { # ROW TEXT: the text typed into column A's cell of the row, Return
  scenario_open_editor "$(px "$ox" "$head_w + 10")" "$(rowy "$1")" 0 "$1"
  xdotool type --delay 20 "$2"
  xdotool key Return
  scenario_wait "\\] EDITOR close col=0 row=$1 accept=1 saved=1\$" 10
}
type_into 1 Hamburg
type_into 2 Hamburgo
# A click on column A's header shows it in the panel.
xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(px "$oy" "$input_bar + $head_h / 2")" click 1
typo_lines=$(count_lines '\] SEARCH field .* mode=1 typos=1$')
click_panel typos
scenario_wait_count '\] SEARCH field .* mode=1 typos=1$' $((typo_lines + 1)) 10
xdotool key ctrl+a
xdotool type --delay 20 'Hamburgh'
xdotool key Return
scenario_wait '\] SEARCH done hits=2 index=0 col=0 row=1$' 30

# 7. Another column chosen is searched: in a second table, column A searched for "Hamburg" (row
# 2), then a click on column C's header: Return in the query searches C and finds its "Hamburg"
# (row 3), not A's hit again; a click on A's header and the Search button search A again.
printf 'ha,hb,hc\r\nHamburg,x,y\r\nz,w,Hamburg\r\nq,r,s\r\n' >"$SCENARIO_DIR/hamburg.csv"
loads=$(count_lines '\] LOAD complete$')
scenario_open "$SCENARIO_DIR/hamburg.csv"
scenario_wait '\] LOAD done rows=4 cols=3$'
scenario_wait_count '\] LOAD complete$' $((loads + 1))
scenario_wait_paint_since '\] LOAD done rows=4 cols=3$'
selects=$(count_lines '\] SELECT cell col=0 row=0$')
xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(rowy 0)" click 1
scenario_wait_count '\] SELECT cell col=0 row=0$' $((selects + 1)) 10
opened=$(count_lines '\] SEARCH open col=0$')
xdotool key ctrl+f
scenario_wait_count '\] SEARCH open col=0$' $((opened + 1)) 10
xdotool type --delay 20 'Hamburg'
xdotool key Return
scenario_wait '\] SEARCH done hits=1 index=0 col=0 row=1$' 30
header_y=$(px "$oy" "$input_bar + $head_h / 2")
mapfile -t edges < <(scenario_dark_runs "$(px "$ox" "$head_w + 1")" "$(px "$oy" "$input_bar + $head_h - 2")" 1000 215)
[ "${#edges[@]}" -ge 3 ] || scenario_fail "no column edges in the header (${edges[*]:-none})"
paints=$(scenario_paints)
xdotool mousemove "$(((edges[1] + edges[2]) / 2))" "$header_y" click 1
scenario_wait_paint_after "$paints"
# The header click gave the grid the keys; a click in the query gives them back to the panel.
fields=$(count_lines '\] SEARCH field ')
click_panel field
scenario_wait_count '\] SEARCH field ' $((fields + 1)) 10
xdotool key Return
scenario_wait '\] SEARCH done hits=1 index=0 col=2 row=2$' 30
paints=$(scenario_paints)
xdotool mousemove "$(px "$ox" "$head_w + 10")" "$header_y" click 1
scenario_wait_paint_after "$paints"
steps=$(count_lines '\] SEARCH step hits=1 index=0 col=0 row=1$')
click_panel search
scenario_wait_count '\] SEARCH step hits=1 index=0 col=0 row=1$' $((steps + 1)) 10

# Only the shown rows were written: the table keeps its changes, and closing asks about them.
scenario_close
scenario_wait '\] BOX Unsaved Changes: ' 10
scenario_keys_to "Unsaved Changes" n
scenario_finish
echo "search scenario passed ($(scenario_paints) paints)"
