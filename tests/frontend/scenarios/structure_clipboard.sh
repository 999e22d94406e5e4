#!/usr/bin/env bash
# Structure edits and the clipboard through the grid's drawn popup menus, in one program run:
# "Insert Row After" from a row header's menu and "Delete Column" from a column header's menu,
# each saved through Save As and compared with the expected file; the toolbar's Undo and Redo
# give the files before and after the column's deletion again, and a press on the toolbar closes
# a shown column header menu; "Copy" and "Copy As Markdown"
# from a cell's menu put the expected texts on the clipboard; a 2 x 2 block put on the clipboard
# with xclip and pasted with Ctrl+V is saved as expected; pasting it over a 3 x 3 selection shows
# "Paste Error" and changes nothing; cells holding line breaks, TABs and quotes go through the
# clipboard quoted and paste back whole, and two Undos take both pastes back; a sum over column B
# keeps its value when column B's header is dragged past column C, and the toolbar's Undo gives
# the table before the drag; Ctrl+A, C, X and V act on the formula field's text; cells of 1,000
# and 70,000 characters are pasted, copied and saved whole; after a column's header is dragged,
# "Insert Column Before" and "Delete Column" act on the columns as the table shows them; a long
# text in a column typed as numbers is copied and saved as it is; a filter typed after a drag
# stays on its column through the drag's undo, and cleared there shows every row again; a filter
# text typed but not entered filters nothing after an Insert Column Before and its Undo.
# Usage (under scripts/wine-harness): structure_clipboard.sh Tablarium.exe
set -u
source "$(dirname "$0")/../../../scripts/lib/scenario.sh"
exe=$1

scenario_start structure_clipboard "$exe"
data="$SCENARIO_DIR/data"
mkdir -p "$data"
# The engine writes CR LF line ends on Windows: the files here are Windows files.
crlf() { sed 's/$/\r/'; }
printf 'h1,h2,h3,h4\na1,a2,a3,a4\nb1,b2,b3,b4\nc1,c2,c3,c4\nd1,d2,d3,d4\n' | crlf >"$data/table.csv"

scenario_wait '\] READY main '
scenario_open "$data/table.csv"
scenario_wait '\] LOAD done rows=5 cols=4$' 60
scenario_wait '\] LOAD complete$' 60
# The load's repaint follows its data, before or after the indexing is complete.
scenario_wait_paint_since '\] LOAD done rows=5 cols=4$'
scenario_geometry

# The column edges are the grid lines in the header band below its labels.
strip_y=$(px "$oy" "$input_bar + $head_h - 2")
# Measured until two readings agree, so a repaint under a dialog just closed is not read.
measure_edges() {
  local before="" i
  for ((i = 0; i < 20; i++)); do
    mapfile -t edges < <(scenario_dark_runs "$(px "$ox" "$head_w + 1")" "$strip_y" 1000 215)
    [ "${#edges[@]}" -ge 4 ] && [ "${edges[*]}" = "$before" ] && return 0
    before="${edges[*]}"
    sleep 0.2
  done
  scenario_fail "no steady column edges found in the header (${edges[*]:-none})"
}
measure_edges
left=$(px "$ox" "$head_w")
colx() { # the middle of column N on the screen
  if [ "$1" -eq 0 ]; then echo $(((left + edges[0]) / 2)); else echo $(((edges[$1 - 1] + edges[$1]) / 2)); fi
}
rowy() { px "$oy" "$input_bar + $head_h + $row_h * ($1 + 0.5)"; }

# save_through LOGGED TITLE FILE: Save, its dialog logged as "DIALOG LOGGED" and titled TITLE,
# into FILE.
save_through() {
  local n
  n=$(grep -c "\\] DIALOG $1\$" "$SCENARIO_LOG")
  scenario_button 103
  scenario_wait_count "\\] DIALOG $1\$" $((n + 1)) 10
  scenario_file_dialog "$2" "$3"
  scenario_wait "\\] SAVE ok Z:.*$(basename "$3")\$" 30
  scenario_window_gone "$2"
}
# save_as FILE: Save (which asks for a path after edits) into FILE.
save_as() { save_through save "Save As" "$1"; }
expect_file() { # FILE EXPECTED-TEXT (LF lines)
  printf '%s\n' "$2" | crlf | cmp - "$1" >&2 || {
    od -c "$1" | head -20 >&2
    scenario_fail "$(basename "$1") differs from the expected table"
  }
}
# copy_with CHARS ACTION...: ACTION run, until one more copy of CHARS characters is logged.
copy_with() {
  local n re="\\] COPY chars=$1 ok=1\$"
  shift
  n=$(grep -c "$re" "$SCENARIO_LOG")
  "$@"
  scenario_wait_count "$re" $((n + 1)) 10
}
# copied INDEX COMMAND: the menu's copy item chosen, until one more copy is logged.
copied() { copy_with '[0-9]*' menu_choose "$1" "$2"; }

