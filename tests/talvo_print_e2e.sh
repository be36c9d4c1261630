#!/usr/bin/env bash
# Printing in the terminal, as a new user: the client runs under tmux beside a Dispatcher on a
# post office of its own, opens BOB's mailbox and prints the mailbox list to the PDF that
# WIN.INI names on drive C:; the PDF is read back with poppler's tools.
#   talvo_print_e2e.sh PATH_TO_CLIENT PATH_TO_DISPATCHER PATH_TO_POSTOFFICE_TOOL PATH_TO_WRITE_MAILBOX
# Every wait gives up after twenty seconds and each program runs under a timeout.
set -u
client=$1
dispatcher=$2
postoffice=$3
write_mailbox=$4
. "$(dirname "$0")/tmux_client.sh" print

mkdir -p "$work/desktop" "$work/C/USER" "$work/C/MAIL" && chmod 700 "$work/desktop"
# As a new user's WIN.INI after the run command: printouts go to C:\PRINTOUT.PDF.
printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n[windows]\ndevice=Talvo PDF,PDF,FILE:C:\\PRINTOUT.PDF\n' \
  "$work" >"$work/WIN.INI"
printf 'MAILBOXPATH=C:\\MAIL\r\nPROTECTED=NO\r\n' >"$work/C/USER/MAIL.INI"
"$write_mailbox" "$work/C" BOB "ANN/Lunch on Friday/1/0" "CAROLINE/Budget/17/1" "DAVE/Party/225/1" ||
  { echo "FAIL: no mailbox"; exit 1; }
start_post_office SMITH SMITH

tmux_ new-session -d -x 100 -y 25 -s app \
  "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 90 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
wait_for "Corvel Talvo - SMITH" "the client did not log SMITH in" || exit 1
keys C-o
wait_for "Open Mailbox" || exit 1
wait_for "BOB"
tmux_ send-keys -t app -l "bob"
keys Enter
wait_for "Party" || exit 1

# Mailbox > Print message list, with one line selected: every line is printed.
keys Space
keys M-m
keys l
pdf="$work/C/PRINTOUT.PDF"
for _ in $(seq 200); do [[ -s "$pdf" ]] && shows "Party" && ! shows "Sending" && break; sleep 0.1; done
[[ -s "$pdf" ]] || { fail "no PDF at C:\\PRINTOUT.PDF"; show_screen; exit 1; }
text=$(pdftotext -layout "$pdf" - 2>/dev/null)
grep -q "Mailbox list for BOB" <<<"$text" || fail "the heading is missing: $text"
for subject in "Lunch on Friday" "Budget" "Party"; do
  grep -q "$subject" <<<"$text" || fail "the line of '$subject' is missing"
done
[[ $(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }') == 1 ]] || fail "the printout is not one page"

keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "printing in the terminal: all checks passed"
