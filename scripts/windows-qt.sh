#!/usr/bin/env bash
# The Windows cross toolchain: Debian's MinGW-w64 (posix threads), Wine, NSIS, and a Qt 6.4.2 for
# x86_64-w64-mingw32 built from Debian's own qtbase source with only what the station uses.
# Qt goes into a cache outside the repository that later runs reuse; a run whose inputs are unchanged
# returns in seconds. Before building, a prebuilt copy made from the same inputs is taken where there is
# one (an archive that --pack made, named by the hash of its stamp). Runs as root (or through sudo) on a
# fresh Debian 12 machine.
#   scripts/windows-qt.sh                 # KVR7_WINDOWS_CACHE=DIR moves the cache (default /var/cache/kvr7-windows)
#   scripts/windows-qt.sh --inputs        # prints what the build depends on (its stamp) and stops
#   scripts/windows-qt.sh --fetch         # installs the packages, fetches and checks the sources, and stops
#   scripts/windows-qt.sh --prebuilt-only # as the plain run, but exits 3 where it would have to build Qt
#   scripts/windows-qt.sh --pack DIR      # writes the cached Qt as DIR/qt-6.4.2-mingw64-HASH.tar.xz (+ .sha256)
#   --archives DIR (or KVR7_QT_ARCHIVES=DIR) names the folder of prebuilt archives; the default is the
#   shared/cache folder beside the repository when there is one; --archives '' looks nowhere.
set -euo pipefail
started=$(date +%s)
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

qt_version=6.4.2
# Debian's upstream tarballs, pinned: a changed source fails here rather than building something else.
# (Qt Svg is not among them: the archive serves no qt6-svg source tarball here.)
declare -A orig_sha256=([qt6-base]=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e)
declare -A orig_file=([qt6-base]=qt6-base_${qt_version}+dfsg.orig.tar.xz)

cache=${KVR7_WINDOWS_CACHE:-/var/cache/kvr7-windows}
prefix=$cache/qt-$qt_version-mingw64
sources=$cache/src
work=$cache/work
stamp=$prefix/kvr7-build-stamp.txt
# Heavy work shares two cores with other builds.
jobs=${KVR7_WINDOWS_JOBS:-2}
nice=(nice -n "${KVR7_WINDOWS_NICE:-19}")

say() { printf 'windows-qt: %s\n' "$*"; }
die() { printf 'windows-qt: %s\n' "$*" >&2; exit 1; }

mode=build
if [ -n "${KVR7_QT_ARCHIVES+set}" ]; then
  archives=$KVR7_QT_ARCHIVES
elif [ -d "$repo/../shared/cache" ]; then
  archives=$(cd "$repo/../shared/cache" && pwd)
else
  archives=''
fi
pack_dir=''
while [ $# -gt 0 ]; do
  case $1 in
    --inputs) mode=inputs ;;
    --fetch) mode=fetch ;;
    --prebuilt-only) mode=prebuilt-only ;;
    --pack) [ $# -ge 2 ] || die "--pack needs a folder"; mode=pack; pack_dir=$2; shift ;;
    --archives) [ $# -ge 2 ] || die "--archives needs a folder"; archives=$2; shift ;;
    *) die "unknown argument '$1' (see the head of this script)" ;;
  esac
  shift
done

# ---------------------------------------------------------------------------------------------- packages
"$repo/scripts/install-deps.sh" windows >&2
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)
[[ $host_qt == "$qt_version"+* ]] || die "the build machine's Qt is $host_qt, not $qt_version: moc and the Windows Qt must match"

# --------------------------------------------------------------------------------------- the build's inputs
patches=("$repo"/scripts/windows/qtbase-*.patch)
[ -e "${patches[0]}" ] || patches=()

# Each option has its reason in docs/windows-build-notes.md.
qtbase_options=(
  -DCMAKE_BUILD_TYPE=Release -DFEATURE_optimize_size=ON
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_androiddeployqt=OFF
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_opengl_desktop=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_direct2d1_1=OFF -DFEATURE_tuiotouch=OFF
  -DFEATURE_ssl=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF
  -DFEATURE_http=OFF -DFEATURE_networkdiskcache=OFF -DFEATURE_localserver=OFF -DFEATURE_dnslookup=OFF
  -DFEATURE_sspi=OFF -DFEATURE_brotli=OFF
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_freetype=ON
)

toolchain_src=$repo/cmake/mingw-w64-x86_64.cmake
compiler=$(x86_64-w64-mingw32-g++-posix --version | head -n 1)
compiler_pkg=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
inputs=$(
  echo "qt $qt_version (build machine's Qt: $host_qt)"
  for s in "${!orig_file[@]}"; do echo "$s ${orig_file[$s]} sha256 ${orig_sha256[$s]}"; done
  for p in "${patches[@]}"; do echo "patch $(basename "$p") sha256 $(sha256sum <"$p" | cut -d' ' -f1)"; done
  echo "toolchain sha256 $(sha256sum <"$toolchain_src" | cut -d' ' -f1)"
  echo "qtbase options ${qtbase_options[*]}"
  echo "compiler $compiler ($compiler_pkg)"
)