# 1. "Insert Row After" on the header of row 2 puts an empty row below it (its empty fields in
# the file).
menu_open "$(px "$ox" "$head_w / 2")" "$(rowy 1)" 1
import -window root "$SCENARIO_DIR/row_menu.png"
menu_choose 1 7
scenario_wait '\] EDIT insert_row_after row=1 col=-1 ok=1$' 10
save_as "$data/inserted.csv"
inserted='h1,h2,h3,h4
a1,a2,a3,a4
,,,
b1,b2,b3,b4
c1,c2,c3,c4
d1,d2,d3,d4'
expect_file "$data/inserted.csv" "$inserted"

# 2. "Delete Column" on the header of column B.
menu_open "$(colx 1)" "$(px "$oy" "$input_bar + $head_h / 2")" 2
import -window root "$SCENARIO_DIR/column_menu.png"
menu_choose 2 11
scenario_wait '\] EDIT delete_column row=-1 col=1 ok=1$' 10
save_as "$data/deleted.csv"
deleted='h1,h3,h4
a1,a3,a4
,,
b1,b3,b4
c1,c3,c4
d1,d3,d4'
expect_file "$data/deleted.csv" "$deleted"

# 3. The toolbar's Undo brings column B back, Redo deletes it again.
scenario_button 106
scenario_wait '\] COMMAND 106$' 10
save_as "$data/undone.csv"
cmp "$data/inserted.csv" "$data/undone.csv" >&2 || scenario_fail "Undo did not give the table before the deletion"
scenario_button 107
scenario_wait '\] COMMAND 107$' 10
save_as "$data/redone.csv"
cmp "$data/deleted.csv" "$data/redone.csv" >&2 || scenario_fail "Redo did not give the table after the deletion"
# A press on the toolbar closes a shown column header menu (Redo has nothing left to redo).
menu_open "$(colx 1)" "$(px "$oy" "$input_bar + $head_h / 2")" 2
n=$(grep -c '\] MENU close$' "$SCENARIO_LOG")
scenario_button 107
scenario_wait_count '\] MENU close$' $((n + 1)) 10
scenario_wait_paint_since '\] MENU close$'

# 4. A dragged block A1:B2, then "Copy" and "Copy As Markdown" from a cell's menu inside it.
measure_edges
xdotool mousemove "$(colx 0)" "$(rowy 0)" mousedown 1
xdotool mousemove "$(colx 1)" "$(rowy 0)"
xdotool mousemove "$(colx 1)" "$(rowy 1)"
scenario_wait '\] SELECT range from col=0 row=0$' 10
xdotool mouseup 1
menu_open "$(colx 0)" "$(rowy 1)" 0
import -window root "$SCENARIO_DIR/cell_menu.png"
copied 0 1
[ "$(scenario_clip)" = "$(printf 'h1\th3\na1\ta3')" ] || scenario_fail "Copy gave '$(scenario_clip)'"
menu_open "$(colx 0)" "$(rowy 1)" 0
copied 1 12
[ "$(scenario_clip)" = "$(printf '| h1 | h3 |\n|------|------|\n| a1 | a3 |')" ] ||
  scenario_fail "Copy As Markdown gave '$(scenario_clip)'"

# 5. A 2 x 2 block from another program, pasted at B4 with Ctrl+V.
scenario_set_clip "$(printf 'P1\tP2\nP3\tP4\n')"
xdotool mousemove "$(colx 1)" "$(rowy 3)" click 1
scenario_wait '\] SELECT cell col=1 row=3$' 10
xdotool key ctrl+v
scenario_wait '\] PASTE check=0$' 10
save_as "$data/pasted.csv"
pasted='h1,h3,h4
a1,a3,a4
,,
b1,P1,P2
c1,P3,P4
d1,d3,d4'
expect_file "$data/pasted.csv" "$pasted"

