#!/usr/bin/env bash
# make run: builds the 64-bit program and starts it under Wine in a prefix of
# its own (build/demo/wineprefix). The first run lays out the demo there: a
# synthetic FF7.EXE in build/demo/game, the example patches in
# build/demo/patches, the registry key the sound patch writes into, and a
# HALVENOR.INI in the prefix's Windows folder pointing at both folders.
# Without a display it runs under Xvfb, saves a screenshot and says where.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
# Another build folder (MORVI_DEMO_BUILD) keeps its demo beside it.
build=${MORVI_DEMO_BUILD:-$root/build/win64}
demo=$(dirname "$build")/demo
export MORVI_WINEPREFIX=$demo/wineprefix

if [ -z "${DISPLAY:-}" ] && [ "${1:-}" != --headless ]; then
  exec bash scripts/with-xvfb.sh bash "$0" --headless
fi

[ -f "$build/build.ninja" ] || cmake --preset win64 >/dev/null
cmake --build "$build" --target Morvi halvenor morvi_demo_setup
exe=$build/app/Morvi.exe

# Z: is the whole Unix file system in a Wine prefix.
winpath() { local p=${1//\//\\}; echo "Z:$p\\"; }

if [ ! -f "$demo/.laid-out" ]; then
  echo "== laying out the demo in $demo"
  mkdir -p "$demo/game" "$demo/patches"
  python3 examples/make_demo_exe.py "$demo/game/FF7.EXE"
  rm -f "$demo/game/FF7.MORVIBACKUP"
  cp examples/*.morvi "$demo/patches/"
  # Wine runs as an unprivileged user when started as root (scripts/wine-run.sh).
  [ "$(id -u)" = 0 ] && chown -R 65534:65534 "$demo/game"
  bash scripts/wine-run.sh "$build/ui/morvi_demo_setup.exe" "$(winpath "$demo/game")" "$(winpath "$demo/patches")" \
    | sed 's/^/   settings: /'
  touch "$demo/.laid-out"
fi

if [ "${1:-}" != --headless ]; then
  exec bash scripts/wine-run.sh "$exe"
fi

bash scripts/wine-run.sh "$exe" &
morvi=$!
shot=$demo/screenshot.png
window=
for _ in $(seq 1 120); do
  window=$(xdotool search --onlyvisible --name '^Morvi$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.5
done
sleep 2
# A patch selected from the keyboard, so that the picture shows its status line.
[ -n "$window" ] && xdotool windowfocus --sync "$window" key Down 2>/dev/null || true
sleep 2
import -window root "$shot"
bash scripts/wine-run.sh --kill "$build"
wait "$morvi" 2>/dev/null || true
echo "No display: Morvi ran under Xvfb; its screenshot is $shot"
