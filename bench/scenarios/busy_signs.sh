#!/usr/bin/env bash
# What the window shows while a long step holds it, under Wine: column steps on a big table and
# the save of a bigger one. A benchmark: it prints figures and judges nothing.
# Usage (under scripts/wine-harness):
#   busy_signs.sh STEPS.csv SAVE.csv ROUNDS NAME=WINDOWS_BUILD [NAME=...]
# (STEPS.csv the 100 MB file, SAVE.csv the 1 GB one). Each round runs every build in turn, so a
# base and a change alternate under the same load. While they run, the shown table is marked for
# repainting every 50 ms (post_command.exe repaint), so a free window paints at least that often.
#   steps  STEPS.csv opened and its indexes built; cell D1 clicked; Delete Column (command 111)
#          and Undo (106), first as it is, then with the filter row shown and "Berlin" typed into
#          column D's filter. For each step "paint" is the longest time without a paint from the
#          command's line to the end of the table's first paint after the step (what a person
#          waits for), "sign" the time from the command to the busy sign (the program's
#          "BUSY shown" line; "-" when none came).
#   save   SAVE.csv opened and its indexes built; Save As (104) to a new file; 1.5 s after SAVE
#          started a click on a cell: "click" is from the last log line before the click to its
#          first answer (the wait cursor's "BUSY input click", else the click's own "SELECT cell"
#          after the write); "save" SAVE started to SAVE ok, "gap" the longest time without a
#          paint in that span; then the filter row shown and hidden (a change) and the window
#          closed with Yes, which writes the saved file in place: "close" and "close_gap" the same
#          from the Yes to SAVE ok. The status lines logged during each write follow on lines of
#          their own: how many, and the first and last of them that show a slot.
#   edit   SAVE.csv opened and its indexes built; a cell deleted, Save As to a new file; as soon as
#          SAVE ok is logged, Delete pressed on the selected cell: "edit" is from SAVE ok to the
#          Delete's "DELETE selection ok=1", "edit_gap" the longest time without a paint from
#          SAVE ok to the table's first paint after the Delete.
#   quit   SAVE.csv opened; as soon as its rows show, a cell deleted; at the status slot's
#          "Indexing 1/10" the window closed and the question answered No: "quit" is from the
#          answer to "EXIT code 0", "quit_gap" the longest time without a paint in that span.
#   yes    a copy of SAVE.csv opened; as soon as its rows show, a cell deleted; at "Indexing 1/10"
#          the window closed and the question answered Yes, which writes the copy in place:
#          "yes_save" is from the answer to SAVE ok, "yes_exit" from SAVE ok to "EXIT code 0",
#          "file" whether the copy then holds the source with that one cell emptied ("cell@N",
#          N its line).
# BUSY_BENCH_PARTS (default "steps save") names the parts to run; a part left out shows "-".
# Commands and repaint marks go through $WINDOW_BENCH_TICKER (default the build's own
# tests/post_command.exe), so a build without its test tools can be measured with another's.
# Scratch files go to $WINDOW_BENCH_DIR (default /work/data/$USER-window-bench), never into the
# repo; with WINDOW_BENCH_LOGS set, each run's test log is kept there as NAME-PART-ROUND.log.
set -u
source "$(dirname "$0")/../../scripts/lib/scenario.sh"
[ $# -ge 4 ] || {
  echo "usage: busy_signs.sh STEPS.csv SAVE.csv ROUNDS NAME=WINDOWS_BUILD..." >&2
  exit 2
}
steps_data=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
save_data=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
rounds=$3
shift 3
source "$(dirname "$0")/window_bench_lib.sh"

# The time of the last line of the log; prints "line ms".
log_last() {
  awk '{ t = $0; sub(/^\[ */, "", t); sub(/\].*/, "", t); n = NR; last = t }
       END { if (n) print n, last }' "$SCENARIO_LOG"
}