if [ "$mode" == inputs ]; then printf '%s\n' "$inputs"; exit 0; fi
# A prebuilt copy is named by the first 16 hex digits of its stamp's sha256.
archive_name=qt-$qt_version-mingw64-$(printf '%s\n' "$inputs" | sha256sum | cut -c1-16).tar.xz

# One run at a time per cache: a second one (another checkout, CI) waits, then finds the stamp up to date.
mkdir -p "$cache"
exec 9>"$cache/lock"
if ! flock -n 9; then
  say "another run is building in $cache; waiting for it"
  flock 9
fi

wine_setup() {
  # shellcheck source=windows-env.sh
  . "$repo/scripts/windows-env.sh"
  kvr7_wine_init
  say "Wine prefix: $WINEPREFIX"
}

finish() {
  local s=$(( $(date +%s) - started ))
  say "done in $((s / 60)) min $((s % 60)) s"
}

# The prebuilt prefix from the archive folder, when its checksum holds and its stamp is what this machine
# would build from; false (and the reason said) otherwise.
take_prebuilt() {
  [ -n "$archives" ] || return 1
  local archive=$archives/$archive_name unpack want got top=qt-$qt_version-mingw64
  [ -f "$archive" ] || { say "no prebuilt $archive_name in $archives"; return 1; }
  [ -f "$archive.sha256" ] || { say "$archive has no .sha256 beside it: not used"; return 1; }
  want=$(awk 'NR == 1 { print $1 }' "$archive.sha256")
  got=$(sha256sum <"$archive" | cut -d' ' -f1)
  [ "$want" == "$got" ] || { say "$archive has sha256 $got, its .sha256 says $want: not used"; return 1; }
  # Nothing but the prefix's own folder may come out of it.
  if tar -tJf "$archive" | grep -qvE "^$top(/|\$)"; then
    say "$archive holds files outside $top/: not used"
    return 1
  fi
  unpack=$(mktemp -d "$cache/unpack.XXXXXX")
  if ! tar -xJf "$archive" -C "$unpack" --no-same-owner --no-same-permissions; then
    rm -rf "$unpack"
    say "$archive did not unpack: not used"
    return 1
  fi
  if [ ! -f "$unpack/$top/kvr7-build-stamp.txt" ] || [ "$(cat "$unpack/$top/kvr7-build-stamp.txt")" != "$inputs" ]; then
    rm -rf "$unpack"
    say "$archive was built from other inputs than this machine's: not used"
    return 1
  fi
  # Qt's qt.toolchain.cmake names the cache's copy of the toolchain file, as a build here leaves it.
  mkdir -p "$cache/toolchain"
  cp "$toolchain_src" "$cache/toolchain/mingw-w64-x86_64.cmake"
  rm -rf "$prefix"
  mv "$unpack/$top" "$prefix"
  rmdir "$unpack"
  say "took the prebuilt Qt $qt_version for Windows from $archive"
}

up_to_date() { [ -f "$stamp" ] && [ "$(cat "$stamp")" == "$inputs" ]; }

if [ "$mode" == pack ]; then
  up_to_date || die "no Qt built from this machine's inputs in $prefix to pack: run scripts/windows-qt.sh first"
  mkdir -p "$pack_dir"
  tar -C "$cache" --owner=0 --group=0 -cJf "$pack_dir/$archive_name.part" "qt-$qt_version-mingw64"
  mv "$pack_dir/$archive_name.part" "$pack_dir/$archive_name"
  (cd "$pack_dir" && sha256sum "$archive_name" >"$archive_name.sha256")
  say "packed $prefix as $pack_dir/$archive_name ($(du -h "$pack_dir/$archive_name" | cut -f1)); its stamp:"
  cat "$stamp"
  exit 0
fi

if [ "$mode" != fetch ] && { up_to_date || take_prebuilt; }; then
  say "Qt $qt_version for Windows is up to date in $prefix"
  wine_setup
  finish
  exit 0
fi
if [ "$mode" == prebuilt-only ]; then
  say "no Qt for Windows from these inputs in $prefix and no prebuilt copy: building it would take half an hour"
  exit 3
fi

# --------------------------------------------------------------------------------------------- the sources
# apt-get source with a private source list and private lists: the machine's apt setup is left alone. apt
# checks the signed Release, the Sources index it names and the files' hashes in it; dpkg-source checks the
# files against the .dsc; the tarball is checked against the hash pinned above.
debian_mirror() {
  local f uri
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -r "$f" ] || continue
    uri=$(grep -hoE '(deb|URIs:)[[:space:]]+(\[[^]]*\][[:space:]]+)?https?://[^[:space:]]+/debian/?([[:space:]]|$)' "$f" \
          | grep -oE 'https?://[^[:space:]]+' | head -n 1 || true)
    [ -n "$uri" ] && { echo "${uri%/}"; return; }
  done
  echo http://deb.debian.org/debian
}

