# Helpers for front-end scenarios (sourced). A scenario runs under scripts/wine-harness, starts
# Tablarium.exe with a test log, waits for the log's lines (never for fixed times), drives the
# program with xdotool and reads evidence: the log, pixels of the display, the exit code.
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

scenario_fail() {
  echo "SCENARIO FAILED: $*" >&2
  scenario_report_end
  # The display as it was, for a look afterwards.
  [ -n "${SCENARIO_DIR:-}" ] && import -window root "$SCENARIO_DIR/failure.png" 2>/dev/null &&
    echo "the display: $SCENARIO_DIR/failure.png" >&2
  if [ -n "${SCENARIO_LOG:-}" ] && [ -f "$SCENARIO_LOG" ]; then
    echo "---- test log" >&2
    cat "$SCENARIO_LOG" >&2
  elif [ -n "${SCENARIO_LOG:-}" ]; then
    # The program opens its log first: without one it never reached its own code.
    echo "no test log was made: $SCENARIO_LOG" >&2
  fi
  [ -n "${SCENARIO_PID:-}" ] && kill "$SCENARIO_PID" 2>/dev/null
  exit 1
}

# scenario_report_end: when the program has ended, its exit code and what it and Wine wrote on
# stderr and stdout, so that a program gone before its first log line says why.
scenario_report_end() {
  local rc=${SCENARIO_RC:-}
  if [ -z "$rc" ]; then
    [ -n "${SCENARIO_PID:-}" ] && ! kill -0 "$SCENARIO_PID" 2>/dev/null || return 0
    wait "$SCENARIO_PID"
    rc=$?
    SCENARIO_PID=""
  fi
  if [ "$rc" -gt 128 ]; then
    echo "the program has ended: killed by signal $((rc - 128))" >&2
  else
    echo "the program has ended: exit code $rc" >&2
  fi
  local f
  for f in stderr stdout; do
    [ -s "$SCENARIO_DIR/$f.txt" ] || continue
    echo "---- its $f (the last 100 lines)" >&2
    tail -n 100 "$SCENARIO_DIR/$f.txt" >&2
  done
}

# scenario_start NAME EXE [args...]: a fresh work folder beside the prefix, the program started
# in the background with TABLARIUM_TEST_LOG naming its log (as a Z: path for Windows). Wine's
# error messages stay on (only its fixme notes are off), in stderr.txt there.
scenario_start() {
  [ -n "${DISPLAY:-}" ] && [ -n "${WINEPREFIX:-}" ] || {
    echo "run scenarios under scripts/wine-harness (it provides the display and the prefix)" >&2
    exit 2
  }
  local name=$1 exe=$2
  shift 2
  SCENARIO_DIR="$(dirname "$WINEPREFIX")/scenarios/$name"
  rm -rf "$SCENARIO_DIR"
  mkdir -p "$SCENARIO_DIR"
  SCENARIO_LOG="$SCENARIO_DIR/test.log"
  SCENARIO_RC=""
  TABLARIUM_TEST_LOG="Z:$SCENARIO_LOG" WINEDEBUG=fixme-all \
    "$TABLARIUM_PID_HOLD" "$TABLARIUM_WINE" "$exe" "$@" \
    </dev/null >"$SCENARIO_DIR/stdout.txt" 2>"$SCENARIO_DIR/stderr.txt" &
  SCENARIO_PID=$!
}

# The Windows path of a Linux file.
scenario_winpath() { echo "Z:$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# scenario_wait_for REGEX [seconds]: status 0 once a line of the log matches, 1 at the timeout.
scenario_wait_for() {
  local i
  for ((i = 0; i < ${2:-60} * 20; i++)); do
    grep -qE "$1" "$SCENARIO_LOG" 2>/dev/null && return 0
    kill -0 "$SCENARIO_PID" 2>/dev/null || break
    sleep 0.05
  done
  grep -qE "$1" "$SCENARIO_LOG" 2>/dev/null
}

# scenario_wait REGEX [seconds]: the same, failing the scenario at the timeout.
scenario_wait() {
  scenario_wait_for "$@" || scenario_fail "no line /$1/ in the test log"
}

# scenario_open_editor X Y COLUMN ROW [seconds]: double clicks the screen point until the in-cell
# editor of that cell opens (under load a double click can arrive as two single clicks).
scenario_open_editor() {
  local attempt
  for attempt in 1 2 3 4 5; do
    xdotool mousemove "$1" "$2" click --repeat 2 --delay 80 1
    scenario_wait_for "\\] EDITOR open col=$3 row=$4\$" "${5:-10}" && break
  done
  scenario_wait "\\] EDITOR open col=$3 row=$4\$" 1
}

# scenario_search_point NAME: "X Y" of the search panel's element NAME on the screen (after
# scenario_geometry), from the panel's last layout line.
scenario_search_point() {
  local x y
  read -r x y < <(sed -nE "s/.*\] SEARCH layout .*\b$1 (-?[0-9.]+) (-?[0-9.]+).*/\1 \2/p" \
    "$SCENARIO_LOG" | tail -1)
  [ -n "$x" ] || scenario_fail "no $1 in the search panel's layout"
  echo "$(px "$ox" "$x") $(px "$oy" "$y")"
}

scenario_paints() { grep -c '\] PAINT table' "$SCENARIO_LOG" 2>/dev/null || true; }

# scenario_wait_paint_after N: until more than N paints are logged.
scenario_wait_paint_after() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ "$(scenario_paints)" -gt "$1" ] && return 0
    sleep 0.05
  done
  scenario_fail "no paint after paint $1"
}

