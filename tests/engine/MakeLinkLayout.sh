#!/bin/sh
# The symbolic links the write-path tests patch through, made by the shell
# because Wine cannot make them; the tests add the files the links point to.
# Writable by everyone: the Wine tests run as an unprivileged user.
set -eu
dir=$1
[ ! -d "$dir" ] || chmod -R u+w "$dir"
rm -rf "$dir"
mkdir -p "$dir/through/game" "$dir/through/store" "$dir/folder/game" "$dir/exe-to-backup" \
  "$dir/backup-to-exe" "$dir/planted/game"
ln -s ../store/real.exe "$dir/through/game/FF7.EXE"
ln -s game "$dir/folder/linked"
ln -s FF7.MORVIBACKUP "$dir/exe-to-backup/FF7.EXE"
ln -s FF7.EXE "$dir/backup-to-exe/FF7.MORVIBACKUP"
ln -s ../outside.txt "$dir/planted/game/FF7.EX~"
# Game folders whose lock file is a link: to nothing, to a file, to a folder.
mkdir -p "$dir/lock/to-nothing" "$dir/lock/to-file" "$dir/lock/to-folder" "$dir/lock/elsewhere"
ln -s nowhere "$dir/lock/to-nothing/FF7.MORVILOCK"
ln -s ../outside.txt "$dir/lock/to-file/FF7.MORVILOCK"
ln -s ../elsewhere "$dir/lock/to-folder/FF7.MORVILOCK"
# One whose holder file (on a file system without record locks) is a link to nothing.
mkdir -p "$dir/lock/holder"
ln -s nowhere "$dir/lock/holder/FF7.MORVILOCK.HOLDER"
# A game folder this user cannot write (the Wine tests run as user nobody),
# whose FF7.EXE and backup link into a folder it can.
mkdir -p "$dir/readonly/game" "$dir/readonly/store"
ln -s ../store/real.exe "$dir/readonly/game/FF7.EXE"
ln -s ../store/FF7.MORVIBACKUP "$dir/readonly/game/FF7.MORVIBACKUP"
chmod -R a+rwX "$dir"
chmod a-w "$dir/readonly/game"
