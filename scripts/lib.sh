# Sourced (bash) by the project's scripts: what several of them do, in one place.
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"          (from scripts/windows/: .../../lib.sh)
# kvr7_root            the repository's top
# kvr7_folder PATH     PATH made absolute; a relative one is taken from the repository's top
# kvr7_configure BUILD TYPE [CMAKE ARGS...]   the project's Ninja build of TYPE in BUILD
# kvr7_test_build, kvr7_configure_tests       the test build ./test.sh makes (the sanitizers on, warnings
#                                             as errors), which other scripts use too
# kvr7_build_type BUILD                       the build type a configured folder has
# kvr7_apt_get ARGS...  apt-get as root (through sudo otherwise), waiting while another install holds
#                       the package manager's locks
# kvr7_start_xvfb GEOMETRY [LOG]   a virtual X screen on the first free display; sets DISPLAY and
#                       kvr7_xvfb_pid (the caller stops it). KVR7_DISPLAYS="N N ..." gives the display
#                       numbers to take the first free of (default 90 to 159).

kvr7_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

kvr7_folder() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$kvr7_root/$1" ;;
  esac
}

kvr7_configure() {
  local build=$1 type=$2
  shift 2
  cmake -S "$kvr7_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}

kvr7_test_build=$kvr7_root/build-test
kvr7_configure_tests() {
  kvr7_configure "$kvr7_test_build" Debug -DKVR7_SANITIZE=ON -DKVR7_WERROR=ON "$@"
}

kvr7_build_type() {
  sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null || true
}

# Another install on this machine (an update in the background, a second script) may hold the package
# manager's locks: apt waits for dpkg's lock itself when told to, not for the lists lock of an update, so
# a call that meets a lock is tried again for up to ten minutes rather than failing.
kvr7_apt_get() {
  local sudo_cmd=() try out
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "apt-get: run as root or install sudo" >&2; return 1; }
    sudo_cmd=(sudo)
  fi
  for try in $(seq 1 60); do
    if out=$("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1); then
      printf '%s\n' "$out" | tail -n 2
      return 0
    fi
    if grep -qiE 'could not get lock|unable to lock|is another process using it' <<<"$out"; then
      echo "apt-get: the package manager is busy with another install; waiting ($try)" >&2
      sleep 10
      continue
    fi
    printf '%s\n' "$out" >&2
    return 1
  done
  echo "apt-get: the package manager stayed locked for 10 minutes" >&2
  return 1
}

# A number is free while neither its lock file nor its socket is there. Two scripts may pick the same one
# at the same moment: the Xvfb that loses ends at once, and the next free number is tried.
kvr7_start_xvfb() {
  local geometry=$1 log=${2:-/dev/null} n
  kvr7_xvfb_pid=
  for n in ${KVR7_DISPLAYS:-$(seq 90 159)}; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "$geometry" -nolisten tcp >"$log" 2>&1 &
    kvr7_xvfb_pid=$!
    for _ in $(seq 50); do
      kill -0 "$kvr7_xvfb_pid" 2>/dev/null || break
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    # Ours must still be running: another server that took the number first would answer too.
    if kill -0 "$kvr7_xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      if command -v xdpyinfo >/dev/null; then
        for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
      fi
      return 0
    fi
    kill "$kvr7_xvfb_pid" 2>/dev/null || true
    wait "$kvr7_xvfb_pid" 2>/dev/null || true
    kvr7_xvfb_pid=
  done
  echo "no free X display among ${KVR7_DISPLAYS:-90 to 159}, or Xvfb would not start" >&2
  return 1
}
