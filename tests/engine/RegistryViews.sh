#!/usr/bin/env bash
# Both Windows builds in one prefix write the same registry edits: the game is
# a 32-bit program, so HKLM\Software edits must land in the 32-bit view
# (Wow6432Node) from either build, and HKCU edits in the one shared key.
# Checked from outside with reg.exe, in each view. The edits go to a key in
# the game's own keys, the ones written without a question.
#   RegistryViews.sh WIN32_CLI WIN64_CLI WORK_DIR
set -eu
cli32=$1 cli64=$2 work=$3
cd "$(dirname "$0")/../.."
fail() { echo "registry views: $*" >&2; exit 1; }
[ -f "$cli64" ] || { echo "registry views: $cli64 is not built; build the win64 preset"; exit 77; }
bash scripts/wine-run.sh --can-run-i386 || exit $?

rm -rf "$work"
mkdir -p "$work"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$work"
export MORVI_WINEPREFIX=$work/wineprefix
build=$(cd "$(dirname "$cli32")" && while [ ! -f CMakeCache.txt ]; do cd ..; done && pwd)
trap 'bash scripts/wine-run.sh --kill "$build" >/dev/null 2>&1 || true' EXIT
run() { bash scripts/wine-run.sh "$@" </dev/null; }

# Start the prefix's services with their output nowhere, so that no pipe
# read below waits for a background Wine process.
run "$cli32" --help >/dev/null 2>&1 || true
reg="$MORVI_WINEPREFIX/drive_c/windows/system32/reg.exe"

game='Software\Square Soft, Inc.\Final Fantasy VII\MorviViews'
wow='Software\Wow6432Node\Square Soft, Inc.\Final Fantasy VII\MorviViews'
patchfile() {  # NAME VALUE: one HKLM and one HKCU edit of that name
  printf '[Patch]\r\nNumReg=2\r\nRegEdit1=HKLM\\%s\\%s:STRING:%s\r\nRegEdit2=HKCU\\%s\\%s:STRING:%s\r\nNumPatches=0\r\n' \
    "$game" "$1" "$2" "$game" "$1" "$2" >"$work/$1.morvi"
}
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# Registry edits only write into keys that exist.
for key in "HKLM\\$game" "HKCU\\$game"; do
  run "$reg" add "$key" /reg:32 /f >/dev/null 2>&1 || fail "reg add $key failed"
done
mkdir -p "$work/game"
printf 'MZ' >"$work/game/FF7.EXE"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$work"
for pair in "From32:$cli32" "From64:$cli64"; do
  name=${pair%%:*} exe=${pair#*:}
  patchfile "$name" "$name"
  run "$exe" apply "$(winpath "$work/$name.morvi")" --game "$(winpath "$work/game")\\" >"$work/$name.out" 2>&1 ||
    { cat "$work/$name.out"; fail "$(basename "$exe") apply failed"; }
done

query() {  # KEY VIEW -> the value names found, one per line
  run "$reg" query "$1" "/reg:$2" 2>/dev/null | tr -d '\r' | sed -n 's/^ *\(From[0-9]*\) .*/\1/p' | sort | tr '\n' ' '
}
expect() {  # KEY VIEW WANTED
  local got
  got=$(query "$1" "$2")
  [ "$got" = "$3" ] || fail "reg query $1 /reg:$2 shows '$got', not '$3'"
  echo "reg query $1 /reg:$2: ${3:-nothing}"
}
expect "HKLM\\$game" 32 'From32 From64 '
expect "HKLM\\$game" 64 ''
expect "HKLM\\$wow" 64 'From32 From64 '
expect "HKCU\\$game" 32 'From32 From64 '
expect "HKCU\\$game" 64 'From32 From64 '
