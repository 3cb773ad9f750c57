#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the tree is not as the
# tree's .clang-format lays it out. Fix with: scripts/check-format.sh --fix
set -eu
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format) || {
  echo "check-format.sh: clang-format is not installed (make deps)" >&2
  exit 1
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  "$format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
[ ${#bad[@]} -eq 0 ] && exit 0
echo "Not formatted (scripts/check-format.sh --fix formats them):" >&2
printf '  %s\n' "${bad[@]}" >&2
exit 1
