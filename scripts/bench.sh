#!/usr/bin/env bash
# Builds the benchmarks in their own optimised builds (no sanitizers) and runs
# them: the native Google Benchmark program (Apply warm and cold against the
# flushed copy, and morvi-cli cold against the engine), make against reading
# its two files, then under 64-bit Wine the comparison with the
# private-profile functions, morvi-cli cold against the engine, and the Apply
# in the windows against the engine's.
#   bench.sh [BUILD_ROOT]   default: build
set -eu
root=${1:-build}
cd "$(dirname "$0")/.."

cmake -S . -B "$root/bench-native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVI_RUN_TESTS=OFF \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/bench-native" --target morvi_bench morvi_apply_once morvi-cli morvi_make_bench \
  morvi_record_bench morvi_clashes_bench
cmake -S . -B "$root/bench-win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DMORVI_RUN_TESTS=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/bench-win64" --target morvi_profile_compare morvi_wine_cli_bench morvi-cli \
  morvi_window_bench

echo "== Apply against the flushed copy, warm and cold, and morvi-cli (native)"
"$root/bench-native/bench/morvi_bench" --benchmark_color=false --cli="$root/bench-native/cli/morvi-cli"
echo
echo "== make against reading both files (native)"
"$root/bench-native/bench/morvi_make_bench"
echo
echo "== the record of applied patches (native)"
"$root/bench-native/bench/morvi_record_bench"
echo
echo "== the clashes of a folder of patch files (native)"
"$root/bench-native/bench/morvi_clashes_bench"
echo
echo "== TIniFile against GetPrivateProfileStringA (64-bit Wine)"
status=0
bash scripts/wine-run.sh "$root/bench-win64/bench/morvi_profile_compare.exe" || status=$?
echo
echo "== morvi-cli against the engine's Apply, cold (64-bit Wine)"
bash scripts/wine-run.sh "$root/bench-win64/bench/morvi_wine_cli_bench.exe" || status=$?
echo
echo "== Apply in the windows against the engine alone (64-bit Wine, on a display)"
bash scripts/with-xvfb.sh bash scripts/wine-run.sh "$root/bench-win64/bench/morvi_window_bench.exe" ||
  status=$?
bash scripts/wine-run.sh --kill "$root/bench-win64"
exit $status
