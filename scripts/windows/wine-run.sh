#!/usr/bin/env bash
# Runs a Windows program built here under the project's private Wine: CMake's CMAKE_CROSSCOMPILING_EMULATOR,
# so ctest runs the Windows test programs as it runs the Linux ones.
#   scripts/windows/wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../windows-env.sh"
kvr7_wine_init
# Without a console, Qt on Windows sends its messages, and Qt Test its whole report, to the debugger's
# output (OutputDebugString), which nobody reads here: they go to the standard outputs instead.
export QT_FORCE_STDERR_LOGGING=${QT_FORCE_STDERR_LOGGING:-1}
# Wine hands no QT_* variable of the Linux side to a Windows program (they are meant for the Linux Qt);
# WINEQT_X reaches it as QT_X. So QT_QPA_PLATFORM=offscreen, QT_QPA_FONTDIR and the rest pass on.
for name in $(compgen -e); do
  if [[ $name == QT_* ]]; then export "WINE$name=${!name}"; fi
done
exec "$KVR7_WINE" "$@"
