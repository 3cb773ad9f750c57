#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build and runs each for a set
# time on a copy of its seed corpus. A crash, a leak or a hang (an input
# running longer than FUZZ_TIMEOUT seconds) ends that target's run and leaves
# the input in BUILD_ROOT/fuzz/artifacts/.
#   fuzz.sh [BUILD_ROOT]   default: build
#   FUZZ_SECONDS (default 180) per target; FUZZ_TARGETS to pick some.
set -u
root=${1:-build}
seconds=${FUZZ_SECONDS:-180}
timeout=${FUZZ_TIMEOUT:-10}
cd "$(dirname "$0")/.."
build=$root/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVI_SANITIZE=ON -DMORVI_FUZZ=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DMORVI_RUN_TESTS=OFF -DBUILD_TESTING=OFF >/dev/null || exit 1
targets=${FUZZ_TARGETS:-$(cd "$build/fuzz" 2>/dev/null; ninja -C .. -t targets all 2>/dev/null |
  sed -n 's|^fuzz/\(fuzz_[a-z]*\): .*|\1|p' | sort -u)}
[ -n "$targets" ] || { echo "fuzz.sh: no fuzz targets configured" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" --target $targets || exit 1

mkdir -p "$build/artifacts"
summary=()
status=0
for target in $targets; do
  name=${target#fuzz_}
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null
  echo "== $target for ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$corpus" 2>&1 |
    grep -E '^#[0-9]+ *DONE|^stat::number_of_executed_units|ERROR|SUMMARY|Test unit written|^==[0-9]+==' 
  rc=${PIPESTATUS[0]}
  if [ "$rc" = 0 ]; then
    summary+=("$target: clean for ${seconds}s")
  else
    summary+=("$target: FAILED (exit $rc), see $build/artifacts/")
    status=1
  fi
done
echo
printf '%s\n' "${summary[@]}"
exit $status
