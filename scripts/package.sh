#!/usr/bin/env bash
# Builds the station's Debian package from this checkout: installs what is missing, makes a Release build
# of the two programs in build-package/ and packs it with CPack. The package's path is the last line printed.
#
#   scripts/package.sh
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$kvr7_root"
scripts/install-deps.sh build package
build="$kvr7_root/build-package"
kvr7_configure "$build" Release -DKVR7_TESTS=OFF
cmake --build "$build" -j"$(nproc)" >&2
rm -f "$build"/kvr7-station_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kvr7-station_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p' >&2
echo "$deb"
