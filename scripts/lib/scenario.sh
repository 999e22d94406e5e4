# Helpers for front-end scenarios (sourced). A scenario runs under scripts/wine-harness, starts
# Tablarium.exe with a test log, waits for the log's lines (never for fixed times), drives the
# program with xdotool and reads evidence: the log, pixels of the display, the exit code.
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"

scenario_fail() {
  echo "SCENARIO FAILED: $*" >&2
  [ -n "${SCENARIO_LOG:-}" ] && [ -f "$SCENARIO_LOG" ] && {
    echo "---- test log" >&2
    cat "$SCENARIO_LOG" >&2
  }
  [ -n "${SCENARIO_PID:-}" ] && kill "$SCENARIO_PID" 2>/dev/null
  exit 1
}

# scenario_start NAME EXE [args...]: a fresh work folder beside the prefix, the program started
# in the background with TABLARIUM_TEST_LOG naming its log (as a Z: path for Windows).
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
  TABLARIUM_TEST_LOG="Z:$SCENARIO_LOG" "$TABLARIUM_WINE" "$exe" "$@" \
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

# scenario_field NAME: the number after NAME in the READY line.
scenario_field() {
  sed -nE "s/.*\] READY .*\b$1 (-?[0-9.]+).*/\1/p" "$SCENARIO_LOG" | head -1
}

# scenario_geometry: the READY line's figures as shell variables (scale, ox and oy the table's
# screen origin, head_w, head_h, input_bar, row_h, client_w, client_h, bar) and px ORIGIN DIP, the
# screen pixel of ORIGIN plus DIP (an arithmetic expression) scaled.
scenario_geometry() {
  scale=$(scenario_field dpi_scale)
  read -r ox oy < <(sed -nE 's/.*\] READY table_origin (-?[0-9]+) (-?[0-9]+) .*/\1 \2/p' "$SCENARIO_LOG")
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

# scenario_finish: waits for the program to end (up to 60 s) and checks exit code 0 both ways.
scenario_finish() {
  local i rc
  for ((i = 0; i < 1200; i++)); do
    kill -0 "$SCENARIO_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$SCENARIO_PID" 2>/dev/null && scenario_fail "the program did not exit"
  wait "$SCENARIO_PID"
  rc=$?
  SCENARIO_PID=""
  [ "$rc" -eq 0 ] || scenario_fail "exit code $rc"
  scenario_wait '\] EXIT code 0$' 1
}