# open_shown NAME BUILD DATA: the program started with a fresh index cache, DATA opened and its
# rows drawn, the table's geometry read; starts the repaint ticker ($ticking). $done_at is the
# load's "LOAD done" line ("line ms").
open_shown() {
  clear_index_cache
  scenario_start "busy_signs_$1" "$2/Tablarium.exe"
  scenario_wait '\] READY main ' 120
  scenario_wait '\] PAINT title #' 120
  scenario_wait '\] STATUS ' 120
  scenario_open "$3"
  local started
  started=$(wait_log_at 1 '\] LOAD started ' 120)
  done_at=$(wait_log_at "${started%% *}" '\] LOAD done ' 1200)
  wait_log_at "${done_at%% *}" '\] PAINT table #' 600 >/dev/null
  scenario_geometry
  tool=${WINDOW_BENCH_TICKER:-$2/tests/post_command.exe}
  "$TABLARIUM_PID_HOLD" "$TABLARIUM_WINE" "$tool" repaint 50 3600 </dev/null >/dev/null 2>&1 &
  ticking=$!
}

# open_loaded NAME BUILD DATA: as open_shown, and the indexes built.
open_loaded() {
  open_shown "$@"
  wait_log_at "${done_at%% *}" '\] LOAD complete$' 2400 >/dev/null
}

close_program() {
  kill "$ticking" 2>/dev/null
  wait "$ticking" 2>/dev/null
}

# close_answering KEY: the main window's close button, and KEY (y or n) to "Unsaved Changes".
close_answering() {
  local asked
  asked=$(grep -c '\] BOX Unsaved Changes: ' "$SCENARIO_LOG")
  scenario_close
  scenario_wait_count '\] BOX Unsaved Changes: ' $((asked + 1)) 60
  scenario_keys_to "Unsaved Changes" "$1"
}

# save_as FILE: Save As (command 104) and FILE typed into its dialog.
save_as() {
  local before
  before=$(grep -c '\] DIALOG save$' "$SCENARIO_LOG")
  tablarium_wine "$tool" 104 </dev/null >/dev/null 2>&1 ||
    scenario_fail "post_command.exe 104 failed"
  scenario_wait_count '\] DIALOG save$' $((before + 1)) 60
  scenario_file_dialog "Save As" "$1"
}

# keep_log NAME PART: with WINDOW_BENCH_LOGS set, the run's test log kept there.
keep_log() {
  [ -n "${WINDOW_BENCH_LOGS:-}" ] || return 0
  mkdir -p "$WINDOW_BENCH_LOGS" && cp "$SCENARIO_LOG" "$WINDOW_BENCH_LOGS/$1-$2-$round.log"
}

# timed_step COMMAND REGEX: posts the command and waits for REGEX (the step's own line, or
# the command's) and the table's first paint after it; prints "table/gap/sign": from the command
# to the end of that paint, the longest time without any paint (the status bar's included) in
# that span, and to the busy sign ("-" without one).
timed_step() {
  local from at done_at painted sign
  from=$(($(wc -l <"$SCENARIO_LOG") + 1))
  tablarium_wine "$tool" "$1" </dev/null >/dev/null 2>&1 || scenario_fail "post_command.exe $1 failed"
  at=$(wait_log_at "$from" "\\] COMMAND $1\$" 60)
  done_at=$(wait_log_at "${at%% *}" "$2" 600)
  painted=$(wait_log_at "${done_at%% *}" '\] PAINT table #' 600)
  sign=$(log_at "${at%% *}" '\] BUSY shown ')
  if [ -n "$sign" ] && [ "${sign%% *}" -lt "${painted%% *}" ]; then
    sign=$(awk -v a="${at#* }" -v b="${sign#* }" 'BEGIN { printf "%.0f", b - a }')
  else
    sign=-
  fi
  awk -v a="${at#* }" -v b="${painted#* }" -v g="$(gap "${at%% *}" "${at#* }" "${painted%% *}" \
    "${painted#* }")" -v s="$sign" 'BEGIN { printf "%.0f/%d/%s\n", b - a, g, s }'
}

