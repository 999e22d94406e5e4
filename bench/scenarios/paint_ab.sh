#!/usr/bin/env bash
# Runs paint_latency.sh for a base and a new build by turns (base first in odd rounds, new first
# in even ones), keeps each run's log and screenshots, then prints each side's figures, the load
# average around each run, and how many pixels each pair of screenshots differs by.
# Usage (under scripts/wine-harness):
#   paint_ab.sh BASE_EXE NEW_EXE CSV OUT_DIR [ROUNDS] [EVENTS_PER_KIND]
set -u
here=$(cd "$(dirname "$0")" && pwd)
base=$1 new=$2 csv=$3 out=$4 rounds=${5:-1} events=${6:-50}
mkdir -p "$out"
for ((r = 1; r <= rounds; r++)); do
  order="base new"
  [ $((r % 2)) = 0 ] && order="new base"
  for side in $order; do
    exe=$base
    [ "$side" = new ] && exe=$new
    dir="$out/$side-$r"
    echo "round $r $side: start $(date +%T) load $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/runs.txt"
    "$here/paint_latency.sh" "$exe" "$csv" "$events" "$dir"
    echo "round $r $side: end $(date +%T) load $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/runs.txt"
  done
done
for side in base new; do
  echo "== $side"
  "$here/paint_figures.py" "$out/$side"-*/test.log
done
echo "== screenshots, pixels that differ (base against new, same round)"
for ((r = 1; r <= rounds; r++)); do
  for png in "$out/base-$r"/*.png; do
    [ -f "$png" ] || continue
    other="$out/new-$r/$(basename "$png")"
    [ -f "$other" ] || continue
    echo "round $r $(basename "$png" .png): $(compare -metric AE "$png" "$other" null: 2>&1)"
  done
done
