#!/usr/bin/env bash
# The main window end to end, one row of the table below per run: the real program under Wine,
# driven with xdotool through its toolbar and the system's dialogs, waiting on the lines of its
# test log (never on fixed times), with evidence from saved files, window titles, pixels and the
# exit code.
# Usage (under scripts/wine-harness): main_window.sh Tablarium.exe post_command.exe ROW [ROW...]
#
#   row          evidence
#   start        window titled "Tablarium 0.8 | tablarium.example", text pixels in the title
#                bar, exit code 0 after the close button
#   open_save    a file with LF line ends opened through the dialog: rows drawn, the status
#                bar's progress squares seen and then gone; Save without edits writes nothing and
#                says so on the status line, the file byte-identical; after another program
#                appended a line to the UTF-8 file, Save again leaves it as that program left it
#   save_as      after a change, Save asks for a new path; the new file equals the source
#   unsupported  opening a ".txt" file shows a box titled "Unsupported Format" that names it
#   second_open  a second Open adds a second table and shows it
#   unsaved      closing with unsaved changes asks; Cancel keeps the window, No exits 0; the end
#                of the session asks the same and Cancel keeps it; message 1224 with a stray
#                lParam posted to the table leaves it running
#   readonly     closing an edited table whose file is marked read-only, with Yes to saving:
#                a box names the file, the window stays, the file keeps its bytes and its mark
#                and nothing is left beside it; No then closes
#   save_loading Save pressed while a 6,000,000-row file loads is refused on the status line,
#                no dialog, and the file keeps its bytes; Save after the load has nothing to save;
#                closing with Yes while another program holds the file open fails to save it, and
#                an Enter typed during that save leaves "Save Failed" (save_failed.png) shown
#                until it is answered; the file keeps its bytes and nothing is left beside it
#   long_path    a file whose path is longer than 286 characters typed into the Open dialog is
#                loaded; such a path to no file is named in a box with the reason
#   wide         a file 20,000 columns wide (3 rows) opens: loaded, its rows drawn, its indexing
#                done, exit code 0
#   long_cell    a cell of 5 MB over 70,000 lines opens in the in-cell editor, which draws its
#                first lines; End, a typed X and Return keep the whole text: Save As writes the
#                file with that one change
#   tabs         two files in two tabs: the strip drawn (tabs.png) with both names; a click on a
#                tab shows its table; the modified mark; the close button asks by name, Cancel
#                keeps the tab, Yes saves and closes it; the add button opens the file dialog
#   changed_tabs one file open in two tabs, a cell edited in each; closing with Yes writes the
#                first, then a box (changed_tabs.png) says the file changed since the second
#                opened it; No keeps the first one's bytes and the window, Yes writes the second
#   unedited_tab one file open in two tabs, the first edited and closed with Yes (written whole
#                over the file): the second, unedited, shows the modified mark, its Save opens
#                Save As, and closing asks about it, then (unedited_tab.png) says the file changed
#                since it opened; No keeps the first one's bytes
#   changed_file an edited table whose file another program appended a line to: closing with
#                Yes asks (changed_file.png) naming the file; No keeps the appended file and the
#                window, Yes writes the table
#   collection   an unedited table with search hits in its collection, shown: Save opens the
#                shown-rows Save As, which writes those rows
#   utf16        a good file, then a UTF-16 file into a new tab: the box (utf16.png) names the
#                file and the UTF-16 reason, and the tab made for it goes
set -u
source "$(dirname "$0")/../../../scripts/lib/scenario.sh"
exe=$1
post=$2
shift 2

# post_command.exe ARGS...: its exit code.
post_tool() { tablarium_wine "$post" "$@" </dev/null >/dev/null 2>&1; }

start() {
  scenario_start "main_window_$1" "$exe"
  data="$SCENARIO_DIR/data"
  mkdir -p "$data"
  # The engine writes CSV lines with the platform's line end, CR LF on Windows: the source is a
  # Windows file, so that an unedited save can be compared byte for byte.
  source_csv="$data/source.csv"
  sed 's/$/\r/' "$(dirname "$0")/../../data/frontend/cities.csv" >"$source_csv"
  scenario_wait '\] READY main '
  scenario_wait '\] PAINT title #'
  scenario_wait '\] STATUS '
}


# A change the user can make today: showing and hiding the filter row clears the filters, which
# counts as unsaved work.
change_something() {
  scenario_button 304
  scenario_wait_count '\] COMMAND 304$' 1
  scenario_button 304
  scenario_wait_count '\] COMMAND 304$' 2
}

loaded() { scenario_wait "\\] LOAD done rows=$1 " 120; }