# 6. The same block over a 3 x 3 selection: "Paste Error", and Save (nothing changed) writes
# nothing and asks for no path.
xdotool mousemove "$(colx 0)" "$(rowy 0)" mousedown 1
xdotool mousemove "$(colx 1)" "$(rowy 1)"
xdotool mousemove "$(colx 2)" "$(rowy 2)"
scenario_wait '\] SELECT range from col=0 row=0$' 10
xdotool mouseup 1
xdotool key ctrl+v
scenario_wait '\] BOX Paste Error: Selection size does not match the size of the data being pasted\.' 10
scenario_keys_to "Paste Error" Return
cp "$data/pasted.csv" "$data/pasted.before"
dialogs=$(grep -c '\] DIALOG save$' "$SCENARIO_LOG")
scenario_button 103
scenario_wait '\] SAVE refused: No changes to save$' 30
[ "$(grep -c '\] DIALOG save$' "$SCENARIO_LOG")" -eq "$dialogs" ] ||
  scenario_fail "Save asked for a path: the refused paste marked the table modified"
cmp "$data/pasted.before" "$data/pasted.csv" >&2 || scenario_fail "the refused paste changed the table"

# 7. Cells holding a comma, a line break, a TAB and a quote: quoted by another program and pasted
# at B2, they fill B2:C3 alone; "Copy" of that block quotes them the same way (Wine gives the
# clipboard LF for CR LF), and Ctrl+V at B4 pastes them whole again.
scenario_set_clip "$(printf 'a,b\t"line1\nline2"\n"tab\tin"\t"q""uote"\n')"
xdotool mousemove "$(colx 1)" "$(rowy 1)" click 1
scenario_wait '\] SELECT cell col=1 row=1$' 10
xdotool key ctrl+v
scenario_wait_count '\] PASTE check=0$' 2 10
measure_edges
# A press on the current cell would not start a drag: another cell becomes current first.
xdotool mousemove "$(colx 0)" "$(rowy 5)" click 1
scenario_wait '\] SELECT cell col=0 row=5$' 10
xdotool mousemove "$(colx 1)" "$(rowy 1)" mousedown 1
xdotool mousemove "$(colx 2)" "$(rowy 1)"
xdotool mousemove "$(colx 2)" "$(rowy 2)"
scenario_wait '\] SELECT range from col=1 row=1$' 10
xdotool mouseup 1
menu_open "$(colx 1)" "$(rowy 2)" 0
copied 0 1
[ "$(scenario_clip)" = "$(printf 'a,b\t"line1\nline2"\n"tab\tin"\t"q""uote"')" ] ||
  scenario_fail "Copy of the quoted cells gave '$(scenario_clip)'"
xdotool mousemove "$(colx 1)" "$(rowy 3)" click 1
scenario_wait '\] SELECT cell col=1 row=3$' 10
xdotool key ctrl+v
scenario_wait_count '\] PASTE check=0$' 3 10
save_as "$data/quoted.csv"
printf 'h1,h3,h4\r\na1,"a,b","line1\nline2"\r\n,tab\tin,"q""uote"\r\nb1,"a,b","line1\nline2"\r\nc1,tab\tin,"q""uote"\r\nd1,d3,d4\r\n' |
  cmp - "$data/quoted.csv" >&2 || {
  od -c "$data/quoted.csv" | head -20 >&2
  scenario_fail "quoted.csv differs from the expected table"
}

# The toolbar's Undo, twice, takes both pastes back: the table is the pasted one of step 5 again.
undos=$(grep -c '\] COMMAND 106$' "$SCENARIO_LOG")
scenario_button 106
scenario_wait_count '\] COMMAND 106$' $((undos + 1)) 10
scenario_button 106
scenario_wait_count '\] COMMAND 106$' $((undos + 2)) 10
save_as "$data/unquoted.csv"
expect_file "$data/unquoted.csv" "$pasted"