# scenario_wait_paint_since REGEX [first]: until a paint is logged after the last line that
# matches REGEX (with "first": after the first such line, for a line that may come again without a
# paint). Counting paints after seeing the line would miss a paint that came before the count.
scenario_wait_paint_since() {
  local i
  for ((i = 0; i < 600; i++)); do
    # The pattern goes through the environment: awk -v would take its backslashes as escapes.
    SCENARIO_RE=$1 awk -v first="${2:-}" 'BEGIN { re = ENVIRON["SCENARIO_RE"] }
      $0 ~ re && !(first && seen) { seen = 1; painted = 0; next }
      seen && /\] PAINT table/ { painted = 1 }
      END { exit !(seen && painted) }' "$SCENARIO_LOG" 2>/dev/null && return 0
    sleep 0.05
  done
  scenario_fail "no paint after a line /$1/"
}

# scenario_field NAME: the number after NAME in the last READY line that has it (the table logs
# its line again when its window moves or changes size).
scenario_field() {
  sed -nE "s/.*\] READY .*\b$1 (-?[0-9.]+).*/\1/p" "$SCENARIO_LOG" | tail -1
}

# scenario_geometry: the READY line's figures as shell variables (scale, ox and oy the table's
# screen origin, head_w, head_h, input_bar, row_h, client_w, client_h, bar) and px ORIGIN DIP, the
# screen pixel of ORIGIN plus DIP (an arithmetic expression) scaled.
scenario_geometry() {
  scale=$(scenario_field dpi_scale)
  read -r ox oy < <(sed -nE 's/.*\] READY table_origin (-?[0-9]+) (-?[0-9]+) .*/\1 \2/p' "$SCENARIO_LOG" | tail -1)
  head_w=$(scenario_field head_w) head_h=$(scenario_field head_h)
  input_bar=$(scenario_field input_bar) row_h=$(scenario_field row_h)
  client_w=$(scenario_field client_w) client_h=$(scenario_field client_h)
  bar=$(scenario_field scrollbar)
}
px() { awk "BEGIN { printf \"%d\", $1 + ($2) * $scale }"; }

# scenario_pixel X Y: the display's colour there as "R,G,B".
scenario_pixel() {
  import -window root -crop "1x1+$1+$2" txt:- 2>/dev/null |
    sed -nE 's/.*srgba?\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/p'
}

# scenario_dark_runs X Y WIDTH LIMIT: the screen x of each run of pixels darker than LIMIT on
# a line.
scenario_dark_runs() {
  import -window root -depth 8 -crop "${3}x1+$1+$2" txt:- 2>/dev/null |
    sed -nE 's/^([0-9]+),0: \(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3 \4/p' |
    awk -v base="$1" -v limit="$4" '$2 < limit { x = $1 + base; if (x > last + 3) print x; last = x }'
}

# The grid's drawn popup menus (after scenario_geometry). menu_open X Y KIND: a right click there,
# until a menu of that kind (0 cell, 1 row header, 2 column header) is logged and drawn.
menu_open() {
  local n paints
  n=$(grep -c '\] MENU open ' "$SCENARIO_LOG")
  paints=$(scenario_paints)
  xdotool mousemove "$1" "$2" click 3
  scenario_wait_count '\] MENU open ' $((n + 1)) 10
  grep '\] MENU open ' "$SCENARIO_LOG" | tail -1 | grep -q "kind=$3 " ||
    scenario_fail "the menu opened is not of kind $3"
  scenario_wait_paint_after "$paints"
}
# menu_choose INDEX COMMAND: a left click on the item of the last menu opened.
menu_choose() {
  local x y w margin item_h
  read -r x y w margin item_h < <(grep '\] MENU open ' "$SCENARIO_LOG" | tail -1 |
    sed -nE 's/.* x ([0-9.]+) y ([0-9.]+) w ([0-9.]+) margin ([0-9.]+) item_h ([0-9.]+) .*/\1 \2 \3 \4 \5/p')
  local n
  n=$(grep -c "\\] MENU choose $2\$" "$SCENARIO_LOG")
  xdotool mousemove "$(px "$ox" "$x + $w / 2")" "$(px "$oy" "$y + $margin + $item_h * ($1 + 0.5)")"
  xdotool click 1
  scenario_wait_count "\\] MENU choose $2\$" $((n + 1)) 10
}
# scenario_clip: the text on the X clipboard. scenario_set_clip TEXT puts TEXT there; xclip stays
# behind to serve it, so it must not hold the test's output open.
scenario_clip() { xclip -o -selection clipboard 2>/dev/null; }
scenario_set_clip() { printf '%s' "$1" | xclip -i -selection clipboard >/dev/null 2>&1; }

