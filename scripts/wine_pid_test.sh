#!/usr/bin/env bash
# Wine's server sends SIGKILL to a Windows process's Linux id about half a second after the
# process ended when a process is still found at that id, whether or not it is still that
# process. Under scripts/wine-harness every Wine process's id stays taken (a zombie) until that
# signal is past, so no new process can be given the id and be killed in its place
# (lib/pid_hold.py). Checked for a program the scripts start and for one Wine starts itself:
# while it runs its id is learned; once it ends, the id must still be taken, and after the hold
# free again.
# Usage (under scripts/wine-harness): wine_pid_test.sh Tablarium.exe
set -u
source "$(dirname "$0")/lib/scenario.sh"
exe=$1
[ -n "${TABLARIUM_PID_REAPER:-}" ] || {
  echo "run it under scripts/wine-harness" >&2
  exit 2
}
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
state() { awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null || echo gone; }
counter=/proc/sys/kernel/ns_last_pid
can_set=0
[ -w "$counter" ] && can_set=1
[ $can_set = 1 ] || echo "note: $counter cannot be set here; the ids' reuse is not forced"

# pid_of REGEX: the id of a running process whose whole command line matches, within 30 s.
pid_of() {
  local i pid
  for ((i = 0; i < 300; i++)); do
    pid=$(ps -eo pid=,stat=,args= | awk -v re="$1" '$2 !~ /^Z/ { p = $1; $1 = $2 = ""; sub(/^ +/, ""); if ($0 ~ re) { print p; exit } }')
    [ -n "$pid" ] && echo "$pid" && return 0
    sleep 0.1
  done
  return 1
}

# held WHAT PID: once the process PID has ended, its id must still be taken.
held() {
  local i
  for ((i = 0; i < 300; i++)); do
    case $(state "$2") in S | R | D) sleep 0.1 ;; *) break ;; esac
  done
  [ "$(state "$2")" = Z ] || fail "$1: its id $2 is not held once it ended ($(state "$2"))"
}

# A program the scripts start, as a scenario starts it. With the kernel's id counter set just
# below its id as it ends, the next process started is given that id unless it is held, and
# Wine's server, finding a process there, kills it.
scenario_start pid_hold "$exe"
scenario_wait '\] READY main '
program=$(pgrep -P "$SCENARIO_PID" | head -1)
[ -n "$program" ] || fail "the program's Wine process was not seen"
scenario_close
scenario_finish
[ $can_set = 1 ] && [ -n "$program" ] && echo $((program - 1)) >"$counter"
sleep 2 &
victim=$!
wait "$victim" || fail "a process started as the program ended (id $victim) ended with $?"
[ -n "$program" ] && held "a program the scripts started" "$program"

# A program that Wine starts itself, as it starts explorer.exe: a program named without its path
# runs as a child of Wine's start.exe, which leaves it without a parent.
tablarium_wine cmd.exe /c ping -n 3 127.0.0.1 </dev/null >/dev/null 2>&1 &
started=$(pid_of "^[^ ]*cmd\\.exe /c ping -n 3 ") || fail "the program Wine started was not seen"
wait
[ -n "$started" ] && held "a program Wine started" "$started"

# The hold ends: the ids are free again.
sleep 6
for pid in $program $started; do
  [ "$(state "$pid")" = gone ] || fail "id $pid is still held after the hold ($(state "$pid"))"
done
echo "$failures failed"
[ "$failures" -eq 0 ]
