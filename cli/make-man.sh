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
  for command in check apply restore remove status list make; do
    echo ".SS $command"
    echo ".nf"
    "$cli" "$command" --help | literal
    echo ".fi"
  done
  echo ".SH REGISTRY"
  echo "A patch may set programs' own settings, keys under Software\\\\<vendor> of"
  echo "HKCU and HKLM. Any other edit is a system edit, made only with"
  echo "\\-\\-allow\\-system\\-registry. Edits of the keys through which Windows starts or"
  echo "loads programs are refused always."
  echo ".SH FILES"
  echo "DIR/FF7.EXE, the game executable; DIR/FF7.MORVIBACKUP, its backup, made"
  echo "once before the first apply, put back by restore and read by remove;"
  echo "DIR/FF7.MORVIRECORD, the record of what each apply changed, through which"
  echo "remove and restore undo it exactly and which status shows."
} >"$out"