# 8. 7 and 8 typed into B3:B4 and =SUM(B3:B4) into A3; column B's header dragged onto column C:
# the sum follows its column and still reads 15, and Undo gives the table before the drag.
type_into() { # COLUMN ROW TEXT: typed into the cell through the in-cell editor
  scenario_open_editor "$(colx "$1")" "$(rowy "$2")" "$1" "$2" 3
  xdotool key ctrl+a type "$3"
  xdotool key Return
  scenario_wait "\\] EDITOR close col=$1 row=$2 accept=1 saved=1\$" 10
}
measure_edges
type_into 1 2 7
type_into 1 3 8
type_into 0 2 '=SUM(B3:B4)'
save_as "$data/summed.csv"
summed='h1,h3,h4
a1,a3,a4
15,7,
b1,8,P2
c1,P3,P4
d1,d3,d4'
expect_file "$data/summed.csv" "$summed"
measure_edges
header_y=$(px "$oy" "$input_bar + $head_h / 2")
drag_header() { # FROM TO: column FROM's header dropped on column TO
  local paints
  xdotool mousemove "$(colx "$1")" "$header_y" mousedown 1
  # The drag starts with a move past its threshold (a repaint), then follows the pointer.
  paints=$(scenario_paints)
  xdotool mousemove "$(($(colx "$1") + 20))" "$header_y"
  scenario_wait_paint_after "$paints"
  xdotool mousemove "$(colx "$2")" "$header_y"
  xdotool mouseup 1
  scenario_wait "\\] DRAG column from=$1 to=$2 moved=1\$" 10
}
drag_header 1 2
save_as "$data/dragged.csv"
dragged='h1,h4,h3
a1,a4,a3
15,,7
b1,P2,8
c1,P4,P3
d1,d4,d3'
expect_file "$data/dragged.csv" "$dragged"
undos=$(grep -c '\] COMMAND 106$' "$SCENARIO_LOG")
scenario_button 106
scenario_wait_count '\] COMMAND 106$' $((undos + 1)) 10
save_as "$data/undragged.csv"
cmp "$data/summed.csv" "$data/undragged.csv" >&2 || scenario_fail "Undo did not give the table before the drag"

# 9. The formula field's clipboard keys act on its text: on A3, Ctrl+A and Ctrl+C copy its
# formula, Ctrl+X empties the field and Ctrl+V puts the clipboard's text in.
measure_edges
xdotool mousemove "$(colx 0)" "$(rowy 2)" click 1
scenario_wait '\] SELECT cell col=0 row=2$' 10
scenario_button 404
scenario_wait '\] FORMULA open col=0 row=2 text="=SUM\(B3:B4\)" ' 10
# clip_becomes TEXT: true once the X clipboard holds TEXT (Wine hands it over a moment after
# the program set it).
clip_becomes() {
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(scenario_clip)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
scenario_set_clip 'nothing'
xdotool key ctrl+a ctrl+c
# Select All and Copy each log the field: the text stays, the caret at its end.
scenario_wait_count '\] FORMULA text="=SUM\(B3:B4\)" caret=11$' 2 10
clip_becomes '=SUM(B3:B4)' || scenario_fail "Ctrl+C in the formula field gave '$(scenario_clip)'"
xdotool key ctrl+x
scenario_wait '\] FORMULA text="" caret=0$' 10
clip_becomes '=SUM(B3:B4)' || scenario_fail "Ctrl+X in the formula field gave '$(scenario_clip)'"
scenario_set_clip '=B3*3'
# Wine takes the clipboard from the display a moment after xclip set it: until then Ctrl+V
# pastes nothing, so Select All and Paste again until the field holds the new text.
for attempt in 1 2 3 4 5; do
  xdotool key ctrl+a ctrl+v
  scenario_wait_for '\] FORMULA text="=B3\*3" caret=5$' 2 && break
done
scenario_wait '\] FORMULA text="=B3\*3" caret=5$' 1
scenario_wait_paint_since '\] FORMULA text="=B3\*3"'
import -window root "$SCENARIO_DIR/formula_keys.png"
scenario_button 404
scenario_wait '\] FORMULA close$' 10

# 10. Long cells go through the clipboard whole: 1,000 characters from another program pasted at
# C6, C6 copied (the clipboard holds all 1,000) and pasted at B6, and 70,000 characters from
# another program pasted at A6; Save As writes them whole.
thousand=$(python3 -c 'print(("long \u00e9 text " * 100)[:1000], end="")')
seventy=$(python3 -c 'print(("\u00e9" + "x" * 6) * 10000, end="")')
pastes() { grep -c '\] PASTE check=0$' "$SCENARIO_LOG"; }
paste_at() { # COLUMN ROW: a click on the cell, then Ctrl+V
  local n
  n=$(pastes)
  xdotool mousemove "$(colx "$1")" "$(rowy "$2")" click 1
  scenario_wait "\\] SELECT cell col=$1 row=$2\$" 10
  xdotool key ctrl+v
  scenario_wait_count '\] PASTE check=0$' $((n + 1)) 30
}
measure_edges
scenario_set_clip "$thousand"
paste_at 2 5
copy_with 1000 xdotool key ctrl+c
clip_becomes "$thousand" ||
  scenario_fail "Copy of the 1,000-character cell gave $(scenario_clip | wc -m) characters"
paste_at 1 5
scenario_set_clip "$seventy"
paste_at 0 5
# The paste's first paint shows the cells cached before it; the one after the cache is read
# again shows the pasted texts.
for ((i = 0; i < 200; i++)); do
  awk '/\] PASTE check=0$/ { read = 0; shown = 0; next }
    /\] VIEW cached/ { read = 1 }
    read && /\] PAINT table/ { shown = 1 }
    END { exit !shown }' "$SCENARIO_LOG" && break
  sleep 0.05