# Text pixels in the first data row's first cell, on a paint after the load (the grid keeps
# its 100 empty starting rows below a short file, so the paint line's row count says nothing).
rows_drawn() {
  local done_at i
  done_at=$(grep -n '\] LOAD done ' "$SCENARIO_LOG" | tail -1 | cut -d: -f1)
  for ((i = 0; i < 600; i++)); do
    tail -n +"$done_at" "$SCENARIO_LOG" | grep -q '\] PAINT table #' && break
    sleep 0.05
  done
  local ox oy scale head_w head_h input_bar row_h
  read -r ox oy < <(sed -nE 's/.*\] READY table_origin (-?[0-9]+) (-?[0-9]+) .*/\1 \2/p' "$SCENARIO_LOG" | tail -1)
  scale=$(scenario_field dpi_scale) head_w=$(scenario_field head_w) head_h=$(scenario_field head_h)
  input_bar=$(scenario_field input_bar) row_h=$(scenario_field row_h)
  local dark x y w h
  for ((i = 0; i < 100; i++)); do
    x=$(awk "BEGIN { printf \"%d\", $ox + ($head_w + 4) * $scale }")
    y=$(awk "BEGIN { printf \"%d\", $oy + ($input_bar + $head_h + 4) * $scale }")
    w=$(awk "BEGIN { printf \"%d\", 60 * $scale }") h=$(awk "BEGIN { printf \"%d\", ($row_h - 8) * $scale }")
    dark=$(import -window root -crop "${w}x${h}+${x}+${y}" -depth 8 txt:- 2>/dev/null |
      sed -nE 's/^[0-9]+,[0-9]+: \(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
      awk '$1 < 128 && $2 < 128 && $3 < 128 { n++ } END { print n + 0 }')
    [ "$dark" -gt 10 ] && return 0
    sleep 0.1
  done
  scenario_fail "the first row shows no text ($dark dark pixels)"
}

# The status bar showed a progress slot, and later showed none.
slots_seen_then_gone() {
  scenario_wait '\] STATUS .*\| slot [^|]+ [0-9]+/10' 30
  local first i
  first=$(grep -nE '\] STATUS .*\| slot ' "$SCENARIO_LOG" | head -1 | cut -d: -f1)
  for ((i = 0; i < 600; i++)); do
    tail -n +"$first" "$SCENARIO_LOG" | grep '\] STATUS ' | grep -qv '| slot ' && return 0
    sleep 0.05
  done
  scenario_fail "the progress squares did not go"
}

row_start() {
  start start
  xdotool search --name '^Tablarium 0\.8 \| tablarium\.example$' >/dev/null ||
    scenario_fail "no window titled \"Tablarium 0.8 | tablarium.example\""
  local x y l r title_h light
  read -r x y < <(sed -nE 's/.*\] READY main origin (-?[0-9]+) (-?[0-9]+) .*/\1 \2/p' "$SCENARIO_LOG")
  read -r title_h l r < <(sed -nE 's/.*\] READY main .* title_h ([0-9]+) text ([0-9]+) ([0-9]+) .*/\1 \2 \3/p' "$SCENARIO_LOG")
  # The title text is drawn near-white on the dark band: count light pixels in its first 300.
  light=$(import -window root -crop "300x$((title_h - 4))+$((x + l))+$((y + 2))" -depth 8 txt:- \
    2>/dev/null | sed -nE 's/^[0-9]+,[0-9]+: \(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
    awk '$1 > 180 && $2 > 180 && $3 > 180 { n++ } END { print n + 0 }')
  [ "$light" -gt 50 ] || scenario_fail "the title bar shows no text ($light light pixels)"
  scenario_close
  scenario_finish
}

row_open_save() {
  start open_save
  local lf_csv="$data/cities.csv" expected="$data/expected.csv"
  # Written by another program with LF line ends; the engine's writer would end lines in CR LF.
  printf 'city,population,note\nZ\xc3\xbcrich,421878,"lake, \xc3\xa4"\nOslo,709037,\n' >"$lf_csv"
  cp "$lf_csv" "$expected"
  scenario_open "$lf_csv"
  loaded 3
  rows_drawn
  slots_seen_then_gone
  scenario_button 103
  scenario_wait '\] SAVE refused: No changes to save$'
  scenario_wait '\] STATUS No changes to save'
  cmp "$expected" "$lf_csv" || scenario_fail "an unedited Save changed the LF file"
  # Another program appends a line; the table does not hold it, and Save must not drop it.
  printf 'Lisbon,545796,x\n' >>"$lf_csv"
  cp "$lf_csv" "$expected"
  scenario_button 103
  scenario_wait_count '\] SAVE refused: No changes to save$' 2
  cmp "$expected" "$lf_csv" || scenario_fail "an unedited Save changed the appended file"
  grep -qE '\] (DIALOG save|SAVE started|SAVE ok)' "$SCENARIO_LOG" &&
    scenario_fail "an unedited Save went on to a dialog or a write"
  scenario_close
  scenario_finish
}

row_save_as() {
  start save_as
  cp "$source_csv" "$data/cities.csv"
  scenario_open "$data/cities.csv"
  loaded 4
  change_something
  scenario_button 103
  scenario_wait '\] DIALOG save$'
  scenario_file_dialog "Save As" "$data/copy.csv"
  scenario_wait "\\] SAVE ok Z:.*copy.csv\$"
  cmp "$source_csv" "$data/copy.csv" || scenario_fail "the new file differs from the source"
  cmp "$source_csv" "$data/cities.csv" || scenario_fail "the source file changed"
  scenario_close
  scenario_finish
}

