#!/usr/bin/env bash
# Unpacks a release zip and checks it: the README, the example patches of
# examples/, halvenor.dll, and Morvi.exe and morvi-cli.exe once the source tree builds them, each
# PE file for i686.
#   dist-check.sh ZIP
set -eu
zip=$1
cd "$(dirname "$0")/.."
fail() { echo "dist-check: $*" >&2; exit 1; }

version=$(sed -n 's/^project(Morvi VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=Morvi-$version
[ "$(basename "$zip")" = "$name-win32.zip" ] || fail "$zip is not named $name-win32.zip"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
[ "$(ls "$work")" = "$name" ] || fail "the zip does not hold one folder $name"
root=$work/$name

expected=(README.txt halvenor.dll)
[ -f app/CMakeLists.txt ] && expected+=(Morvi.exe)
[ -f cli/CMakeLists.txt ] && expected+=(morvi-cli.exe)
for patch in examples/*.morvi; do
  [ -e "$patch" ] && expected+=("examples/$(basename "$patch")")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "$file is missing"
  if [ "$file" = README.txt ] || [ "${file#examples/}" != "$file" ]; then
    cmp -s "$root/$file" "$( [ "$file" = README.txt ] && echo dist/README.txt || echo "$file")" ||
      fail "$file differs from its source"
  fi
done
extra=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$extra" = "$wanted" ] || fail "unexpected contents: $(comm -23 <(echo "$extra") <(echo "$wanted") | tr '\n' ' ')"

# A PE file's machine field, just past "PE\0\0", is 014C for i386.
machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  [ "$(od -An -c -j"$at" -N4 "$1" | tr -d ' ')" = 'PE\0\0' ] || { echo none; return; }
  od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '
}
for pe in halvenor.dll Morvi.exe morvi-cli.exe; do
  [ -f "$root/$pe" ] || continue
  [ "$(machine "$root/$pe")" = 014c ] || fail "$pe is not an i686 PE file (machine $(machine "$root/$pe"))"
done
echo "dist-check: $(basename "$zip") holds ${expected[*]}"
