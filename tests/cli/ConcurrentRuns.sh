#!/usr/bin/env bash
# Real morvi-cli processes on one game folder: two at once, and one killed
# part way. After every round FF7.EXE is one of the whole images that some
# order of the runs gives, the backup is the original, and a run that found
# the folder busy said so; a killed run leaves FF7.EXE whole and the backup
# whole or absent, and the next run cleans up and works. With a shim that
# makes every lock call fail (a file system without record locks), the runs
# exclude each other through the holder file, and the run after a killed one
# says that it took over the killed run's lock.
#   ConcurrentRuns.sh MORVI_CLI WORK_DIR [NO_RECORD_LOCKS_SHIM]
set -eu
cli=("$1") work=$2 shim=${3:-}
# Preloaded into morvi-cli alone; the sanitizers' run-time then does not come first.
[ -z "$shim" ] || cli=(env LD_PRELOAD="$shim" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$1")
fail() { echo "concurrent runs: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/game" "$work/images"

# Images of 1 MiB of "A" with two patch places; a large one for the kills.
size=$((1024 * 1024))
head -c $size /dev/zero | tr '\0' 'A' >"$work/images/original"
poke() {  # FILE OFFSET CHAR
  printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp "$work/images/original" "$work/images/p1" && poke "$work/images/p1" 16 B
cp "$work/images/original" "$work/images/p2" && poke "$work/images/p2" 32 C
cp "$work/images/p1" "$work/images/p12" && poke "$work/images/p12" 32 C
patch() {  # NAME OFFSET REPLACE
  printf '[Patch]\r\nNumPatches=1\r\n[Patch1]\r\nName=%s\r\nSuggest=%s\r\nSearch=41\r\nReplace=%s\r\n' \
    "$1" "$2" "$3" >"$work/$1.morvi"
}
patch p1 16 42
patch p2 32 43

run() {  # OUT COMMAND...: morvi-cli in the background, its exit code into OUT.rc
  local out=$1
  shift
  ("${cli[@]}" "$@" >"$out" 2>&1; echo $? >"$out.rc") &
}
apply() { run "$1" apply "$work/$2.morvi" --game "$work/game" --no-registry; }
restore() { run "$1" restore --game "$work/game" --yes; }

# Exit codes a run may end with, and a busy run's message.
check_run() {  # OUT WHAT OKCODES...
  local out=$1 what=$2 rc
  shift 2
  rc=$(cat "$out.rc")
  if [ "$rc" = 4 ]; then
    grep -q "^Another program is changing $work/game/FF7.EXE. Nothing was changed$" "$out" ||
      fail "$what: exit 4 without the busy message: $(cat "$out")"
    return
  fi
  for ok in "$@"; do [ "$rc" = "$ok" ] && return; done
  fail "$what: exit $rc: $(cat "$out")"
}

# FF7.EXE is one of the named images; the backup is the original; no
# temporary file is left.
check_folder() {  # WHAT IMAGES...
  local what=$1 image found=
  shift
  for image in "$@"; do cmp -s "$work/game/FF7.EXE" "$work/images/$image" && found=$image; done
  [ -n "$found" ] || fail "$what: FF7.EXE is none of $*"
  cmp -s "$work/game/FF7.MORVIBACKUP" "$work/images/original" || fail "$what: the backup is damaged"
  for name in "$work/game/"*; do
    case ${name##*/} in
      FF7.EXE | FF7.MORVIBACKUP | FF7.MORVIRECORD | FF7.MORVILOCK) ;;
      *) fail "$what: left behind: ${name##*/}" ;;
    esac
  done
}

rounds=12
for round in $(seq $rounds); do
  # apply || apply, of two patches: either order, or one of them busy.
  cp "$work/images/original" "$work/game/FF7.EXE"
  rm -f "$work/game/FF7.MORVIBACKUP" "$work/game/FF7.MORVIRECORD"
  apply "$work/a" p1
  apply "$work/b" p2
  wait
  check_run "$work/a" "round $round, apply p1 beside apply p2" 0
  check_run "$work/b" "round $round, apply p2 beside apply p1" 0
  check_folder "round $round, apply || apply" p12 p1 p2

  # apply || apply of one patch: one applies, the other finds it applied.
  cp "$work/images/original" "$work/game/FF7.EXE"
  apply "$work/a" p1
  apply "$work/b" p1
  wait
  check_run "$work/a" "round $round, apply p1 twice" 0 2
  check_run "$work/b" "round $round, apply p1 twice" 0 2
  check_folder "round $round, apply p1 || apply p1" p1

  # apply || restore: the restore comes before or after the whole Apply.
  apply "$work/a" p2
  restore "$work/b"
  wait
  check_run "$work/a" "round $round, apply p2 beside restore" 0
  check_run "$work/b" "round $round, restore beside apply p2" 0
  check_folder "round $round, apply || restore" original p2 p12
done

# Killed part way: SIGKILL once the temporary file of the backup, then of
# FF7.EXE, is there, on a file large enough to be caught while it is written.
big=$((64 * 1024 * 1024))
head -c $big /dev/zero | tr '\0' 'A' >"$work/images/original"
cp "$work/images/original" "$work/images/p1" && poke "$work/images/p1" 16 B
for temp in FF7.MORVIBACKUP FF7.EXE; do
  cp "$work/images/original" "$work/game/FF7.EXE"
  rm -f "$work/game/FF7.MORVIBACKUP" "$work/game/FF7.MORVIRECORD"
  "${cli[@]}" apply "$work/p1.morvi" --game "$work/game" --no-registry >"$work/kill.out" 2>&1 &
  pid=$!
  # Its temporary file: the file's name, this machine, the process, then more.
  seen=
  while kill -0 $pid 2>/dev/null; do
    if compgen -G "$work/game/$temp.*.$pid.*.morvitmp" >/dev/null; then seen=yes && break; fi
  done
  [ -n "$seen" ] || fail "the run ended before its temporary file of $temp was seen"
  kill -KILL $pid 2>/dev/null || true
  status=0
  wait $pid 2>/dev/null || status=$?
  what="killed at the temporary file of $temp"
  left=
  [ -e "$work/game/FF7.MORVILOCK.HOLDER" ] && left=yes
  # 137: ended by the kill, not first by itself.
  [ -z "$shim" ] || [ "$status" != 137 ] || [ -n "$left" ] || fail "$what: no holder file was left"
  cmp -s "$work/game/FF7.EXE" "$work/images/original" || cmp -s "$work/game/FF7.EXE" "$work/images/p1" ||
    fail "$what: FF7.EXE is not whole"
  if [ -e "$work/game/FF7.MORVIBACKUP" ]; then
    cmp -s "$work/game/FF7.MORVIBACKUP" "$work/images/original" || fail "$what: the backup is not whole"
  fi
  rc=0
  "${cli[@]}" apply "$work/p1.morvi" --game "$work/game" --no-registry >"$work/kill.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || [ "$rc" = 2 ] || fail "$what: the next run: exit $rc: $(cat "$work/kill.out")"
  if [ -n "$left" ]; then
    grep -q "^Took over the lock left by process $pid, which has ended$" "$work/kill.out" ||
      fail "$what: the next run did not say it took over the lock: $(cat "$work/kill.out")"
  fi
  check_folder "$what, then again" p1
done
echo "concurrent runs${shim:+ without record locks}: $rounds rounds and two kills, every file whole"