row_unsupported() {
  start unsupported
  cp "$source_csv" "$data/cities.txt"
  scenario_open "$data/cities.txt"
  scenario_wait '\] BOX Unsupported Format: The file could not be opened:\|Z:.*cities\.txt\|\|Only CSV files are supported$'
  scenario_window "Unsupported Format" >/dev/null
  scenario_keys_to "Unsupported Format" Return
  scenario_wait '\] LOAD refused '
  scenario_close
  scenario_finish
}

row_second_open() {
  start second_open
  cp "$source_csv" "$data/first.csv"
  printf 'second,file\n1,2\n3,4\n5,6\n7,8\n9,10\n' >"$data/second.csv"
  scenario_open "$data/first.csv"
  loaded 4
  scenario_open "$data/second.csv"
  loaded 6
  scenario_wait '\] TABS added 1 count 2 active 0$'
  scenario_wait '\] TABS active 1 count 2$'
  rows_drawn
  scenario_close
  scenario_finish
}

row_unsaved() {
  start unsaved
  cp "$source_csv" "$data/cities.csv"
  scenario_open "$data/cities.csv"
  loaded 4
  change_something
  scenario_close
  scenario_wait '\] BOX Unsaved Changes: '
  scenario_keys_to "Unsaved Changes" Escape
  scenario_wait '\] BOX answered 2$'
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "Cancel closed the program"
  grep -q '\] EXIT code' "$SCENARIO_LOG" && scenario_fail "Cancel closed the program"
  # Any program can post 1224 to the table; a stray lParam must not be freed. Posted messages
  # of one thread come in order: once the later command is logged, 1224 was handled.
  post_tool table 1224 0x12345678 || scenario_fail "could not post 1224 to the table"
  post_tool 303 || scenario_fail "could not post command 303"
  scenario_wait '\] COMMAND 303$'
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "message 1224 ended the program"
  # The end of the session asks too; Cancel answers FALSE and the program stays.
  post_tool send 17 &
  local query=$!
  scenario_wait_count '\] BOX Unsaved Changes: ' 2
  scenario_keys_to "Unsaved Changes" Escape
  wait "$query"
  local answer=$?
  [ "$answer" -eq 10 ] || scenario_fail "the end-session query answered $answer, not 10 (FALSE)"
  scenario_wait '\] ENDSESSION query answered 0$'
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "the end-session query ended the program"
  # Under Wine a click on the close button right after the box went is now and then lost:
  # click again until the box is back.
  local attempt i
  for attempt in 1 2 3 4 5; do
    scenario_close
    for ((i = 0; i < 60; i++)); do
      [ "$(grep -c '\] BOX Unsaved Changes: ' "$SCENARIO_LOG")" -ge 3 ] && break 2
      sleep 0.05
    done
    echo "close click $attempt not answered" >&2
  done
  scenario_wait_count '\] BOX Unsaved Changes: ' 3
  scenario_keys_to "Unsaved Changes" n
  scenario_wait '\] BOX answered 7$'
  scenario_finish
  cmp "$source_csv" "$data/cities.csv" || scenario_fail "No wrote the file"
}

row_readonly() {
  start readonly
  local dir="$data/locked"
  mkdir -p "$dir"
  cp "$source_csv" "$dir/cities.csv"
  # Marked read-only (Wine shows a file no one may write as read-only, for root too).
  chmod 444 "$dir/cities.csv"
  local before
  before=$(stat -c '%a %Y %s' "$dir/cities.csv")
  scenario_open "$dir/cities.csv"
  loaded 4
  change_something
  scenario_close
  scenario_wait '\] BOX Unsaved Changes: '
  scenario_keys_to "Unsaved Changes" y
  scenario_wait '\] SAVE refused read-only Z:.*cities\.csv$'
  # The box names the file.
  scenario_wait '\] BOX Read-Only File: Z:.*cities\.csv\|\|This file is read-only'
  scenario_window "Read-Only File" >/dev/null
  cmp "$source_csv" "$dir/cities.csv" || scenario_fail "the file changed"
  [ "$(stat -c '%a %Y %s' "$dir/cities.csv")" = "$before" ] ||
    scenario_fail "the file was touched or lost its mark"
  ls -A "$dir" | grep -qv '^cities.csv$' && scenario_fail "something was left in the folder"
  scenario_keys_to "Read-Only File" Return
  scenario_wait_count '\] BOX answered 1$' 1
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "the refused save closed the program"
  scenario_window_gone "Read-Only File"
  local attempt i
  for attempt in 1 2 3 4 5; do
    scenario_close
    for ((i = 0; i < 60; i++)); do
      [ "$(grep -c '\] BOX Unsaved Changes: ' "$SCENARIO_LOG")" -ge 2 ] && break 2
      sleep 0.05
    done
  done
  scenario_wait_count '\] BOX Unsaved Changes: ' 2
  scenario_keys_to "Unsaved Changes" n
  scenario_finish
  cmp "$source_csv" "$dir/cities.csv" || scenario_fail "No wrote the file"
  chmod 644 "$dir/cities.csv"
}

