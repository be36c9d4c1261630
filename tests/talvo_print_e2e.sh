#!/usr/bin/env bash
# Printing in the terminal, as a new user: the client runs under tmux beside a Dispatcher on a
# post office of its own and opens BOB's mailbox, whose messages are whole stored messages.
#   1. Mailbox > Print message list with one line selected: the PDF that WIN.INI names on
#      drive C: holds every line.
#   2. Ctrl+P with the three lines selected: each message from the top of a page of its own,
#      in list order; the new certified one loses its 'N' and its receipt waits in CAROL's
#      spool.
#   3. Names > Print of an address book typed in the address book editor.
#   4. A restart with WIN.INI's device naming a raw queue of a private cupsd: the mailbox list
#      arrives at the queue's backend.
# PDFs are read back with poppler's tools.
#   talvo_print_e2e.sh PATH_TO_CLIENT PATH_TO_DISPATCHER PATH_TO_POSTOFFICE_TOOL PATH_TO_WRITE_MAILBOX
# Every wait gives up after twenty seconds and each program runs under a timeout.
set -u
client=$1
dispatcher=$2
postoffice=$3
write_mailbox=$4
. "$(dirname "$0")/tmux_client.sh" print
cupsd_pid=
trap '[[ -n "$cupsd_pid" ]] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null; cleanup' EXIT
type_text() { tmux_ send-keys -t app -l "$1"; sleep 0.15; }
# The receipts of that subject waiting in CAROL's spool.
receipts() { "$postoffice" --dir "$work/po" spool list CAROL 2>/dev/null | grep -c "Rcpt: $1"; }
# Waits for a printout to replace FILE (removed before the job starts) and the job to end.
wait_printed() {  # FILE WHAT
  for _ in $(seq 200); do [[ -s "$1" ]] && ! shows "to print spooler." && return 0; sleep 0.1; done
  fail "$2 was not printed to $1"
  show_screen
  return 1
}
page_text() { pdftotext -layout -f "$2" -l "$2" "$1" - 2>/dev/null; }
pages() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }
start() {  # WIN.INI's device entry
  printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n[windows]\ndevice=%s\n' "$work" "$1" >"$work/WIN.INI"
  local command="cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 90 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
  # A restart runs in the same pane: a tmux server that is ended and started again at once may
  # refuse the new session.
  if tmux_ has-session -t app 2>/dev/null; then
    tmux_ respawn-pane -k -t app "$command"
  else
    tmux_ new-session -d -x 100 -y 25 -s app "$command"
  fi
  wait_for "Corvel Talvo - SMITH" "the client did not log SMITH in" || exit 1
}
open_bob() {
  keys C-o
  wait_for "Open Mailbox" || exit 1
  wait_for "BOB"
  type_text "bob"
  keys Enter
  wait_for "Party" || exit 1
}

mkdir -p "$work/desktop" "$work/C/USER" "$work/C/MAIL" && chmod 700 "$work/desktop"
printf 'MAILBOXPATH=C:\\MAIL\r\nPROTECTED=NO\r\n' >"$work/C/USER/MAIL.INI"
# Oldest first, so the list shows Party, Budget, Lunch on Friday; Budget is certified (8).
"$write_mailbox" "$work/C" BOB --streams "ANN/Lunch on Friday/1/0//Noon at the corner." \
  "CAROL/Budget/9/1//The figures for March." "DAVE/Party/1/1//Bring a friend." ||
  { echo "FAIL: no mailbox"; exit 1; }
environment=(TALVO_DESKTOP="$work/desktop" TALVO_WININI="$work/WIN.INI" XDG_DATA_HOME="$work/data"
             XDG_CONFIG_HOME="$work/config" CUPS_SERVER="$work/cups/cups.sock")
"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
for user in SMITH CAROL; do
  "$postoffice" --dir "$work/po" user add "$user" --no-password >/dev/null || { echo "FAIL: no user $user"; exit 1; }
done
"$postoffice" --dir "$work/po" route set OFFICE2 OFFICE2 >/dev/null || { echo "FAIL: no route"; exit 1; }
env "${environment[@]}" timeout 150 "$dispatcher" --post-office "$work/po" --network-login SMITH \
  >"$work/dispatcher.log" 2>&1 &
dispatcher_pid=$!

# As a new user's WIN.INI after the run command: printouts go to C:\PRINTOUT.PDF.
pdf="$work/C/PRINTOUT.PDF"
start 'Talvo PDF,PDF,FILE:C:\PRINTOUT.PDF'
open_bob

# 1. Mailbox > Print message list, with the newest line selected as the mailbox opens: every
# line is printed.
keys M-m
keys l
wait_printed "$pdf" "the mailbox list" || exit 1
text=$(pdftotext -layout "$pdf" - 2>/dev/null)
grep -q "Mailbox list for BOB" <<<"$text" || fail "the heading is missing: $text"
for subject in "Lunch on Friday" "Budget" "Party"; do
  grep -q "$subject" <<<"$text" || fail "the line of '$subject' is missing"
done
[[ $(pages "$pdf") == 1 ]] || fail "the printout is not one page"

# 2. The three lines selected, Ctrl+P: one message a page, in the list's order.
rm -f "$pdf"
screen | grep -qE -- '-N +CAROL +Budget' || fail "Budget is not new in the list"
screen | grep -qE -- '-N +DAVE +Party' || fail "Party is not new in the list"
[[ $(receipts Budget) == 0 ]] || fail "a receipt was sent before the message was printed"
for _ in 1 2; do
  keys Down
  keys Space
