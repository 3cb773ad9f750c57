#!/usr/bin/env bash
# The release zip as a user gets it: unpacked into a folder whose name has a
# space and an accented letter, its morvi-cli.exe run through check, apply
# and restore on a small game folder, and its Morvi.exe through a short
# scenario, all under 32-bit Wine in a prefix of this test's own.
#   ReleaseTest.sh WIN32_BUILD WORK_DIR E2E_TEST_EXE
set -eu
build=$1 work=$2 e2e=$3
cd "$(dirname "$0")/../.."
fail() { echo "release test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
zip=$(bash scripts/dist.sh "$build" "$work/zip")
bash scripts/dist-check.sh "$zip"
# The zip is checked above; running it needs a machine that runs 32-bit code.
bash scripts/wine-run.sh --can-run-i386 || exit $?

folder="$work/Mes Jeux é"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"
release=$(echo "$folder"/Morvi-*)
game="$folder/game"
mkdir -p "$game"
python3 examples/make_demo_exe.py "$game/FF7.EXE"
cp "$game/FF7.EXE" "$work/original.exe"
# Wine runs as an unprivileged user when started as root (scripts/wine-run.sh).
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$work"
export MORVI_WINEPREFIX=$work/wineprefix
trap 'bash scripts/wine-run.sh --kill "$build" >/dev/null 2>&1 || true' EXIT

winpath() { local p=${1//\//\\}; echo "Z:$p"; }
cli() {
  local rc=0
  bash scripts/wine-run.sh "$release/morvi-cli.exe" "$@" >"$work/cli.out" 2>&1 </dev/null || rc=$?
  sed 's/^/  | /' "$work/cli.out"
  return $rc
}
expect_exit() {
  local want=$1 rc=0; shift
  echo "morvi-cli.exe $*"
  cli "$@" || rc=$?
  [ "$rc" = "$want" ] || fail "morvi-cli.exe $1 exited $rc, not $want"
}

patch=$(winpath "$release/examples/Battle speed.morvi")
expect_exit 0 check "$patch" --game "$(winpath "$game")\\"
cmp -s "$game/FF7.EXE" "$work/original.exe" || fail "check changed FF7.EXE"
expect_exit 0 apply "$patch" --game "$(winpath "$game")\\" --no-registry
cmp -s "$game/FF7.MORVIBACKUP" "$work/original.exe" || fail "apply made no true backup"
cmp -s "$game/FF7.EXE" "$work/original.exe" && fail "apply left FF7.EXE as it was"
expect_exit 2 check "$patch" --game "$(winpath "$game")\\"
expect_exit 0 restore --game "$(winpath "$game")\\" --yes
cmp -s "$game/FF7.EXE" "$work/original.exe" || fail "restore did not bring FF7.EXE back"

echo "Morvi.exe: shown, list filled, an Apply, restored, closed"
MORVI_E2E_EXE=$(winpath "$release/Morvi.exe") \
  bash scripts/wine-run.sh "$e2e" --gtest_filter='MorviE2eTest.SelectingApplyingAndRestoringAPatch'
echo "release test: $(basename "$zip") works from $(winpath "$release")"