fetch_source() {  # package
  local pkg=$1 apt_dir=$sources/apt file sum
  file=$sources/${orig_file[$pkg]}
  if [ -f "$file" ] && [ "$(sha256sum <"$file" | cut -d' ' -f1)" == "${orig_sha256[$pkg]}" ] \
     && compgen -G "$sources/${pkg}_${qt_version}*.dsc" >/dev/null; then
    return
  fi
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_mirror) bookworm main" \
    >"$apt_dir/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
              -o APT::Sandbox::User=root)
  if [ ! -f "$apt_dir/updated" ]; then
    apt-get "${opts[@]}" update -q >/dev/null
    touch "$apt_dir/updated"
  fi
  # The revision the build machine's Qt came from, else whatever bookworm has now of the same upstream.
  local want_version
  want_version=$(dpkg-query -W -f='${Version}' "$pkg-dev" 2>/dev/null || true)
  local candidates=()
  [ -n "$want_version" ] && candidates+=("$pkg=$want_version")
  candidates+=("$(apt-cache "${opts[@]}" showsrc "$pkg" | awk -v u="$qt_version" \
                  '/^Version: /{ if (index($2, u) == 1) { print "'"$pkg"'=" $2; exit } }')")
  local c ok=""
  for c in "${candidates[@]}"; do
    [ "$c" == "$pkg=" ] && continue
    if (cd "$sources" && apt-get "${opts[@]}" source --download-only -q "$c" >/dev/null 2>&1); then ok=$c; break; fi
  done
  [ -n "$ok" ] || die "apt-get source found no $pkg $qt_version in bookworm"
  sum=$(sha256sum <"$file" | cut -d' ' -f1)
  [ "$sum" == "${orig_sha256[$pkg]}" ] || die "$file has sha256 $sum, expected ${orig_sha256[$pkg]}"
  say "fetched $ok"
}

unpack() {  # package folder
  local dsc
  dsc=$(ls -1 "$sources/${1}_${qt_version}"*.dsc | sort -V | tail -n 1)
  rm -rf "$work/$2"
  # --no-check: the .dsc's signature cannot be checked without debian-keyring; apt already checked the
  # .dsc's hash against the signed index, and dpkg-source still checks every file against the .dsc.
  (cd "$work" && dpkg-source -q --no-check -x "$dsc" "$2" >/dev/null)
}

mkdir -p "$sources" "$work"
for s in "${!orig_file[@]}"; do fetch_source "$s"; done
if [ "$mode" == fetch ]; then say "sources checked in $sources"; exit 0; fi

# ------------------------------------------------------------------------------------------------ the build
# A build cut short (a stopped session, a full disk) resumes where it stopped when its inputs are the same.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say "building Qt $qt_version for Windows into $prefix (load: $load_before)"
if [ -f "$work/inputs.txt" ] && [ "$(cat "$work/inputs.txt")" == "$inputs" ] && [ -f "$work/build-qtbase/build.ninja" ]; then
  say "resuming the build in $work"
else
  rm -rf "$work"
  mkdir -p "$work"
  unpack qt6-base qtbase
  for p in "${patches[@]}"; do
    say "patch $(basename "$p")"
    patch -d "$work/qtbase" -p1 -s --forward <"$p"
  done
  # Qt keeps the toolchain's path in its own qt.toolchain.cmake: give it a copy in the cache rather than
  # this clone's, so the installed Qt outlives the clone.
  mkdir -p "$cache/toolchain"
  cp "$toolchain_src" "$cache/toolchain/mingw-w64-x86_64.cmake"
  "${nice[@]}" cmake -S "$work/qtbase" -B "$work/build-qtbase" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain/mingw-w64-x86_64.cmake" -DKVR7_WINDOWS_QT="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${qtbase_options[@]}" >"$work/configure-qtbase.log" 2>&1 \
    || { tail -n 40 "$work/configure-qtbase.log" >&2; die "qtbase configure failed: $work/configure-qtbase.log"; }
  printf '%s\n' "$inputs" >"$work/inputs.txt"
fi

TIMEFORMAT='%R s wall, %U s user, %S s system'
{ time "${nice[@]}" cmake --build "$work/build-qtbase" --parallel "$jobs" >>"$work/build-qtbase.log" 2>&1; } \
  2>"$work/build-time.txt" \
  || { tail -n 60 "$work/build-qtbase.log" >&2; die "qtbase build failed: $work/build-qtbase.log"; }
rm -rf "$prefix"
cmake --install "$work/build-qtbase" >/dev/null
cp "$work/configure-qtbase.log" "$prefix/kvr7-configure-qtbase.log"
cp "$work/build-qtbase/config.summary" "$prefix/kvr7-config-summary.txt"
printf 'build (this run): %s\nload average before: %s, after: %s\n' "$(cat "$work/build-time.txt")" \
  "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)" \
  >"$prefix/kvr7-build-time.txt"
printf '%s\n' "$inputs" >"$stamp"
rm -rf "$work"
say "Qt built ($(cat "$prefix/kvr7-build-time.txt" | head -n 1)); $(du -sh "$prefix" | cut -f1) in $prefix"

wine_setup
finish