row_save_loading() {
  start save_loading
  # Long enough that the press lands inside the load on a busy machine (about 3 s on a quiet one).
  local rows=6000000 csv="$data/large.csv"
  awk -v n=$rows 'BEGIN {
    print "id,name,amount"
    for (i = 1; i < n; i++) printf "%d,name %d,%d\n", i, i, i * 7
  }' >"$csv"
  local before
  before=$(md5sum <"$csv")
  scenario_open "$csv"
  scenario_wait '\] LOAD started '
  scenario_button 103
  scenario_wait '\] SAVE refused: Not saved: the file is still loading$'
  # By the order of the lines: the load may well have ended by the time the log is read.
  awk '/\] LOAD done / { done = 1 } /\] SAVE refused: / { exit done ? 0 : 1 }' "$SCENARIO_LOG" &&
    scenario_fail "the load ended before Save was pressed: the row proves nothing"
  scenario_wait '\] STATUS Not saved: the file is still loading \| Loading\.\.\. \|'
  scenario_wait "\\] LOAD done rows=$rows " 240
  grep -qE '\] (DIALOG save|SAVE ok|SAVE failed)' "$SCENARIO_LOG" &&
    scenario_fail "Save during the load went on to a dialog or a write"
  # Once loaded, the table holds the file's data unedited: nothing to save.
  scenario_button 103
  scenario_wait '\] SAVE refused: No changes to save$'
  grep -qE '\] (DIALOG save|SAVE started|SAVE ok|SAVE failed)' "$SCENARIO_LOG" &&
    scenario_fail "Save after the load went on to a dialog or a write"
  [ "$(md5sum <"$csv")" = "$before" ] || scenario_fail "the file changed"
  # A save that fails, with an Enter typed while it writes: queued during the wait, the Enter is
  # meant for the grid, and "Save Failed" stays until it is answered. Another program holds the
  # file open, so the write cannot replace it at its end.
  "$TABLARIUM_PID_HOLD" "$TABLARIUM_WINE" "$post" hold "$(scenario_winpath "$csv")" 300 \
    </dev/null >"$SCENARIO_DIR/hold.txt" 2>&1 &
  local holder=$! i
  for ((i = 0; i < 200; i++)); do
    grep -q held "$SCENARIO_DIR/hold.txt" 2>/dev/null && break
    sleep 0.05
  done
  grep -q held "$SCENARIO_DIR/hold.txt" || scenario_fail "post_command.exe did not hold the file"
  change_something
  close_again 1
  scenario_keys_to "Unsaved Changes" y
  scenario_wait '\] SAVE started Z:.*large\.csv$' 60
  xdotool key Return
  scenario_wait '\] SAVE failed Z:.*large\.csv$' 120
  awk '/\] SAVE started /{ s = 1 } s && /\] BUSY input key/{ k = 1 } /\] SAVE failed /{ exit !k }' \
    "$SCENARIO_LOG" || scenario_fail "the Enter came after the save: the row proves nothing"
  scenario_wait '\] BOX Save Failed: The file could not be saved:\|Z:.*large\.csv'
  # An Enter left in the queue answers the box as soon as it shows.
  local answers
  answers=$(grep -c '\] BOX answered ' "$SCENARIO_LOG")
  for ((i = 0; i < 40; i++)); do
    [ "$(grep -c '\] BOX answered ' "$SCENARIO_LOG")" -gt "$answers" ] &&
      scenario_fail "the Enter typed during the save answered \"Save Failed\""
    sleep 0.05
  done
  scenario_window "Save Failed" >/dev/null
  import -window root "$SCENARIO_DIR/save_failed.png" 2>/dev/null
  scenario_keys_to "Save Failed" Return
  scenario_wait_count '\] BOX answered 1$' 1
  scenario_window_gone "Save Failed"
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "the failed save closed the program"
  [ "$(md5sum <"$csv")" = "$before" ] || scenario_fail "the failed save changed the file"
  ls -A "$data" | grep -qvE '^(large|source)\.csv$' &&
    scenario_fail "the failed save left a file beside it: $(ls -A "$data" | tr '\n' ' ')"
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  close_again 2
  scenario_keys_to "Unsaved Changes" n
  scenario_finish
  rm -f "$csv"
}

