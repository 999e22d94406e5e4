#!/usr/bin/env bash
# The README's run command: `scripts/run --screenshot FILE` builds what is missing, starts the
# program, writes a picture of its window once it has painted and closes it with exit code 0.
# The picture must show the title bar (its dark band and light title text), the toolbar (its
# light grey band with button outlines) and an empty grid (the header grey of the column
# letters and white cells) above the status bar.
# Usage (under scripts/wine-harness, or alone): run_screenshot.sh FILE.png
set -u
root=$(cd "$(dirname "$0")/../../.." && pwd)
shot=$1
rm -f "$shot"
"$root/scripts/run" --screenshot "$shot" || {
  echo "scripts/run --screenshot failed" >&2
  exit 1
}
[ -s "$shot" ] || {
  echo "no screenshot written" >&2
  exit 1
}
# The colours of a box as "count r g b" lines (ImageMagick's histogram).
colours() {
  convert "$shot" -crop "$3x$4+$1+$2" +repage -depth 8 -format %c histogram:info:- 2>/dev/null |
    sed -nE 's/^ *([0-9]+): \( *([0-9.]+), *([0-9.]+), *([0-9.]+).*/\1 \2 \3 \4/p'
}
pixel() { colours "$1" "$2" 1 1 | awk '{ printf "%d,%d,%d", $2, $3, $4 }'; }
# count X Y W H CONDITION: pixels of the box whose r g b (as r, g, b) satisfy the condition.
count() {
  colours "$1" "$2" "$3" "$4" |
    awk "{ r = \$2; g = \$3; b = \$4 } $5 { n += \$1 } END { print n + 0 }"
}
fail() {
  echo "screenshot check failed: $*" >&2
  exit 1
}
read -r w h < <(identify -format '%w %h\n' "$shot")
[ "$w" -ge 400 ] && [ "$h" -ge 300 ] || fail "the picture is ${w}x${h}"
# Title bar: the dark blue band, with light title text in its left part.
title=$(pixel 400 5)
[ "$(count 400 5 1 1 'b > r + 40 && r < 40')" -eq 1 ] || fail "title band pixel is $title"
[ "$(count 10 2 300 24 'r > 180 && g > 180 && b > 180')" -gt 50 ] || fail "no title text"
# Toolbar: its light grey band under the title, with darker button outlines and labels.
[ "$(pixel 1000 40)" = "242,242,242" ] || fail "toolbar pixel is $(pixel 1000 40)"
[ "$(count 0 30 600 50 'r < 150 && g < 150 && b < 150')" -gt 100 ] || fail "no toolbar labels"
# An empty grid: a row of header grey (230) below the toolbar, and white cells.
[ "$(count 60 80 900 80 'r == 230 && g == 230 && b == 230')" -gt 1000 ] ||
  fail "no column header band"
[ "$(count 200 200 600 300 'r == 255 && g == 255 && b == 255')" -gt 100000 ] ||
  fail "no empty white cells"
echo "run screenshot checked: ${w}x${h} $shot"
