#!/usr/bin/env bash
# A native run and a run under Wine on one game folder exclude each other:
# each kind holds the folder's lock in turn while morvi-cli of the other kind
# (and of its own) tries to apply, which must stop with "Another program is
# changing ..." (exit 4) and change nothing; once the lock is let go, the
# same Apply goes through.
#   LockInterop.sh NATIVE_CLI NATIVE_HOLD WINE_CLI WINE_HOLD WORK_DIR
set -eu
ncli=$1 nhold=$2 wcli=$3 whold=$4 work=$5
cd "$(dirname "$0")/../.."
fail() { echo "lock interop: $*" >&2; exit 1; }
for f in "$ncli" "$nhold"; do
  [ -f "$f" ] || { echo "lock interop: $f is not built; build the native preset"; exit 77; }
done
# The prefix is the build's shared one, where other tests run at the same
# time: ending its wineserver here would kill them, so only this script's own
# holder is let go and waited for.
trap 'touch "$work/release"; wait' EXIT
wine() { bash scripts/wine-run.sh "$@" </dev/null; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

rm -rf "$work"
mkdir -p "$work/game"
printf 'MZ original' >"$work/original"
printf '[Patch]\r\nNumPatches=1\r\n[Patch1]\r\nName=p\r\nSuggest=3\r\nSearch=6F72\r\nReplace=4F52\r\n' \
  >"$work/p.morvi"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$work"
# The prefix's services start with their output nowhere, so that no output
# file below is held open by a background Wine process.
wine "$wcli" --help >/dev/null 2>&1 || true

apply() {  # KIND: runs that kind's morvi-cli apply; its exit code, output in $work/out
  local rc=0
  if [ "$1" = native ]; then
    "$ncli" apply "$work/p.morvi" --game "$work/game" --no-registry >"$work/out" 2>&1 || rc=$?
  else
    wine "$wcli" apply "$(winpath "$work/p.morvi")" --game "$(winpath "$work/game")" --no-registry \
      >"$work/out" 2>&1 || rc=$?
  fi
  echo "$rc"
}

for holder in native wine; do
  for runner in native wine; do
    what="$holder holds, $runner applies"
    cp "$work/original" "$work/game/FF7.EXE"
    rm -f "$work/game/FF7.MORVIBACKUP" "$work/ready" "$work/release"
    [ "$(id -u)" = 0 ] && chown -R 65534:65534 "$work"
    if [ "$holder" = native ]; then
      "$nhold" "$work/game/" "$work/ready" "$work/release" &
    else
      wine "$whold" "$(winpath "$work/game")\\" "$(winpath "$work/ready")" \
        "$(winpath "$work/release")" >/dev/null 2>&1 &
    fi
    holder_pid=$!
    while [ ! -e "$work/ready" ]; do
      kill -0 "$holder_pid" 2>/dev/null || fail "$what: the holder did not take the lock"
      sleep 0.1
    done
    rc=$(apply "$runner")
    [ "$rc" = 4 ] || fail "$what: exit $rc, not 4: $(cat "$work/out")"
    grep -q "Another program is changing .*FF7.EXE. Nothing was changed" "$work/out" ||
      fail "$what: $(cat "$work/out")"
    cmp -s "$work/game/FF7.EXE" "$work/original" || fail "$what: FF7.EXE changed"
    [ ! -e "$work/game/FF7.MORVIBACKUP" ] || fail "$what: a backup was made"
    touch "$work/release"
    wait "$holder_pid" || fail "$what: the holder failed"
    rc=$(apply "$runner")
    [ "$rc" = 0 ] || fail "$what: once let go, exit $rc: $(cat "$work/out")"
    printf 'MZ ORiginal' | cmp -s - "$work/game/FF7.EXE" || fail "$what: FF7.EXE not patched"
    cmp -s "$work/game/FF7.MORVIBACKUP" "$work/original" || fail "$what: bad backup"
  done
done
echo "lock interop: native and Wine runs exclude each other"
