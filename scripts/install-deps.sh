#!/usr/bin/env bash
# Installs the Debian packages the station needs, only those that are missing.
# Usage: scripts/install-deps.sh [build|test|run|bench|fuzz|format|tidy|package|windows]...   (default: build)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# qt6-translations-l10n: Qt's own Russian texts (standard buttons, file and colour dialogs).
# librsvg2-bin: rsvg-convert draws the icon's PNG sizes from its SVG at build time, and the SVG picture
# for the test that compares it with the PNG.
# qt6-svg-dev: the chart picture in SVG (written with QSvgGenerator, read back by the tests).
# libboost-math-dev: the distributions and quantiles of the projection's intervals (header-only).
declare -a want=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                 fonts-liberation qt6-translations-l10n librsvg2-bin qt6-svg-dev
                 libboost-math-dev)
for group in "${@:-build}"; do
  case "$group" in
    build) ;;
    # gnumeric: ssconvert imports the CSV export as a spreadsheet would, in the tests (26 MB).
    test) want+=(gnumeric) ;;
    run) want+=(xvfb xauth x11-utils xdotool imagemagick) ;;
    # libxcb1-dev: bench_lab pings the overview's window over an X connection of its own.
    bench) want+=(libbenchmark-dev xvfb xauth x11-utils xdotool libxcb1-dev) ;;
    fuzz) want+=(clang libclang-rt-14-dev) ;;
    format) want+=(clang-format) ;;
    tidy) want+=(clang-tidy) ;;
    # dpkg-dev: dpkg-shlibdeps for the package's dependencies; the rest check the package's desktop files,
    # metadata and manual pages.
    package) want+=(dpkg-dev desktop-file-utils appstream man-db) ;;
    # Everything the Windows build, its tests under Wine and its installer use, whichever script runs
    # first: the MinGW-w64 posix compilers; wine + wine64 (the 64-bit loader only, no i386 multiarch);
    # NSIS; icotool packs the icon's sizes into an .ico (the configure step needs it); fonts-wine gives
    # Wine the fonts Windows draws its standard boxes with; xvfb/xauth/imagemagick: the windows platform
    # on a virtual screen; dpkg-dev/xz-utils/patch: dpkg-source unpacks Qt's source with Debian's patches;
    # perl and python3: Qt's own build.
    windows) want+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                    mingw-w64-x86-64-dev wine wine64 nsis icoutils fonts-wine xvfb xauth imagemagick
                    perl python3 dpkg-dev xz-utils patch ca-certificates) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
kvr7_apt_get update -q
kvr7_apt_get install -y -q --no-install-recommends "${missing[@]}"
