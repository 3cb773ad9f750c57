#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix private to its build folder:
# an i686 program under the 32-bit loader, an x86_64 one under the 64-bit
# loader; the prefix is a 64-bit one, which runs both. Started as root, it drops to an unprivileged user: root ignores the
# read-only attribute, and the tests of read-only files would prove nothing.
#   wine-run.sh PROGRAM.exe [ARGS...]   run a program (the CTest emulator)
#   wine-run.sh --kill BUILD_DIR        end that prefix's wineserver
#   wine-run.sh --can-run-i386          exit 0, or 77 with the reason when
#                                       this machine cannot run 32-bit code
# A 32-bit program on a machine whose kernel runs 64-bit user code only
# (i386 emulation off: the 32-bit loader fails with ENOEXEC) is not run: the
# script says why and exits 77, which CTest counts as a skipped test.
set -eu

wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver

# The PE header's machine field, just past "PE\0\0": 014c is i386.
pe_machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '
}

# 0 when the 32-bit loader starts; 77, saying why, when the kernel refuses
# 32-bit programs (exit 126 of an existing loader). A missing or otherwise
# broken Wine is not a reason to skip: it fails where it is used.
can_run_i386() {
  local rc=0
  [ -x "$wine32" ] || return 0
  "$wine32" --version >/dev/null 2>&1 || rc=$?
  if [ "$rc" = 126 ]; then
    echo "wine-run.sh: this machine's kernel cannot run 32-bit programs (i386 emulation off); the 32-bit test is skipped" >&2
    return 77
  fi
  return 0
}

find_build_dir() {
  local dir
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: no build folder above $1" >&2; exit 2; }
  echo "$dir"
}

if [ "${1:-}" = --can-run-i386 ]; then
  can_run_i386
  exit $?
fi

if [ "${1:-}" = --kill ]; then
  build=$(cd "$2" && pwd)
  exe=
else
  exe=$1; shift
  build=$(find_build_dir "$exe")
fi

export WINEPREFIX="${MORVI_WINEPREFIX:-$build/wineprefix}"
export HOME="$build/wine-home"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
export LC_ALL=C.UTF-8

as_user=()
if [ "$(id -u)" = 0 ]; then
  uid=65534; gid=65534
  mkdir -p "$WINEPREFIX" "$HOME"
  chown "$uid:$gid" "$WINEPREFIX" "$HOME"
  as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --)
else
  mkdir -p "$WINEPREFIX" "$HOME"
fi

if [ -z "$exe" ]; then
  [ -f "$WINEPREFIX/system.reg" ] && "${as_user[@]}" env WINEPREFIX="$WINEPREFIX" HOME="$HOME" "$wineserver" -k 2>/dev/null || true
  exit 0
fi

wine=$wine64
if [ "$(pe_machine "$exe")" = 014c ]; then
  wine=$wine32
  can_run_i386 || exit $?
fi

# The first run makes the prefix; parallel test programs wait for it.
if [ ! -f "$WINEPREFIX/.morvi-ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.morvi-ready" ]; then
      "${as_user[@]}" "$wine64" wineboot --init >/dev/null 2>&1 || true
      "${as_user[@]}" "$wineserver" -w
      touch "$WINEPREFIX/.morvi-ready"
    fi
  ) 9>"$build/.wineprefix.lock"
fi

exec "${as_user[@]}" "$wine" "$exe" "$@"
