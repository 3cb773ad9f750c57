#!/usr/bin/env bash
# Installs the Debian packages the project needs; quiet, and quick when all
# are present. Needs root (or sudo). The release is a 32-bit program, so its
# tests need Debian's 32-bit Wine: the i386 architecture is added once.
set -eu
packages=(
  cmake ninja-build make g++ clang clang-format-14 libclang-rt-14-dev
  googletest libbenchmark-dev nlohmann-json3-dev nettle-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 wine32:i386 xvfb xdotool imagemagick x11-utils
  zip unzip python3 util-linux exfat-fuse exfatprogs dpkg-dev
)
sudo=
[ "$(id -u)" = 0 ] || sudo=sudo
new_arch=
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  new_arch=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ -z "$new_arch" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
