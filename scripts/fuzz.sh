#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build and runs each for a set
# time in two halves: small inputs (up to 4 KB) grown from the seed corpus,
# then inputs up to 1 MB, starting from hostile shapes made here (a line
# kind repeated to 1 MB, thousands of patches at one offset). A crash, a
# leak or a hang (one input running longer than FUZZ_TIMEOUT seconds, which
# a path quadratic in the input's size breaks at 1 MB) ends that target's run
# and leaves the input in BUILD_ROOT/fuzz/artifacts/.
#   fuzz.sh [BUILD_ROOT] [--once]   default: build
#   FUZZ_SECONDS (default 180) per target; FUZZ_TARGETS to pick some.
# With --once each target only runs every input of its seed corpus once, so
# that the test command proves that every target builds and runs on them.
set -u
root=${1:-build}
once=${2:-}
seconds=${FUZZ_SECONDS:-180}
timeout=${FUZZ_TIMEOUT:-10}
large=1048576
cd "$(dirname "$0")/.."
build=$root/fuzz
# Runs of the seeds alone gain nothing from optimising: the build is quicker.
build_type=RelWithDebInfo
[ "$once" = --once ] && build_type=Debug

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=$build_type -DMORVI_SANITIZE=ON -DMORVI_FUZZ=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DMORVI_RUN_TESTS=OFF -DBUILD_TESTING=OFF >/dev/null || exit 1
targets=${FUZZ_TARGETS:-$(cd "$build/fuzz" 2>/dev/null; ninja -C .. -t targets all 2>/dev/null |
  sed -n 's|^fuzz/\(fuzz_[a-z]*\): .*|\1|p' | sort -u)}
[ -n "$targets" ] || { echo "fuzz.sh: no fuzz targets configured" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" --target $targets || exit 1

mkdir -p "$build/artifacts"
if [ "$once" = --once ]; then
  status=0
  for target in $targets; do
    log=$build/$target.log
    if "$build/fuzz/$target" -runs=0 -artifact_prefix="$build/artifacts/$target-" \
      "fuzz/corpus/${target#fuzz_}" >"$log" 2>&1; then
      echo "$target: $(tail -n 1 "$log")"
    else
      cat "$log"
      echo "$target: FAILED on its seed corpus" >&2
      status=1
    fi
  done
  exit $status
fi

# The first 1 MB of the input.
mb() { head -c "$large"; }

# Patch files that are all patches: n sections at offset 0 that never match
# after the first, and Replace bytes that each grow the image by 254 bytes.
one_offset() {
  printf '[Patch]\r\nNumPatches=2147483647\r\n'
  seq 1 "$1" | awk '{printf "[Patch%d]\r\nSuggest=0\r\nSearch=0102\r\nReplace=0304\r\n", $1}'
  printf '\n--\n\001\002\003\004'
}
growing() {
  printf '[Patch]\r\nNumPatches=%d\r\n' "$1"
  local zeros
  zeros=$(printf '%0510d' 0)
  seq 1 "$1" | awk -v z="$zeros" '{printf "[Patch%d]\r\nSuggest=%d\r\nSearch=00\r\nReplace=%s\r\n", $1, 4095 + 254 * ($1 - 1), z}'
  printf '\n--\n'
  head -c 4096 /dev/zero
}

# Hostile seeds for a target: the shapes its input can take at 1 MB.
hostile_seeds() {
  local name=$1 dir=$2 steps=''
  case $name in
    inifile)
      yes '[' | mb >"$dir/open-brackets"
      yes 'no equals sign' | mb >"$dir/no-equals"
      yes '[a' | tr '\n' '\r' | mb >"$dir/cr-only"
      mb </dev/zero >"$dir/nul-bytes"
      tr '\0' x </dev/zero | mb >"$dir/one-line"
      yes '' | mb >"$dir/blank-lines"
      yes '[Patch1]' | mb >"$dir/one-section"
      seq 1 200000 | sed 's/^/k/; s/$/=v/' | mb >"$dir/distinct-keys"
      ;;
    files) steps=$'\001\007\002\007\006\001\007\002\n' ;&
    bytepatch | check)
      { printf '%s' "$steps"; one_offset 20000; } | mb >"$dir/one-offset"
      { printf '%s' "$steps"; growing 1800; } | mb >"$dir/growing"
      ;;
  esac
}

summary=()
status=0
for target in $targets; do
  name=${target#fuzz_}
  small=$build/corpus/$name
  big=$build/corpus-large/$name
  mkdir -p "$small" "$big"
  cp -n fuzz/corpus/"$name"/* "$small"/ 2>/dev/null
  hostile_seeds "$name" "$big"
  failed=
  for phase in small large; do
    if [ $phase = small ]; then
      args=(-max_len=4096 "$small")
    else
      args=(-max_len=$large "$big" "$small")
    fi
    echo "== $target, $phase inputs, for $((seconds / 2))s"
    "$build/fuzz/$target" -max_total_time=$((seconds / 2)) -timeout="$timeout" -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${args[@]}" 2>&1 |
      grep -E '^#[0-9]+ *DONE|^stat::number_of_executed_units|^stat::slowest_unit_time_sec|ERROR|SUMMARY|Test unit written|^==[0-9]+=='
    rc=${PIPESTATUS[0]}
    [ "$rc" = 0 ] || { failed="$phase inputs (exit $rc)"; break; }
  done
  if [ -z "$failed" ]; then
    summary+=("$target: clean for ${seconds}s ($((seconds / 2))s small, $((seconds / 2))s up to 1 MB)")
  else
    summary+=("$target: FAILED on $failed, see $build/artifacts/")
    status=1
  fi
done
echo
printf '%s\n' "${summary[@]}"
exit $status
