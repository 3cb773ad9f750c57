#!/usr/bin/env bash
# Writes morvi-cli's manual page from the program's own help texts.
#   make-man.sh MORVI_CLI VERSION OUT
set -eu
cli=$1 version=$2 out=$3

# Help text as literal troff: backslashes doubled, lines that troff would
# read as requests guarded.
literal() { sed -e 's/\\/\\e/g' -e 's/^[.'"'"']/\\\&&/'; }

{
  echo ".TH MORVI-CLI 1 \"\" \"morvi-cli $version\" \"User Commands\""
  echo ".SH NAME"
  echo "morvi-cli \\- apply, check, remove and undo Morvi byte patches of FF7.EXE"
  echo ".SH SYNOPSIS"
  echo ".B morvi-cli"
  echo ".I command"
  echo "[arguments]"
  echo ".br"
  echo ".B morvi-cli"
  echo "\\-\\-help | \\-\\-version"
  echo ".SH DESCRIPTION"
  echo "morvi-cli runs Morvi's patch engine from a terminal or a script. It reads"
  echo "no settings file: every folder comes from its arguments."
  echo ".PP"
  echo ".nf"
  "$cli" --help | literal
  echo ".fi"
  echo ".SH COMMANDS"
  for command in check apply restore remove status list conflicts make; do
    echo ".SS $command"
    echo ".nf"
    "$cli" "$command" --help | literal
    echo ".fi"
  done
  echo ".SH REGISTRY"
  echo "Patch files come from strangers, so a patch file must never be able to make"
  echo "Windows, or any other program, run something. A patch writes without more only"
  echo "the game's own keys, Software\\\\Square Soft, Inc.\\\\Final Fantasy VII and all below"
  echo "it in HKCU and HKLM (also through Wow6432Node). Any other existing key is a"
  echo "system edit, made only with \\-\\-allow\\-system\\-registry; without it apply exits 6"
  echo "and names each skipped edit. Edits of the places through which Windows or"
  echo "another program starts or loads code (autostart, Explorer, scheduled tasks,"
  echo "debuggers, file types and COM classes, policies, services and all of"
  echo "HKLM\\\\SYSTEM, add-in loaders, Environment and the like) are refused always,"
  echo "with or without the option. check shows each edit's class."
  echo ".SH FILES"
  echo "DIR/FF7.EXE, the game executable; DIR/FF7.MORVIBACKUP, its backup, made"
  echo "once before the first apply, put back by restore and read by remove;"
  echo "DIR/FF7.MORVIRECORD, the record of what each apply changed, through which"
  echo "remove and restore undo it exactly and which status shows."
} >"$out"