# steps_run NAME BUILD: prints "del undo del_f undo_f", each "paint/sign".
steps_run() {
  open_loaded "$1-steps" "$2" "$steps_data"
  local strip_y edges dx row0 filter_y out=() del undo
  strip_y=$(px "$oy" "$input_bar + $head_h - 2")
  mapfile -t edges < <(scenario_dark_runs "$(px "$ox" "$head_w + 1")" "$strip_y" 1500 215)
  [ "${#edges[@]}" -ge 4 ] || scenario_fail "no column edges in the header (${edges[*]:-none})"
  dx=$(((edges[2] + edges[3]) / 2))
  row0=$(px "$oy" "$input_bar + $head_h + $row_h / 2")
  for filtered in 0 1; do
    if [ "$filtered" = 1 ]; then
      # The filter row, "Berlin" in column D's filter; the click there leaves no cell selected,
      # so D1 (below the filter row) is clicked again.
      local commands
      commands=$(grep -c '\] COMMAND 304$' "$SCENARIO_LOG")
      scenario_button 304
      scenario_wait_count '\] COMMAND 304$' $((commands + 1)) 60
      scenario_wait_paint_since '\] COMMAND 304$'
      filter_y=$(px "$oy" "$input_bar + $head_h + 12")
      local paints
      paints=$(scenario_paints)
      xdotool mousemove "$dx" "$filter_y" click 1
      xdotool type --delay 30 'Berlin'
      xdotool key Return
      scenario_wait_paint_after "$paints"
      scenario_wait '\] PAINT table #[0-9]+ hr=0x00000000 ms=[0-9.]+ rows [0-9]+-[0-9]+ of [0-9]{1,4}$' 120
      row0=$(px "$oy" "$input_bar + $head_h + 25 + $row_h / 2")
    fi
    local selected
    selected=$(grep -c '\] SELECT cell col=3 row=0$' "$SCENARIO_LOG")
    xdotool mousemove "$dx" "$row0" click 1
    scenario_wait_count '\] SELECT cell col=3 row=0$' $((selected + 1)) 60
    del=$(timed_step 111 '\] EDIT delete_column row=-?[0-9]+ col=3 ok=1$')
    undo=$(timed_step 106 '\] COMMAND 106$')
    out+=("$del" "$undo")
  done
  # The steps' changes are dropped.
  close_program
  close_answering n
  scenario_finish
  keep_log "$1" steps
  echo "${out[*]}"
}

# status_during FROM TO: "N|first|last" of the STATUS lines between two log lines that show a
# slot (N counts every status line there).
status_during() {
  awk -v a="$1" -v b="$2" 'NR > a && NR < b && /\] STATUS / {
      n++; s = $0; sub(/.*\] STATUS /, "", s)
      if (s ~ / \| slot /) { if (first == "") first = s; last = s } }
    END { printf "%d|%s|%s\n", n, first, last }' "$SCENARIO_LOG"
}

