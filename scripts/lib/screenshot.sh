#!/usr/bin/env bash
# scripts/run --screenshot: under scripts/wine-harness, starts the program, waits on its test log
# until the main window, its title bar, the status bar and the first table have painted, writes
# a PNG of the window and closes it with its close button.
# Usage: screenshot.sh Tablarium.exe FILE
set -u
source "$(dirname "$0")/scenario.sh"
exe=$1 shot=$2
scenario_start screenshot "$exe"
scenario_wait '\] READY main ' 120
scenario_wait '\] PAINT title #' 60
scenario_wait '\] STATUS ' 60
scenario_wait '\] PAINT table #' 60
read -r x y w h < <(sed -nE 's/.*\] READY main origin (-?[0-9]+) (-?[0-9]+) size ([0-9]+) ([0-9]+) .*/\1 \2 \3 \4/p' "$SCENARIO_LOG")
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shot" || scenario_fail "no screenshot"
echo "Screenshot of the ${w}x${h} window: $shot"
scenario_close
scenario_finish
