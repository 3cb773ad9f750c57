#!/usr/bin/env bash
# The Debian package as a Linux user gets it: made by CPack from this build,
# unpacked, and its morvi-cli run from where it installs, with its manual page.
#   PackageTest.sh BUILD_DIR WORK_DIR VERSION
set -eu
build=$1 work=$2 version=$3
cd "$(dirname "$0")/../.."
fail() { echo "package test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/root" "$work/game"
(cd "$build" && cpack -G DEB -B "$work" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/morvi-cli_"$version"_*.deb) || fail "no morvi-cli_${version}_*.deb"
[ "$(dpkg-deb -f "$deb" Package)" = morvi-cli ] || fail "the package is not named morvi-cli"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb -x "$deb" "$work/root"

cli=$work/root/usr/bin/morvi-cli
man=$work/root/usr/share/man/man1/morvi-cli.1
[ -x "$cli" ] || fail "no /usr/bin/morvi-cli in the package"
[ -f "$man" ] || fail "no manual page in the package"
[ "$("$cli" --version)" = "morvi-cli $version" ] || fail "--version says '$("$cli" --version)'"
[ "$("$cli" -V)" = "morvi-cli $version" ] || fail "-V says '$("$cli" -V)'"
# Every command's help is in the manual page.
for command in check apply restore remove list; do
  first=$("$cli" "$command" --help | head -n 1)
  grep -qF -- "$first" "$man" || fail "the manual page lacks: $first"
done
grep -q '^\.TH MORVI-CLI 1 ' "$man" || fail "the manual page has no title line"

python3 examples/make_demo_exe.py "$work/game/FF7.EXE"
rc=0
"$cli" check "examples/Battle speed.morvi" --game "$work/game" >"$work/check.out" || rc=$?
[ "$rc" = 0 ] || { cat "$work/check.out"; fail "the installed morvi-cli check exited $rc"; }
grep -q 'all 2 byte patches will apply' "$work/check.out" || fail "check did not report its verdict"
echo "package test: $(basename "$deb") installs a working morvi-cli $version and its manual page"