# save_run NAME BUILD: prints "click save gap close close_gap" on its first line, then the status
# lines of the two writes.
save_run() {
  local out="$scratch/busy_saved_$1.csv"
  rm -f "$out"
  open_loaded "$1-save" "$2" "$save_data"
  local start end back clicked answer
  save_as "$out"
  start=$(wait_log_at 1 '\] SAVE started ' 120)
  sleep 1.5
  clicked=$(log_last)
  xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(px "$oy" "$input_bar + $head_h + $row_h * 3.5")" click 1
  # With BUSY_BENCH_SHOTS set, a picture of the window while it writes, the click just made.
  if [ -n "${BUSY_BENCH_SHOTS:-}" ]; then
    sleep 0.7
    import -window root "$BUSY_BENCH_SHOTS/$1-save.png"
  fi
  end=$(wait_log_at "${start%% *}" '\] SAVE (ok|failed) ' 2400)
  grep -q '\] SAVE ok ' "$SCENARIO_LOG" || scenario_fail "the save failed"
  answer=$(log_at "$((${clicked%% *} + 1))" '\] (BUSY input click|SELECT cell )')
  [ -n "$answer" ] || answer=$(wait_log_at "${end%% *}" '\] SELECT cell ' 600)
  back=$(wait_log_at "${end%% *}" '\] PAINT table #' 600)
  local commands yes saved_close
  commands=$(grep -c '\] COMMAND 304$' "$SCENARIO_LOG")
  scenario_button 304
  scenario_wait_count '\] COMMAND 304$' $((commands + 1)) 600
  scenario_button 304
  scenario_wait_count '\] COMMAND 304$' $((commands + 2)) 600
  close_answering y
  yes=$(wait_log_at "${back%% *}" '\] BOX answered 6$' 60)
  saved_close=$(wait_log_at "${yes%% *}" '\] SAVE (ok|failed|refused)' 2400)
  close_program
  scenario_finish
  keep_log "$1" save
  rm -f "$out"
  awk -v c="${clicked#* }" -v a="${answer#* }" -v s="${start#* }" -v e="${end#* }" \
    -v y="${yes#* }" -v z="${saved_close#* }" \
    -v g="$(gap "${start%% *}" "${start#* }" "${end%% *}" "${end#* }")" \
    -v h="$(gap "${yes%% *}" "${yes#* }" "${saved_close%% *}" "${saved_close#* }")" \
    'BEGIN { printf "%.0f %.0f %d %.0f %d\n", a - c, e - s, g, z - y, h }'
  echo "  save:  $(status_during "${start%% *}" "${end%% *}")"
  echo "  close: $(status_during "${yes%% *}" "${saved_close%% *}")"
}

# select_cell ROW: clicks the first column's cell in that shown row (from 0); waits for its line.
select_cell() {
  local selected
  selected=$(grep -c '\] SELECT cell ' "$SCENARIO_LOG")
  xdotool mousemove "$(px "$ox" "$head_w + 10")" "$(px "$oy" "$input_bar + $head_h + $row_h * ($1 + 0.5)")" click 1
  scenario_wait_count '\] SELECT cell ' $((selected + 1)) 60
}

# delete_cell: the first column's fourth row selected and emptied with Delete; waits for its line.
delete_cell() {
  local deleted
  deleted=$(grep -c '\] DELETE selection ok=1$' "$SCENARIO_LOG")
  select_cell 3
  xdotool key Delete
  scenario_wait_count '\] DELETE selection ok=1$' $((deleted + 1)) 600
}

# edit_run NAME BUILD: prints "edit edit_gap".
edit_run() {
  local out="$scratch/busy_edit_$1.csv"
  rm -f "$out"
  open_loaded "$1-edit" "$2" "$save_data"
  delete_cell
  # The Delete after the save empties a cell that still holds a value.
  select_cell 5
  local saved deleted painted
  save_as "$out"
  saved=$(wait_log_at 1 '\] SAVE (ok|failed) ' 2400)
  grep -q '\] SAVE ok ' "$SCENARIO_LOG" || scenario_fail "the save failed"
  xdotool key Delete
  deleted=$(wait_log_at "${saved%% *}" '\] DELETE selection ok=1$' 600)
  painted=$(wait_log_at "${deleted%% *}" '\] PAINT table #' 600)
  close_program
  close_answering n
  scenario_finish
  keep_log "$1" edit
  rm -f "$out"
  awk -v s="${saved#* }" -v d="${deleted#* }" \
    -v g="$(gap "${saved%% *}" "${saved#* }" "${painted%% *}" "${painted#* }")" \
    'BEGIN { printf "%.0f %d\n", d - s, g }'
}

# close_early NAME BUILD DATA KEY CODE: DATA opened, a cell deleted as soon as its rows show, the
# window closed at the status slot's "Indexing 1/10" and KEY given to the question; $answered is
# the line of its answer CODE ("line ms").
close_early() {
  open_shown "$1" "$2" "$3"
  delete_cell
  wait_log_at "${done_at%% *}" '\] STATUS .*\| slot Indexing 1/10' 1200 >/dev/null
  close_answering "$4"
  answered=$(wait_log_at "${done_at%% *}" "\\] BOX answered $5\$" 60)
}

# quit_run NAME BUILD: prints "quit quit_gap".
quit_run() {
  local done_at answered no ended
  close_early "$1-quit" "$2" "$save_data" n 7
  no=$answered
  ended=$(wait_log_at "${no%% *}" '\] EXIT code ' 600)
  close_program
  scenario_finish
  keep_log "$1" quit
  awk -v a="${no#* }" -v e="${ended#* }" \
    -v g="$(gap "${no%% *}" "${no#* }" "${ended%% *}" "${ended#* }")" \
    'BEGIN { printf "%.0f %d\n", e - a, g }'
}

# saved_as_source SAVED SOURCE: "cell@N" when SAVED (its line ends CR LF or LF) is SOURCE (LF
# only) with the first field of line N emptied (delete_cell's edit) and nothing else changed,
# else "differs@N" (N the first line that differs; both lines then kept in $WINDOW_BENCH_LOGS,
# when set) or "unchanged".
saved_as_source() {
  local lf="$1.lf" at line verdict
  tr -d '\r' <"$1" >"$lf"
  if at=$(cmp "$lf" "$2" 2>&1); then
    verdict=unchanged
  else
    line=$(echo "$at" | sed -nE 's/.*line ([0-9]+).*/\1/p' | head -1)
    line=${line:-0}
    if [ "$line" -gt 0 ] &&
      [ "$(sed -n "${line}{p;q}" "$lf")" = "$(sed -n "${line}{p;q}" "$2" | sed 's/^[^,]*//')" ] &&
      cmp -s <(tail -n +$((line + 1)) "$lf") <(tail -n +$((line + 1)) "$2"); then
      verdict="cell@$line"
    else
      verdict="differs@$line"
      if [ -n "${WINDOW_BENCH_LOGS:-}" ]; then
        { echo "$at"; sed -n "${line}{p;q}" "$lf"; sed -n "${line}{p;q}" "$2"; } \
          >"$WINDOW_BENCH_LOGS/differs-$(basename "$1").txt"
      fi
    fi
  fi
  rm -f "$lf"
  echo "$verdict"
}

# yes_run NAME BUILD: prints "yes_save yes_exit file".
yes_run() {
  local copy="$scratch/busy_yes_$1.csv" done_at answered yes saved ended file
  cp "$save_data" "$copy"
  close_early "$1-yes" "$2" "$copy" y 6
  yes=$answered
  saved=$(wait_log_at "${yes%% *}" '\] SAVE (ok|failed|refused)' 2400)
  grep -q '\] SAVE ok ' "$SCENARIO_LOG" || scenario_fail "the close's save failed"
  ended=$(wait_log_at "${saved%% *}" '\] EXIT code ' 600)
  close_program
  scenario_finish
  keep_log "$1" yes
  file=$(saved_as_source "$copy" "$save_data")
  rm -f "$copy"
  awk -v y="${yes#* }" -v s="${saved#* }" -v e="${ended#* }" -v f="$file" \
    'BEGIN { printf "%.0f %.0f %s\n", s - y, e - s, f }'
}

printf '%-8s %5s %16s %16s %16s %16s %7s %7s %7s %7s %9s %6s %8s %6s %8s %8s %8s %6s %s\n' build \
  round del undo del_f undo_f click save gap close close_gap edit edit_gap quit quit_gap yes_save \
  yes_exit file load
echo "(del, undo: ms to the table's paint / longest ms without any paint / ms to the busy sign;"
echo " _f: with the filter; click, save, gap, close, close_gap, edit, edit_gap, quit, quit_gap,"
echo " yes_save, yes_exit in ms; file: the close's save against the source)"
for ((round = 1; round <= rounds; round++)); do
  for spec in "$@"; do
    name=${spec%%=*}
    win=$(cd "${spec#*=}" && pwd)
    load_before=$(load)
    del=- undo=- delf=- undof=- save_out="- - - - -" edit_out="- -" quit_out="- -" yes_out="- - -"
    parts=" ${BUSY_BENCH_PARTS:-steps save} "
    [[ $parts == *" steps "* ]] && read -r del undo delf undof < <(steps_run "$name" "$win")
    [[ $parts == *" save "* ]] && save_out=$(save_run "$name" "$win")
    [[ $parts == *" edit "* ]] && edit_out=$(edit_run "$name" "$win")
    [[ $parts == *" quit "* ]] && quit_out=$(quit_run "$name" "$win")
    [[ $parts == *" yes "* ]] && yes_out=$(yes_run "$name" "$win")
    read -r click save sgap closing cgap < <(echo "$save_out" | head -1)
    read -r edit egap <<<"$edit_out"
    read -r quit qgap <<<"$quit_out"
    read -r ysave yexit yfile <<<"$yes_out"
    printf '%-8s %5d %16s %16s %16s %16s %7s %7s %7s %7s %9s %6s %8s %6s %8s %8s %8s %6s %s\n' \
      "$name" "$round" "$del" "$undo" "$delf" "$undof" "$click" "$save" "$sgap" "$closing" \
      "$cgap" "$edit" "$egap" "$quit" "$qgap" "$ysave" "$yexit" "$yfile" "$load_before->$(load)"
    echo "$save_out" | tail -n +2
  done
done
