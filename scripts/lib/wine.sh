# Wine settings shared by scripts/wine-run and scripts/wine-harness (sourced, not run).
#
# tablarium_wine_env PREFIX: the Wine prefix PREFIX, with HOME and the XDG folders beside it in
# PREFIX-home: the prefix links its Desktop and Documents folders to $HOME, and Mesa writes its
# shader cache under $XDG_CACHE_HOME, so neither ends up in the user's home.
# tablarium_wine_prepare: creates the prefix once (about 15 s): wineboot, then one import of
# wine-settings.reg (font replacements for the families the front-end asks for, unmanaged X
# windows, no crash dialog); one import costs what a single `reg add` does.

tablarium_wine_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TABLARIUM_WINE=/usr/lib/wine/wine64
[ -x "$TABLARIUM_WINE" ] || TABLARIUM_WINE=$(command -v wine64 || command -v wine || true)
TABLARIUM_WINESERVER=/usr/lib/wine/wineserver
[ -x "$TABLARIUM_WINESERVER" ] || TABLARIUM_WINESERVER=$(command -v wineserver || true)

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
    "$TABLARIUM_WINE" wineboot -i </dev/null >/dev/null 2>&1
    "$TABLARIUM_WINE" regedit /S "$tablarium_wine_lib/wine-settings.reg" </dev/null >/dev/null 2>&1
    [ -n "$TABLARIUM_WINESERVER" ] && "$TABLARIUM_WINESERVER" -w
    touch "$ready"
  ) 9>"$WINEPREFIX.lock"
}