row_long_path() {
  start long_path
  local dir="$data/long" part
  part=$(printf 'd%.0s' {1..60})
  # Folders until the file's Windows path ("Z:" and the Linux path) passes 286 characters.
  while [ $((${#dir} + 2 + ${#part} + 12)) -lt 300 ]; do dir="$dir/$part"; done
  dir="$dir/$part"
  mkdir -p "$dir"
  cp "$source_csv" "$dir/cities.csv"
  local winpath="Z:$dir/cities.csv"
  [ ${#winpath} -gt 286 ] || scenario_fail "the path has only ${#winpath} characters"
  scenario_open "$dir/cities.csv"
  loaded 4
  rows_drawn
  # One that does not exist: a box names it and says why.
  scenario_open "$dir/missing.csv"
  scenario_wait '\] BOX Error: The file could not be opened:\|Z:.*missing\.csv\|\|File not found: Z:.*missing\.csv$'
  scenario_keys_to "Error" Return
  scenario_wait '\] BOX answered 1$'
  scenario_window_gone "Error"
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "the long path ended the program"
  scenario_close
  scenario_finish
}

row_wide() {
  start wide
  local cols=20000 csv="$data/wide.csv"
  awk -v n=$cols 'BEGIN {
    for (r = 0; r < 3; r++) {
      for (c = 0; c < n; c++) printf "%s%s", (c ? "," : ""), (r ? c * 7 + r : "h" c)
      printf "\n"
    }
  }' >"$csv"
  scenario_open "$csv"
  scenario_wait "\\] LOAD done rows=3 cols=$cols\$" 120
  rows_drawn
  scenario_wait '\] STATUS .*Columns: 20000' 30
  scenario_wait '\] LOAD complete$' 240
  scenario_close
  scenario_finish
}

row_long_cell() {
  start long_cell
  local csv="$data/long_cell.csv"
  # One quoted field of 5 MB whose lines end in LF, in a file whose lines end in CR LF.
  awk 'BEGIN {
    printf "name,text\r\nfirst,\""
    for (i = 0; i < 70000; i++) printf "line %d of a long cell, some words to wrap\n", i
    printf "end\"\r\nsecond,short\r\n"
  }' >"$csv"
  scenario_open "$csv"
  loaded 3
  scenario_wait '\] LOAD complete$' 60
  rows_drawn
  scenario_geometry
  # Column A is fitted to its short texts (80 DIP): B2 is past it.
  local x y attempt
  x=$(px "$ox" "$head_w + 80 + 60") y=$(px "$oy" "$input_bar + $head_h + $row_h * 1.5")
  scenario_open_editor "$x" "$y" 1 1
  scenario_wait_paint_since '\] EDITOR open col=1 row=1$'
  # The editor opens below the cell: text pixels on its first line.
  local dark
  dark=$(import -window root -crop "$(px 0 200)x$(px 0 "$row_h")+$((x - $(px 0 50)))+$(px "$oy" "$input_bar + $head_h + $row_h * 2 + 4")" \
    -depth 8 txt:- 2>/dev/null | sed -nE 's/^[0-9]+,[0-9]+: \(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
    awk '$1 < 100 && $2 < 100 && $3 < 100 { n++ } END { print n + 0 }')
  import -window root "$SCENARIO_DIR/long_cell_editor.png" 2>/dev/null
  [ "$dark" -gt 20 ] || scenario_fail "the editor shows no text ($dark dark pixels)"
  xdotool key End type X
  xdotool key Return
  scenario_wait '\] EDITOR close col=1 row=1 accept=1 saved=1$' 60
  scenario_button 103
  scenario_wait '\] DIALOG save$'
  scenario_file_dialog "Save As" "$data/copy.csv"
  scenario_wait "\\] SAVE ok Z:.*copy.csv\$" 60
  sed 's/^end"\r$/endX"\r/' "$csv" | cmp - "$data/copy.csv" ||
    scenario_fail "the saved file differs from the source by more than the X"
  scenario_close
  scenario_finish
}

# The last TABSTRIP line's figure after WORD (for "tab N": its centre, "close": its close button).
strip_point() {
  grep '\] TABSTRIP ' "$SCENARIO_LOG" | tail -1 | sed -nE "s/.*$1 (-?[0-9]+) (-?[0-9]+).*/\1 \2/p"
}
strip_tab() {
  grep '\] TABSTRIP ' "$SCENARIO_LOG" | tail -1 | tr '|' '\n' | grep -E "^ tab $1 " |
    sed -nE "s/^ tab $1 (-?[0-9]+) (-?[0-9]+) close (-?[0-9]+) (-?[0-9]+) .*/$2/p"
}

row_tabs() {
  start tabs
  cp "$source_csv" "$data/first.csv"
  printf 'second,file\r\n1,2\r\n3,4\r\n5,6\r\n7,8\r\n9,10\r\n' >"$data/second.csv"
  scenario_wait '\] TABSTRIP count 1 active 0 .* tab 0 [0-9 -]+ close [0-9 -]+ Sheet1$'
  scenario_open "$data/first.csv"
  loaded 4
  scenario_wait '\] TABSTRIP count 1 active 0 .* first\.csv$'
  # The add button opens the file dialog; the file goes into a second table.
  local before
  before=$(grep -c '\] DIALOG open$' "$SCENARIO_LOG")
  # shellcheck disable=SC2046
  xdotool mousemove $(strip_point add) click 1
  scenario_wait_count '\] DIALOG open$' $((before + 1))
  scenario_file_dialog Open "$data/second.csv"
  loaded 6
  scenario_wait '\] TABSTRIP count 2 active 1 .* first\.csv \| tab 1 .* second\.csv$'
  rows_drawn
  # The strip as a person sees it: both names in their tabs.
  local tab_x tab_y strip
  read -r tab_x tab_y < <(strip_tab 0 '\1 \2')
  strip="700x32+$((tab_x - 110))+$((tab_y - 16))"
  import -window root -crop "$strip" "$SCENARIO_DIR/tabs.png" 2>/dev/null
  local i dark
  for i in 0 1; do
    read -r x y < <(strip_tab $i '\1 \2')
    dark=$(import -window root -crop "120x16+$((x - 80))+$((y - 8))" -depth 8 txt:- 2>/dev/null |
      sed -nE 's/^[0-9]+,[0-9]+: \(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/p' |
      awk '$1 < 100 && $2 < 100 && $3 < 100 { n++ } END { print n + 0 }')
    [ "$dark" -gt 20 ] || scenario_fail "tab $i shows no name ($dark dark pixels)"
  done
  # A click on the first tab shows its table.
  # shellcheck disable=SC2046
  xdotool mousemove $(strip_tab 0 '\1 \2') click 1
  scenario_wait '\] TABS active 0 count 2$'
  scenario_wait '\] TABSTRIP count 2 active 0 '
  change_something
  scenario_wait '\] TABSTRIP count 2 active 0 .* first\.csv \* \| tab 1 .* second\.csv$'
  import -window root -crop "$strip" "$SCENARIO_DIR/tabs_modified.png" 2>/dev/null
  # Its close button asks about that table by name; Cancel keeps it, Yes writes it (the same
  # bytes: the change was no edit of a cell) and closes it.
  # shellcheck disable=SC2046
  xdotool mousemove $(strip_tab 0 '\3 \4') click 1
  scenario_wait '\] BOX Unsaved Changes: "first\.csv" has unsaved changes\. '
  scenario_keys_to "Unsaved Changes" Escape
  scenario_wait '\] BOX answered 2$'
  grep -q '\] TABS removed ' "$SCENARIO_LOG" && scenario_fail "Cancel closed the tab"
  scenario_window_gone "Unsaved Changes"
  # shellcheck disable=SC2046
  xdotool mousemove $(strip_tab 0 '\3 \4') click 1
  scenario_wait_count '\] BOX Unsaved Changes: "first\.csv"' 2
  scenario_keys_to "Unsaved Changes" y
  scenario_wait "\\] SAVE ok Z:.*first\\.csv\$"
  scenario_wait '\] TABS removed 0 count 1 active 0$'
  scenario_wait '\] TABSTRIP count 1 active 0 .* tab 0 .* second\.csv$'
  cmp "$source_csv" "$data/first.csv" || scenario_fail "the saved file differs from the source"
  # The one table left is not modified: the window closes without a question.
  scenario_close
  scenario_finish
  grep -q '\] BOX Unsaved Changes: You have' "$SCENARIO_LOG" &&
    scenario_fail "the close asked about the closed tab's changes"
}

# edit_a ROW TEXT: column A's cell of that row (physical, 0-based) of the active table gets TEXT
# through the in-cell editor.
edit_a() {
  scenario_geometry
  local x y n attempt i
  x=$(px "$ox" "$head_w + 20") y=$(px "$oy" "$input_bar + $head_h + $row_h * ($1 + 0.5)")
  n=$(grep -c "\\] EDITOR open col=0 row=$1\$" "$SCENARIO_LOG")
  for attempt in 1 2 3 4 5; do
    xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
    for ((i = 0; i < 60; i++)); do
      [ "$(grep -c "\\] EDITOR open col=0 row=$1\$" "$SCENARIO_LOG")" -gt "$n" ] && break 2
      sleep 0.05
    done
  done
  scenario_wait_count "\\] EDITOR open col=0 row=$1\$" $((n + 1)) 1
  n=$(grep -c "\\] EDITOR close col=0 row=$1 accept=1 saved=1\$" "$SCENARIO_LOG")
  xdotool key ctrl+a type "$2"
  xdotool key Return
  scenario_wait_count "\\] EDITOR close col=0 row=$1 accept=1 saved=1\$" $((n + 1))
}

# close_again N: the close button until the unsaved-changes question is logged N times (under
# Wine a click right after a box went is now and then lost).
close_again() {
  local attempt i
  for attempt in 1 2 3 4 5; do
    scenario_close
    for ((i = 0; i < 60; i++)); do
      [ "$(grep -c '\] BOX Unsaved Changes: ' "$SCENARIO_LOG")" -ge "$1" ] && break 2
      sleep 0.05
    done
  done
  scenario_wait_count '\] BOX Unsaved Changes: ' "$1"
}

# changed_box NAME N PNG [shown]: the N-th box about a changed file names NAME; its screenshot.
changed_box() {
  scenario_wait_count "\\] BOX File Changed: $1 was changed since it was opened\\. Replace it with this table\\?\$" "$2"
  scenario_window "File Changed" >/dev/null
  # With "shown": the table shown for the question drawn under the box.
  [ "${4:-}" = shown ] && scenario_wait_paint_since '\] BOX File Changed: ' first
  import -window root "$SCENARIO_DIR/$3" 2>/dev/null
}

# open_same_twice CSV: the source copied to CSV, opened in two tabs (the second shown);
# first.expected is the file as edit_first's change makes it.
open_same_twice() {
  cp "$source_csv" "$1"
  sed 's/^Oslo,/Tromso,/' "$source_csv" >"$data/first.expected"
  scenario_open "$1"
  loaded 4
  # The same file again: a second tab, allowed.
  scenario_open "$1"
  scenario_wait_count '\] LOAD done rows=4 ' 2 120
  scenario_wait '\] TABS active 1 count 2$'
  rows_drawn
}

# edit_first: the first tab shown and its table edited.
edit_first() {
  # shellcheck disable=SC2046
  xdotool mousemove $(strip_tab 0 '\1 \2') click 1
  scenario_wait '\] TABS active 0 count 2$'
  scenario_wait_paint_since '\] TABS active 0 count 2$'
  edit_a 2 Tromso
}

row_changed_tabs() {
  start changed_tabs
  local csv="$data/same.csv"
  sed 's/^Amsterdam,/Bergen,/' "$source_csv" >"$data/second.expected"
  open_same_twice "$csv"
  edit_a 1 Bergen
  edit_first
  cmp "$source_csv" "$csv" || scenario_fail "an edit wrote the file"
  close_again 1
  scenario_keys_to "Unsaved Changes" y
  # The first table is written in place; the second then finds its file changed.
  scenario_wait "\\] SAVE ok Z:.*same\\.csv\$"
  # The table that would replace the file is shown for the question.
  scenario_wait_count '\] TABS active 1 count 2$' 2
  changed_box 'same\.csv' 1 changed_tabs.png shown
  cmp "$data/first.expected" "$csv" || scenario_fail "the first table's save is not in the file"
  scenario_keys_to "File Changed" n
  scenario_wait '\] SAVE refused: changed since read Z:.*same\.csv$'
  scenario_window_gone "File Changed"
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "No to replacing the file closed the program"
  cmp "$data/first.expected" "$csv" || scenario_fail "No replaced the file"
  [ "$(grep -c '\] SAVE ok ' "$SCENARIO_LOG")" -eq 1 ] || scenario_fail "No wrote the file"
  # Again: only the second table has unsaved changes, and it asks again; Yes writes it.
  close_again 2
  scenario_keys_to "Unsaved Changes" y
  changed_box 'same\.csv' 2 changed_tabs_again.png
  scenario_keys_to "File Changed" y
  scenario_finish
  cmp "$data/second.expected" "$csv" || scenario_fail "Yes did not write the second table"
}

row_unedited_tab() {
  start unedited_tab
  local csv="$data/same.csv"
  open_same_twice "$csv"
  edit_first
  # shellcheck disable=SC2046
  xdotool mousemove $(strip_tab 0 '\3 \4') click 1
  scenario_wait '\] BOX Unsaved Changes: "same\.csv" has unsaved changes\. '
  scenario_keys_to "Unsaved Changes" y
  scenario_wait "\\] SAVE ok Z:.*same\\.csv\$"
  scenario_wait '\] TABS removed 0 count 1 active 0$'
  cmp "$data/first.expected" "$csv" || scenario_fail "the first table's save is not in the file"
  # The table left shows what the file no longer holds: it counts as changed.
  scenario_wait '\] TABSTRIP count 1 active 0 .* tab 0 .* same\.csv \*$'
  scenario_button 103
  scenario_wait '\] DIALOG save$'
  grep -q '\] SAVE refused: No changes' "$SCENARIO_LOG" && scenario_fail "Save said there was nothing to save"
  scenario_keys_to "Save As" Escape
  scenario_wait '\] DIALOG save cancelled$'
  scenario_window_gone "Save As"
  close_again 2
  scenario_keys_to "Unsaved Changes" y
  changed_box 'same\.csv' 1 unedited_tab.png
  scenario_keys_to "File Changed" n
  scenario_wait '\] SAVE refused: changed since read Z:.*same\.csv$'
  scenario_window_gone "File Changed"
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "No to replacing the file closed the program"
  close_again 3
  scenario_keys_to "Unsaved Changes" n
  scenario_finish
  cmp "$data/first.expected" "$csv" || scenario_fail "the unedited table replaced the file"
  [ "$(grep -c '\] SAVE ok ' "$SCENARIO_LOG")" -eq 1 ] || scenario_fail "the unedited table wrote the file"
}

row_changed_file() {
  start changed_file
  local csv="$data/app.csv"
  cp "$source_csv" "$csv"
  scenario_open "$csv"
  loaded 4
  rows_drawn
  edit_a 1 Bergen
  # Another program appends a line.
  printf 'Rome,2873000,added\r\n' >>"$csv"
  cp "$csv" "$data/appended.expected"
  close_again 1
  scenario_keys_to "Unsaved Changes" y
  changed_box 'app\.csv' 1 changed_file.png
  scenario_keys_to "File Changed" n
  scenario_wait '\] SAVE refused: changed since read Z:.*app\.csv$'
  scenario_window_gone "File Changed"
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "No to replacing the file closed the program"
  cmp "$data/appended.expected" "$csv" || scenario_fail "No changed the appended file"
  grep -qE '\] SAVE (started|ok) ' "$SCENARIO_LOG" && scenario_fail "No wrote the file"
  close_again 2
  scenario_keys_to "Unsaved Changes" y
  changed_box 'app\.csv' 2 changed_file_again.png
  scenario_keys_to "File Changed" y
  scenario_finish
  sed 's/^Amsterdam,/Bergen,/' "$source_csv" | cmp - "$csv" || scenario_fail "Yes did not write the table"
}

row_collection() {
  start collection
  local csv="$data/cities.csv"
  printf 'city,id\r\nRome,1\r\nOslo,2\r\nRome,3\r\nLima,4\r\nRome,5\r\n' >"$csv"
  cp "$csv" "$data/before.csv"
  scenario_open "$csv"
  loaded 6
  rows_drawn
  scenario_geometry
  xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(px "$oy" "$input_bar + $head_h + $row_h * 1.5")" click 1
  scenario_wait '\] SELECT cell col=0 row=1$' 10
  xdotool key ctrl+f
  scenario_wait '\] SEARCH open col=0$' 10
  scenario_wait '\] SEARCH layout ' 1
  xdotool type --delay 20 'Rome'
  xdotool key Return
  scenario_wait '\] SEARCH done hits=3 ' 30
  # shellcheck disable=SC2046
  xdotool mousemove $(scenario_search_point add) click 1
  scenario_wait '\] COLLECTION size=3 filter=0 ' 10
  # shellcheck disable=SC2046
  xdotool mousemove $(scenario_search_point show) click 1
  scenario_wait '\] COLLECTION size=3 filter=1 rows=3$' 10
  scenario_wait_paint_since '\] COLLECTION size=3 filter=1 rows=3$'
  # Nothing was edited: Save still writes the rows shown, through Save As, never in place.
  scenario_button 103
  scenario_wait '\] DIALOG save shown rows$' 10
  scenario_window "Save As - only the shown rows are written" >/dev/null
  import -window root "$SCENARIO_DIR/collection_save.png" 2>/dev/null
  scenario_file_dialog "Save As - only the shown rows are written" "$data/rome.csv"
  scenario_wait '\] SAVE ok Z:.*rome\.csv$' 20
  grep -q '\] SAVE refused: No changes' "$SCENARIO_LOG" && scenario_fail "Save said there was nothing to save"
  printf 'Rome,1\r\nRome,3\r\nRome,5\r\n' | cmp - "$data/rome.csv" ||
    scenario_fail "the saved file holds other rows than the collection's: $(tr '\r\n' ' |' <"$data/rome.csv")"
  cmp "$data/before.csv" "$csv" || scenario_fail "the table's own file changed"
  scenario_close
  scenario_finish
}

row_utf16() {
  start utf16
  cp "$source_csv" "$data/good.csv"
  # "a,b" and a line end in UTF-16 after its byte order mark.
  printf '\xff\xfea\x00,\x00b\x00\n\x00' >"$data/wide.csv"
  scenario_open "$data/good.csv"
  loaded 4
  rows_drawn
  scenario_open "$data/wide.csv"
  scenario_wait '\] TABS added 1 count 2 '
  scenario_wait '\] BOX Error: The file could not be opened:\|Z:.*wide\.csv\|\|Failed to import CSV: wide\.csv is UTF-16; save it as UTF-8 and open it again$' 60
  scenario_window "Error" >/dev/null
  import -window root "$SCENARIO_DIR/utf16.png" 2>/dev/null
  scenario_keys_to "Error" Return
  scenario_wait '\] TABS removed 1 count 1 active 0$'
  scenario_wait '\] TABSTRIP count 1 active 0 .* tab 0 .* good\.csv$'
  kill -0 "$SCENARIO_PID" 2>/dev/null || scenario_fail "the refused file ended the program"
  scenario_close
  scenario_finish
}

[ $# -gt 0 ] || set -- start open_save save_as unsupported second_open unsaved readonly save_loading \
  long_path tabs changed_tabs unedited_tab changed_file collection utf16
for row in "$@"; do
  declare -F "row_$row" >/dev/null || {
    echo "no scenario row \"$row\"" >&2
    exit 2
  }
  "row_$row"
  echo "main window scenario $row passed"
done