done
import -window root "$SCENARIO_DIR/long_cells.png"
save_as "$data/long.csv"
expect_file "$data/long.csv" "h1,h3,h4
a1,a3,a4
15,7,
b1,8,P2
c1,P3,P4
$seventy,$thousand,$thousand"

# 11. Column edits after a drag act on the columns as shown: with column A's header dropped on
# column C (hb,hc,ha,hd shown), Insert Column Before on column A puts the new column first; Undo
# shows the dragged table again, Delete Column on column A removes hb, and Undo brings it back.
printf 'ha,hb,hc,hd\na1,b1,c1,d1\na2,b2,c2,d2\n' | crlf >"$data/order.csv"
scenario_open "$data/order.csv"
scenario_wait '\] LOAD done rows=3 cols=4$' 60
scenario_wait_count '\] LOAD complete$' 2 60
scenario_wait_paint_since '\] LOAD done rows=3 cols=4$'
measure_edges
drag_header 0 2
dragged='hb,hc,ha,hd
b1,c1,a1,d1
b2,c2,a2,d2'
measure_edges
menu_open "$(colx 0)" "$header_y" 2
menu_choose 0 9
scenario_wait '\] EDIT insert_column_before row=-1 col=0 ok=1$' 10
save_as "$data/order_inserted.csv"
expect_file "$data/order_inserted.csv" ',hb,hc,ha,hd
,b1,c1,a1,d1
,b2,c2,a2,d2'
undos=$(grep -c '\] COMMAND 106$' "$SCENARIO_LOG")
scenario_button 106
scenario_wait_count '\] COMMAND 106$' $((undos + 1)) 10
save_as "$data/order_dragged.csv"
expect_file "$data/order_dragged.csv" "$dragged"
measure_edges
menu_open "$(colx 0)" "$header_y" 2
menu_choose 2 11
scenario_wait '\] EDIT delete_column row=-1 col=0 ok=1$' 10
save_as "$data/order_deleted.csv"
expect_file "$data/order_deleted.csv" 'hc,ha,hd
c1,a1,d1
c2,a2,d2'
scenario_button 106
scenario_wait_count '\] COMMAND 106$' $((undos + 2)) 10
save_as "$data/order_undeleted.csv"
expect_file "$data/order_undeleted.csv" "$dragged"

# 12. A column typed as numbers: 300 characters pasted into A4 are copied from it as they are
# (no note that they are not a number), pasted from the clipboard into A2 and saved so.
printf 'n,t\n1,x\n2,y\n3,z\n4,w\n' | crlf >"$data/numbers.csv"
scenario_open "$data/numbers.csv"
scenario_wait '\] LOAD done rows=5 cols=2$' 60
scenario_wait_count '\] LOAD complete$' 3 60
scenario_wait_paint_since '\] LOAD done rows=5 cols=2$'
measure_edges
worded=$(python3 -c 'print(("n\u00e9t" + "x" * 9) * 25, end="")')
scenario_set_clip "$worded"
paste_at 0 3
copy_with 300 xdotool key ctrl+c
clip_becomes "$worded" ||
  scenario_fail "Copy of 300 characters in a number column gave '$(scenario_clip | tail -c 40)'"
