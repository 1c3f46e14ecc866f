# Sourced (bash): the Windows cross build's paths and a headless, private Wine.
#   . scripts/windows-env.sh
#   kvr7_wine_init                       # once per machine: creates the Wine prefix (a few seconds)
#   "$KVR7_WINE" build-windows/foo.exe   # runs with the Qt and MinGW runtime DLLs found through WINEPATH
# Nothing here touches ~/.wine or the desktop of the machine.

KVR7_WINDOWS_CACHE=${KVR7_WINDOWS_CACHE:-/var/cache/kvr7-windows}
KVR7_WINDOWS_QT=${KVR7_WINDOWS_QT:-$KVR7_WINDOWS_CACHE/qt-6.4.2-mingw64}
KVR7_MINGW_CXX=x86_64-w64-mingw32-g++-posix
# Debian's wine64 without wine32 has no wine64 command of its own; /usr/bin/wine would choose the same loader
# but prints a hint about wine32 unless WINEDEBUG is -all.
KVR7_WINE=/usr/lib/wine/wine64
export KVR7_WINDOWS_CACHE KVR7_WINDOWS_QT KVR7_WINE

export WINEPREFIX=${KVR7_WINEPREFIX:-$KVR7_WINDOWS_CACHE/wine}
export WINEARCH=win64
export WINELOADER=$KVR7_WINE
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko (their installers would ask in a window), and no menu entries or file associations
# written into the Linux desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The unix folder as Wine sees it on its Z: drive, which maps the whole file system.
kvr7_winpath() { local p; p=$(readlink -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# Qt's DLLs, then the MinGW runtime (libstdc++-6, libgcc_s_seh-1, libwinpthread-1). Qt finds its plugins
# by itself: it is relocatable, so plugins/ is looked for beside the bin/ its Qt6Core.dll was loaded from.
kvr7_wine_path() {
  local dirs=("$KVR7_WINDOWS_QT/bin") d
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    d=$(dirname "$("$KVR7_MINGW_CXX" -print-file-name="$dll")")
    [[ " ${dirs[*]} " == *" $(readlink -m "$d") "* ]] || dirs+=("$(readlink -m "$d")")
  done
  local out="" x
  for x in "${dirs[@]}"; do out+="${out:+;}$(kvr7_winpath "$x")"; done
  printf '%s' "$out"
}
# The offscreen plugin on Windows reads fonts only from one folder (FreeType, not the system's fonts):
# without this it finds none and draws no text. The station's layout is drawn for Liberation Sans.
if [ -z "${QT_QPA_FONTDIR:-}" ] && [ -d /usr/share/fonts/truetype/liberation ]; then
  QT_QPA_FONTDIR=$(kvr7_winpath /usr/share/fonts/truetype/liberation)
  export QT_QPA_FONTDIR
fi
if command -v "$KVR7_MINGW_CXX" >/dev/null 2>&1; then
  WINEPATH=$(kvr7_wine_path)
  export WINEPATH
fi

# Creates the prefix once; wineboot -i alone leaves wineserver running for a while, so wait for it.
kvr7_wine_init() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || { echo "kvr7_wine_init: wineboot failed for $WINEPREFIX" >&2; return 1; }
    wineserver -w
  fi
}
