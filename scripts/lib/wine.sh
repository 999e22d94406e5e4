# Wine settings shared by scripts/wine-run and scripts/wine-harness (sourced, not run).
#
# tablarium_wine_env PREFIX: the Wine prefix PREFIX, with HOME and the XDG folders beside it in
# PREFIX-home: the prefix links its Desktop and Documents folders to $HOME, and Mesa writes its
# shader cache under $XDG_CACHE_HOME, so neither ends up in the user's home.
# tablarium_wine_prepare: creates the prefix once (about 15 s): wineboot, then one import of
# wine-settings.reg (font replacements for the families the front-end asks for, unmanaged X
# windows, no crash dialog); one import costs what a single `reg add` does.
# tablarium_wine_run_captured PROGRAM [args...] and tablarium_wine_verdict: how a Windows test
# program's run is judged (below).

tablarium_wine_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TABLARIUM_WINE=/usr/lib/wine/wine64
[ -x "$TABLARIUM_WINE" ] || TABLARIUM_WINE=$(command -v wine64 || command -v wine || true)
TABLARIUM_WINESERVER=/usr/lib/wine/wineserver
[ -x "$TABLARIUM_WINESERVER" ] || TABLARIUM_WINESERVER=$(command -v wineserver || true)
# Every Wine process starts through it, so that its process id stays taken after it ends until
# Wine's server has sent its late SIGKILL there (see pid_hold.py; scripts/wine-harness holds).
TABLARIUM_PID_HOLD="$tablarium_wine_lib/pid_hold.py"

# tablarium_wine ARGS...: the Wine loader with ARGS, its process id held once it ends.
tablarium_wine() { "$TABLARIUM_PID_HOLD" "$TABLARIUM_WINE" "$@"; }

tablarium_wine_env() {
  local prefix=$1
  export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko install prompts, no menu entries written by winemenubuilder.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export HOME="$prefix-home"
  export XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_RUNTIME_DIR="$HOME/.run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# Several callers may arrive at once (ctest jobs): one sets the prefix up, the others wait.
tablarium_wine_prepare() {
  [ -n "$TABLARIUM_WINE" ] || {
    echo "wine64 is not installed" >&2
    return 127
  }
  local ready="$WINEPREFIX/.tablarium-ready-2"
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$ready" ] && exit 0
    rm -rf "$WINEPREFIX"
    tablarium_wine wineboot -i </dev/null >/dev/null 2>&1
    tablarium_wine regedit /S "$tablarium_wine_lib/wine-settings.reg" </dev/null >/dev/null 2>&1
    [ -n "$TABLARIUM_WINESERVER" ] && "$TABLARIUM_WINESERVER" -w
    touch "$ready"
  ) 9>"$WINEPREFIX.lock"
}

# A Windows program's exit code under Wine can come from Wine's own teardown after the program
# ended. Once a process has told Wine's server it exits, the server looks for its Linux process
# id at growing intervals and sends SIGKILL there when something is still found about half a
# second later (hence pid_hold.py); a program that draws still joins Mesa's
# shader-cache thread then, which runs at the lowest priority and on a busy machine waits that
# long for a CPU. (Without the cache the drawing tests take twice as long.) Wine's Linux side
# can also crash on the way out (glibc's "double free" abort).
# Those are deaths by a signal, which a Windows program's own exit never is. So a run is judged
# by what the program reported: "passed" with a signal after it passes, "passed" with the
# program's own non-zero code fails, a run killed before it reported fails.
# tablarium_wine_verdict RC REPORT: returns the code to take for a process that ended with RC,
# REPORT being "passed", "failed" or "none" (nothing known to judge by: RC as it is).
tablarium_wine_verdict() {
  local rc=$1 report=$2
  case "$report" in
    passed)
      if [ "$rc" -gt 128 ]; then
        echo "note: Wine ended the process with signal $((rc - 128)) after it reported success" >&2
        return 0
      fi
      ;;
    failed)
      if [ "$rc" -eq 0 ]; then
        echo "the program exited with 0 but did not report that every test passed" >&2
        return 1
      fi
      ;;
  esac
  return "$rc"
}

# tablarium_wine_report FILE: "passed", "failed" or "none" for a test program's output. A
# GoogleTest program passed when it printed its "[  PASSED  ] N tests." summary and no
# "[  FAILED  ]" line; a program that closes with "N passed, N failed" passed with 0 failed.
tablarium_wine_report() {
  awk '
    { sub(/\r$/, "") }
    /^\[==========\] / { gtest = 1 }
    /^\[  FAILED  \] / { failed = 1 }
    /^\[  PASSED  \] [0-9]+ tests?\.$/ { passed = 1 }
    NF { last = $0 }
    END {
      if (gtest) print (passed && !failed) ? "passed" : "failed"
      else if (last ~ /^[0-9]+ passed, [0-9]+ failed$/) print (last ~ / 0 failed$/) ? "passed" : "failed"
      else print "none"
    }' "$1"
}

# tablarium_wine_run_captured PROGRAM [args...]: runs PROGRAM with its output in files, copied
# out after it ends (a service Wine starts during the run would otherwise hold our stdout open),
# and returns the verdict on its output and exit code.
tablarium_wine_run_captured() {
  local out err rc report
  out=$(mktemp) err=$(mktemp)
  "$@" >"$out" 2>"$err"
  rc=$?
  cat "$out"
  cat "$err" >&2
  report=$(tablarium_wine_report "$out")
  rm -f "$out" "$err"
  tablarium_wine_verdict "$rc" "$report"
}
