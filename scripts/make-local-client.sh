#!/usr/bin/env bash
# Prepares, once, what the client needs to run for the user who runs it: WIN.INI with drive C:
# and the data directory, the data directory C:\TALVO with MAIL.INI and empty name files, the
# mailbox folder C:\MAIL, and WIN_DISPATCHER naming the Dispatcher the client starts (through
# a small starter that keeps the Dispatcher's log off the terminal and its life apart from it).
#
#   scripts/make-local-client.sh DISPATCHER_PROGRAM
#
# WIN.INI is $TALVO_WININI, else ${XDG_CONFIG_HOME:-~/.config}/talvo/WIN.INI; drive C: is
# ${XDG_DATA_HOME:-~/.local/share}/talvo/C. What exists already is left as it is.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DISPATCHER_PROGRAM" >&2; exit 2; }
dispatcher=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -x "$dispatcher" ] || { echo "$0: $dispatcher is not a program" >&2; exit 1; }

config_home=${XDG_CONFIG_HOME:-$HOME/.config}
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
win_ini=${TALVO_WININI:-$config_home/talvo/WIN.INI}
drive_c=$data_home/talvo/C
data=$drive_c/TALVO

umask 077
mkdir -p "$(dirname "$win_ini")" "$data" "$drive_c/MAIL"
if ! grep -q '^TALVODATA=' "$win_ini" 2>/dev/null; then
  # Drive C: is the data home's folder unless WIN.INI maps it already.
  grep -q '^C=' "$win_ini" 2>/dev/null || printf '[drives]\nC=%s\n' "$drive_c" >>"$win_ini"
  printf '[Corvel Talvo]\nTALVODATA=C:\\TALVO\n' >>"$win_ini"
fi
starter=$data_home/talvo/start-dispatcher
if [ ! -e "$starter" ]; then
  printf '#!/bin/sh\n# Started by the client (WIN_DISPATCHER of MAIL.INI).\nexec setsid "%s" >>"%s" 2>&1 </dev/null\n' \
    "$dispatcher" "$data_home/talvo/dispatcher.log" >"$starter"
  chmod 700 "$starter"
fi
# Printouts go to a PDF on drive C: until WIN.INI names a printer (the port ends at the first
# blank, so the drive path, not a home path that may hold one).
if ! grep -qi '^[[:space:]]*device[[:space:]]*=' "$win_ini" 2>/dev/null; then
  if grep -qi '^\[windows\]' "$win_ini" 2>/dev/null; then
    sed -i '0,/^\[[Ww][Ii][Nn][Dd][Oo][Ww][Ss]\]/s//&\ndevice=Talvo PDF,PDF,FILE:C:\\PRINTOUT.PDF/' "$win_ini"
  else
    printf '[windows]\ndevice=Talvo PDF,PDF,FILE:C:\\PRINTOUT.PDF\n' >>"$win_ini"
  fi
fi
# Name files and settings end their lines with CR LF, as the client writes them.
[ -e "$data/MAIL.INI" ] || printf 'MAILBOXPATH=C:\\MAIL\r\nYOURS=C:\\TALVO\\LOGINS.NMY\r\nTHEIRS=C:\\TALVO\\BOOK.NMT\r\nGROUP=C:\\TALVO\\LISTS.NMG\r\nWIN_DISPATCHER=%s\r\n' \
  "$starter" >"$data/MAIL.INI"
[ -e "$data/LOGINS.NMY" ] || printf '[YOUR]\r\n' >"$data/LOGINS.NMY"
[ -e "$data/BOOK.NMT" ] || printf '[THEIR]\r\n' >"$data/BOOK.NMT"
[ -e "$data/LISTS.NMG" ] || printf '[MAILLIST]\r\n' >"$data/LISTS.NMG"
echo "Ready: $win_ini, and the data directory $data."
