#!/usr/bin/env bash
# How a Windows test program's run under Wine is judged (scripts/lib/wine.sh), with stub
# programs in place of Wine: each prints what a test program prints and then ends as Wine's
# teardown may end it, by a signal, or with its own exit code.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/scenario.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 n=0

# ending HOW: the last line of a stub: "exit N", or "kill SIGNAL" (the stub kills itself).
ending() { [[ $1 == kill* ]] && echo "kill -s ${1#kill } \$\$" || echo "$1"; }

# stub FILE OUTPUT HOW: a program that prints OUTPUT (printf escapes) and then ends HOW.
stub() {
  printf '#!/usr/bin/env bash\nprintf %q\n%s\n' "$2" "$(ending "$3")" >"$1"
  chmod +x "$1"
}

expect() {
  local want=$1 got=$2 what=$3 result=fail
  [ "$got" -eq 0 ] && result=pass
  if [ "$result" != "$want" ]; then
    echo "FAILED: $what: expected $want, exit code $got"
    failures=$((failures + 1))
  fi
}

gtest_ok='[==========] Running 5 tests from 1 test suite.\n[ RUN      ] A.B\n[       OK ] A.B (0 ms)\n[==========] 5 tests from 1 test suite ran. (3 ms total)\n[  PASSED  ] 5 tests.\n'
gtest_failed='[==========] Running 5 tests from 1 test suite.\n[==========] 5 tests from 1 test suite ran. (3 ms total)\n[  PASSED  ] 4 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] A.B\n\n 1 FAILED TEST\n'
gtest_cut='[==========] Running 5 tests from 1 test suite.\n[ RUN      ] A.B\n'
# A program whose stdout is in text mode ends its lines with CR LF under Wine.
gtest_crlf='[==========] Running 1 test from 1 test suite.\r\n[  PASSED  ] 1 test.\r\n\r\n  YOU HAVE 1 DISABLED TEST\r\n\r\n'
plain_ok='check one\n12 passed, 0 failed\n'
plain_failed='12 passed, 1 failed\n'

# expectation, output, how it ends
cases=(
  "pass|$gtest_ok|exit 0"
  "pass|$gtest_ok|kill KILL"
  "pass|$gtest_ok|kill ABRT"
  "pass|$gtest_crlf|kill KILL"
  "fail|$gtest_ok|exit 3"
  "fail|$gtest_cut|kill KILL"
  "fail|$gtest_cut|exit 0"
  "fail|$gtest_failed|exit 1"
  "fail|$gtest_failed|kill KILL"
  "fail|$gtest_failed|exit 0"
  "pass|$plain_ok|kill KILL"
  "fail|$plain_failed|kill KILL"
  "fail|$plain_failed|exit 0"
  "pass|not a test program\n|exit 0"
  "fail|not a test program\n|kill KILL"
  "fail||exit 2"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want output how <<<"$c"
  exe="$work/stub$((++n)).sh"
  stub "$exe" "$output" "$how"
  tablarium_wine_run_captured "$exe" >"$work/out" 2>"$work/err"
  expect "$want" $? "run of a program printing '$output' that ends by $how"
done

# The output passes through unchanged.
exe="$work/stub$((++n)).sh"
stub "$exe" 'line one\n[  PASSED  ] 1 test.\n' "exit 0"
[ "$(tablarium_wine_run_captured "$exe" 2>/dev/null | tail -1)" = "[  PASSED  ] 1 test." ] || {
  echo "FAILED: the program's output did not pass through"
  failures=$((failures + 1))
}

# Scenarios: the program's log line "EXIT code 0" is its report. The stub writes the log named
# by TABLARIUM_TEST_LOG (a Z: path) and ends; scenario_finish judges it.
export DISPLAY=:65535 WINEPREFIX="$work/prefix"
scenario_cases=(
  "pass|EXIT code 0|exit 0"
  "pass|EXIT code 0|kill KILL"
  "fail|EXIT code 0|exit 4"
  "fail|EXIT code 3|exit 3"
  "fail|EXIT code 3|kill KILL"
  "fail|PAINT table #1|kill KILL"
  "fail|PAINT table #1|exit 0"
)
for c in "${scenario_cases[@]}"; do
  IFS='|' read -r want line how <<<"$c"
  exe="$work/scenario$((++n)).sh"
  printf '#!/usr/bin/env bash\necho "[0.1] %s" >"${TABLARIUM_TEST_LOG#Z:}"\n%s\n' "$line" \
    "$(ending "$how")" >"$exe"
  (
    TABLARIUM_WINE=bash
    scenario_start "case$n" "$exe"
    scenario_finish
  ) >"$work/out" 2>"$work/err"
  expect "$want" $? "scenario whose program logs '$line' and ends by $how"
done

# A program gone before its first log line: the failure names its exit code (or signal) and shows
# what it and Wine wrote on stderr.
# The first stub opens its log and writes nothing; the second ends before it has made one.
gone_cases=(
  "exit 3|exit code 3|: >\"\${TABLARIUM_TEST_LOG#Z:}\"|---- test log"
  "kill KILL|killed by signal 9|true|no test log was made: .*"
)
for c in "${gone_cases[@]}"; do
  IFS='|' read -r how said log logline <<<"$c"
  exe="$work/gone$((++n)).sh"
  printf '#!/usr/bin/env bash\n%s\necho "X connection broken" >&2\n%s\n' "$log" \
    "$(ending "$how")" >"$exe"
  (
    TABLARIUM_WINE=bash
    scenario_start "case$n" "$exe"
    scenario_wait '\] READY main ' 20
  ) >"$work/out" 2>"$work/err"
  expect fail $? "scenario whose program ends by $how before its first line"
  grep -q "^the program has ended: $said\$" "$work/err" && grep -q '^X connection broken$' "$work/err" &&
    grep -q "^$logline\$" "$work/err" || {
    echo "FAILED: a program ended by $how before its first line is not reported:"
    cat "$work/err"
    failures=$((failures + 1))
  }
done

echo "$((${#cases[@]} + ${#scenario_cases[@]} + ${#gone_cases[@]} + 1)) checks, $failures failed"
[ "$failures" -eq 0 ]