done
keys C-p
wait_printed "$pdf" "the selected messages" || exit 1
[[ $(pages "$pdf") == 3 ]] || fail "three messages gave $(pages "$pdf") pages, not 3: $(pdftotext -layout "$pdf" -)"
page=1
for expected in "Party:Bring a friend." "Budget:The figures for March." "Lunch on Friday:Noon at the corner."; do
  top=$(page_text "$pdf" $page | awk 'NF { print; exit }' | sed 's/^ *//')
  [[ $top == "Mail Message" ]] || fail "page $page starts with '$top', not 'Mail Message'"
  page_text "$pdf" $page | grep -q "Subject: ${expected%%:*}" || fail "page $page is not the message '${expected%%:*}'"
  page_text "$pdf" $page | grep -q "${expected#*:}" || fail "page $page lacks the text of '${expected%%:*}'"
  page=$((page + 1))
done
screen | grep -qE -- '-N +CAROL +Budget' && fail "the printed certified message still shows as new"
screen | grep -qE -- '-N +DAVE +Party' && fail "the printed new message still shows as new"
for _ in $(seq 100); do [[ $(receipts Budget) == 1 ]] && break; sleep 0.1; done
[[ $(receipts Budget) == 1 ]] || fail "CAROL's spool holds $(receipts Budget) receipts, not one"

# 3. An address book typed in its editor, then Names > Print with Address Book ticked.
rm -f "$pdf"
keys C-a
wait_for "Address Book" "Ctrl+A did not open the address book" || exit 1
keys M-n
type_text "anna"
keys Enter
wait_for "ANNA" || exit 1
keys M-n
type_text "ANNA"
keys M-r
wait_for "Enter Route:" "Route did not ask for the route" || exit 1
type_text "OFFICE2:ANNA"
keys Enter
wait_gone "Enter Route:" || exit 1
keys M-n
type_text "bob"
keys Enter
wait_for "BOB" || exit 1
keys M-o
wait_gone "Address Book" || exit 1
keys M-n
keys p
wait_for "Print Names" "Names > Print did not open" || exit 1
keys M-a
wait_for "[X] Address Book" "Alt+A did not tick the address book"
keys Enter
wait_printed "$pdf" "the address book" || exit 1
text=$(pdftotext -layout "$pdf" - 2>/dev/null)
grep -q "Personal Address Book Contents" <<<"$text" || fail "the address book's heading is missing: $text"
grep -qE "^ *Name +Route$" <<<"$text" || fail "the column heads are missing: $text"
grep -qE "^ *ANNA +OFFICE2:ANNA$" <<<"$text" || fail "ANNA's line with her route is missing: $text"
grep -qE "^ *BOB$" <<<"$text" || fail "BOB's line is missing: $text"
keys M-Space
keys c
wait_for "Names Changed" "closing with an unsaved address book did not ask" && keys M-q
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1

# 4. The mailbox list to a raw queue of a print server of the test's own: its backend, in a
# private copy of the server's programs, writes what it is sent to a file.
if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null || [[ ! -d /usr/lib/cups ]]; then
  echo "no cupsd here: the printout to a queue is not tried"
  finish "printing in the terminal"
  exit 0
fi
server="$work/cups"
mkdir -p "$server"/{spool,cache,state,tmp,log} && chmod 755 "$server"
cp -a /usr/lib/cups "$server/serverbin"
printed="$server/printed.pdf"
cat >"$server/serverbin/backend/talvotest" <<BACKEND
#!/bin/sh
if [ \$# -eq 0 ]; then echo 'direct talvotest "Unknown" "Talvo test"'; exit 0; fi
if [ -n "\$6" ]; then cat "\$6" > '$printed.part'; else cat > '$printed.part'; fi
mv '$printed.part' '$printed'
BACKEND
chmod 700 "$server/serverbin/backend/talvotest"
cat >"$server/cupsd.conf" <<CONF
Listen $server/cups.sock
LogLevel warn
Browsing Off
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
cat >"$server/cups-files.conf" <<CONF
ServerRoot $server
ServerBin $server/serverbin
RequestRoot $server/spool
CacheDir $server/cache
StateDir $server/state
TempDir $server/tmp
ErrorLog $server/log/error_log
AccessLog $server/log/access_log
PageLog $server/log/page_log
DataDir /usr/share/cups
CONF
timeout 120 cupsd -f -c "$server/cupsd.conf" -s "$server/cups-files.conf" &
cupsd_pid=$!
added=no
for _ in $(seq 200); do
  [[ -S "$server/cups.sock" ]] && CUPS_SERVER="$server/cups.sock" lpadmin -p TalvoQueue -E -v talvotest:/ 2>/dev/null &&
    { added=yes; break; }
  sleep 0.1
done
[[ $added == yes ]] || { fail "the private cupsd took no queue: $(cat "$server/log/error_log" 2>/dev/null)"; exit 1; }

rm -f "$pdf"
start 'TalvoQueue,PDF,LPT1:'
open_bob
keys M-m
keys l
wait_printed "$printed" "the mailbox list" || exit 1
shows "Not printed" && fail "the client says the job was lost"
text=$(pdftotext -layout "$printed" - 2>/dev/null)
grep -q "Mailbox list for BOB" <<<"$text" || fail "the queue's printout lacks the heading: $text"
for subject in "Lunch on Friday" "Budget" "Party"; do
  grep -q "$subject" <<<"$text" || fail "the queue's printout lacks the line of '$subject'"
done
[[ -e "$pdf" ]] && fail "the job to the queue wrote the PDF of the first run"
keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1
finish "printing in the terminal"