paste_at 0 1
save_as "$data/numbers_saved.csv"
expect_file "$data/numbers_saved.csv" "n,t
$worded,x
2,y
$worded,z
4,w"

# 13. Filters follow their columns through an undone drag: with the filter row shown and column
# D's header dropped on column A (city shows in C), "Oslo" in C's filter keeps two rows; Undo
# draws it in B's filter over the cities, and B's filter cleared shows every row again, which
# Save As writes. With the filter row shown Save As writes the shown rows and says so.
save_shown() { save_through "save shown rows" "Save As - only the shown rows are written" "$1"; }
# filter_type COLUMN TEXT: the column's filter input clicked and its text replaced by TEXT.
filter_type() {
  xdotool mousemove "$(colx "$1")" "$(px "$oy" "$input_bar + $head_h + 12")" click 1
  xdotool key ctrl+a BackSpace
  [ -n "$2" ] && xdotool type --delay 20 "$2"
}
# filter_enter COLUMN TEXT: the same, then Return.
filter_enter() {
  local paints
  filter_type "$1" "$2"
  paints=$(scenario_paints)
  xdotool key Return
  scenario_wait_paint_after "$paints"
}
# undo: the toolbar's Undo, until the table is painted after it.
undo() {
  local n
  n=$(grep -c '\] COMMAND 106$' "$SCENARIO_LOG")
  scenario_button 106
  scenario_wait_count '\] COMMAND 106$' $((n + 1)) 10
  scenario_wait_paint_since '\] COMMAND 106$'
}
all_cities='id,city,h2,h3
r1,Oslo,a,b
r2,Lyon,c,d
r3,Oslo,e,f
r4,Paris,g,h
r5,Lyon,i,j'
printf '%s\n' "$all_cities" | crlf >"$data/cities.csv"
scenario_open "$data/cities.csv"
scenario_wait '\] LOAD done rows=6 cols=4$' 60
scenario_wait_count '\] LOAD complete$' 3 60
scenario_wait_paint_since '\] LOAD done rows=6 cols=4$'
scenario_button 304
scenario_wait '\] COMMAND 304$' 10
scenario_wait_paint_since '\] COMMAND 304$'
measure_edges
drag_header 3 0
measure_edges
filter_enter 2 Oslo
save_shown "$data/cities_oslo.csv"
expect_file "$data/cities_oslo.csv" 'h3,id,city,h2
b,r1,Oslo,a
f,r3,Oslo,e'
undo
measure_edges
filter_enter 1 ''
save_shown "$data/cities_all.csv"
expect_file "$data/cities_all.csv" "$all_cities"

# 14. A filter text not entered is no filter, also after a column step's undo: "Oslo" typed into
# B's filter and left with Escape, then Insert Column Before on D and Undo; then Insert Column
# Before on D, "Oslo" typed into B's filter and Undo clicked while it is typed. Save As writes
# every row after each Undo.
insert_before_d() {
  local n
  n=$(grep -c '\] EDIT insert_column_before row=-1 col=3 ok=1$' "$SCENARIO_LOG")
  menu_open "$(colx 3)" "$header_y" 2
  menu_choose 0 9
  scenario_wait_count '\] EDIT insert_column_before row=-1 col=3 ok=1$' $((n + 1)) 10
}
undo_and_save_all() { # FILE
  undo
  save_shown "$1"
  expect_file "$1" "$all_cities"
}
measure_edges
filter_type 1 Oslo
paints=$(scenario_paints)
xdotool key Escape
scenario_wait_paint_after "$paints"
insert_before_d
undo_and_save_all "$data/cities_escaped.csv"
measure_edges
insert_before_d
filter_type 1 Oslo
undo_and_save_all "$data/cities_typing.csv"

# Only the shown rows were written: the table keeps its changes, and closing asks about them.
scenario_close
scenario_wait '\] BOX Unsaved Changes: ' 10
scenario_keys_to "Unsaved Changes" n
scenario_finish
echo "structure and clipboard scenario passed ($(scenario_paints) paints)"