# scenario_finish: waits for the program to end (up to 60 s) and checks exit code 0 both ways:
# the logged one and the process's, judged by the rule all Windows tests share (lib/wine.sh).
scenario_finish() {
  local i rc
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$SCENARIO_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$SCENARIO_PID" 2>/dev/null && scenario_fail "the program did not exit"
  wait "$SCENARIO_PID"
  rc=$?
  SCENARIO_PID="" SCENARIO_RC=$rc
  # The program's own "EXIT code 0" line is its report; Wine's teardown after it does not count.
  local report=none
  grep -q '\] EXIT code 0$' "$SCENARIO_LOG" && report=passed
  tablarium_wine_verdict "$rc" "$report"
  rc=$?
  [ "$rc" -eq 0 ] || scenario_fail "exit code $rc"
  scenario_wait '\] EXIT code 0$' 1
}

# scenario_button ID: clicks the main window's toolbar button with that command id, at the
# screen point its "BUTTON id at x y" line gives.
scenario_button() {
  local xy
  xy=$(sed -nE "s/.*\] BUTTON $1 at (-?[0-9]+) (-?[0-9]+)$/\1 \2/p" "$SCENARIO_LOG" | tail -1)
  [ -n "$xy" ] || scenario_fail "no toolbar button $1 in the test log"
  # shellcheck disable=SC2086
  xdotool mousemove $xy click 1
}

# scenario_window TITLE [seconds]: the X window id of a top-level window titled exactly TITLE.
# Polls rather than "search --sync": a window destroyed while xdotool walks the tree (the file
# dialog closing as a message box opens) makes that search fail at once with BadWindow.
scenario_window() {
  local id i
  for ((i = 0; i < ${2:-30} * 10; i++)); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || scenario_fail "no window titled \"$1\""
  echo "$id"
}

# scenario_window_gone TITLE: waits up to 10 s until no top-level window is titled TITLE (a
# closed dialog can stay on the display for a moment and hide what lies under it).
scenario_window_gone() {
  local i
  for ((i = 0; i < 100; i++)); do
    xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  scenario_fail "the window titled \"$1\" stays open"
}

# scenario_keys_to TITLE KEYS...: sends keys to the window titled TITLE. Without a window
# manager the keyboard follows the pointer, so the pointer goes over that window first.
scenario_keys_to() {
  local title=$1 id
  shift
  id=$(scenario_window "$title")
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 12))
  xdotool key "$@"
}

# scenario_file_dialog TITLE FILE: types FILE (a Linux path) into the file dialog titled TITLE
# as its Z: path and confirms.
scenario_file_dialog() {
  local id
  id=$(scenario_window "$1")
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 12))
  xdotool type --delay 15 "Z:$(echo "$2" | tr / '\\')"
  xdotool key Return
}

# scenario_open FILE: the main window's Open button, the file dialog, FILE typed into it.
scenario_open() {
  local before attempt
  before=$(grep -c '\] DIALOG open$' "$SCENARIO_LOG")
  # Right after the first paint the window may not take input yet: click until it answers.
  for attempt in 1 2 3 4 5; do
    scenario_button 102
    scenario_wait_for '\] DIALOG open$' 3 &&
      [ "$(grep -c '\] DIALOG open$' "$SCENARIO_LOG")" -gt "$before" ] && break
  done
  scenario_file_dialog Open "$1"
}

# scenario_close: clicks the main window's own close button.
scenario_close() {
  local x y cx cy
  read -r x y < <(sed -nE 's/.*\] READY main origin (-?[0-9]+) (-?[0-9]+) .*/\1 \2/p' "$SCENARIO_LOG")
  read -r cx cy < <(sed -nE 's/.*\] READY main .* close ([0-9]+) ([0-9]+) .*/\1 \2/p' "$SCENARIO_LOG")
  xdotool mousemove $((x + cx)) $((y + cy)) click 1
}

# scenario_wait_count REGEX N [seconds]: until N lines of the log match.
scenario_wait_count() {
  local i
  for ((i = 0; i < ${3:-30} * 20; i++)); do
    [ "$(grep -cE "$1" "$SCENARIO_LOG" 2>/dev/null)" -ge "$2" ] && return 0
    kill -0 "$SCENARIO_PID" 2>/dev/null || break
    sleep 0.05
  done
  [ "$(grep -cE "$1" "$SCENARIO_LOG" 2>/dev/null)" -ge "$2" ] ||
    scenario_fail "fewer than $2 lines /$1/ in the test log"
}
