#!/usr/bin/env bash
# Packs the 32-bit release: Morvi.exe, morvi-cli.exe and halvenor.dll from the win32 build,
# the user README and the example patches, into Morvi-<version>-win32.zip.
# Parts not built yet are left out with a warning; dist-check.sh says which
# parts the release must hold.
#   dist.sh [WIN32_BUILD] [OUT_DIR]   defaults: build/win32 build/dist
set -eu
cd "$(dirname "$0")/.."
win32=${1:-build/win32}
out=${2:-build/dist}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$win32/CMakeCache.txt")
[ -n "$version" ] || { echo "dist.sh: no project version in $win32/CMakeCache.txt" >&2; exit 1; }
name=Morvi-$version
stage=$out/stage/$name
rm -rf "$out/stage"
mkdir -p "$stage/examples"

for file in Morvi.exe morvi-cli.exe halvenor.dll; do
  found=$(find "$win32" -name "$file" -not -path '*/CMakeFiles/*' -not -path '*/wineprefix/*' | head -n 1)
  if [ -n "$found" ]; then
    cp "$found" "$stage/"
  else
    echo "dist.sh: warning: $file is not built in $win32; left out" >&2
  fi
done
cp dist/README.txt "$stage/README.txt"
for patch in examples/*.morvi; do
  [ -e "$patch" ] && cp "$patch" "$stage/examples/"
done

zip=$out/$name-win32.zip
rm -f "$zip"
(cd "$out/stage" && zip -q -r -X "../$name-win32.zip" "$name")
rm -rf "$out/stage"
echo "$zip"
