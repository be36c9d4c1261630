#!/usr/bin/env bash
# Reading a stored message in the terminal: the client runs under tmux beside a Dispatcher on a
# post office of its own, logged in as JONES, whose mailbox holds whole messages stored as
# another client stores them. Enter opens the newest, a certified one from SMITH: the viewer
# shows its header and text, scrolls, keeps the text as it is when typed at, and Ok closes
# it; its system menu saves the text to NOTES.TXT and appends it there again; the line has lost
# its 'N', and the read receipt waits in SMITH's spool. Viewing it again
# sends no second receipt. Printing the other new certified message, from BROWN, marks it read
# as well and sends its receipt.
#   talvo_viewer_e2e.sh PATH_TO_CLIENT PATH_TO_DISPATCHER PATH_TO_POSTOFFICE_TOOL PATH_TO_WRITE_MAILBOX
# Every wait gives up after twenty seconds and each program runs under a timeout.
set -u
client=$1
dispatcher=$2
postoffice=$3
write_mailbox=$4
. "$(dirname "$0")/tmux_client.sh" viewer
# The receipts of that subject waiting in that user's spool.
receipts() { "$postoffice" --dir "$work/po" spool list "${2:-SMITH}" 2>/dev/null | grep -c "Rcpt: ${1:-Lunch}"; }

mkdir -p "$work/desktop" "$work/C/USER" "$work/C/MAIL" && chmod 700 "$work/desktop"
printf '[drives]\nC=%s/C\n[Corvel Talvo]\nTALVODATA=C:\\USER\n[windows]\ndevice=Talvo PDF,PDF,FILE:C:\\PRINTOUT.PDF\n' \
  "$work" >"$work/WIN.INI"
printf 'MAILBOXPATH=C:\\MAIL\r\nPROTECTED=NO\r\n' >"$work/C/USER/MAIL.INI"
# Oldest first; the certified one (second class, 8) is the newest. Its text is longer than the
# viewer, so that it scrolls.
long_text="See you at noon.\nBring the plans."
for n in $(seq 3 14); do long_text+="\nLine $n of the plans."; done
long_text+="\nLast line of the plans."
"$write_mailbox" "$work/C" JONES --streams "BROWN/Minutes/9/1//Nothing new." "SMITH/Lunch/9/1//$long_text" ||
  { echo "FAIL: no mailbox"; exit 1; }

# JONES, with no password, is the desktop's user; SMITH and BROWN have spools but no client here.
start_post_office JONES JONES SMITH BROWN

tmux_ new-session -d -x 100 -y 30 -s app \
  "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 90 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
wait_for "Corvel Talvo - JONES" "the client did not log JONES in" || exit 1
wait_for "Lunch" || exit 1
screen | grep -qE -- '-N +SMITH +Lunch' || fail "SMITH's message is not new in the list"
[[ $(receipts) == 0 ]] || fail "a receipt was sent before the message was read"

# Enter views the selected newest line.
keys Enter
wait_for "View Mailbox Message" || exit 1
wait_for "From: SMITH" "the viewer shows no header"
shows "Subject: Lunch" || fail "the viewer shows no subject"
shows "See you at noon." || fail "the viewer shows no text"
shows "Last line of the plans." && fail "the whole text fits: nothing to scroll"
# Typing changes nothing; Ctrl+End scrolls to the end of the text.
tmux_ send-keys -t app -l "XYZ"
sleep 0.2
shows "XYZ" && fail "the viewer's text was changed by typing"
keys C-End
wait_for "Last line of the plans." "Ctrl+End did not scroll to the end"
shows "XYZ" && fail "the viewer's text was changed by typing"
# The system menu's Save writes the text to NOTES.TXT, word-wrapped; a second Save appends.
for round in 1 2; do
  keys M-Space
  wait_for "Save" "the viewer's system menu has no Save" || exit 1
  keys Up
  keys Enter
  wait_for "Save Editor Text" "Save did not ask for a file name" || exit 1
  tmux_ send-keys -t app -l "NOTES"
  keys M-w
  keys Enter
  if ((round == 2)); then
    wait_for "File Exists:" "the second Save did not ask about the file" || exit 1
    keys M-a
    keys Enter
  fi
  wait_gone "Save Editor Text" "Save did not end" || exit 1
done
notes=$(find "$work/C" -name NOTES.TXT | head -1)
[[ -n "$notes" ]] || fail "no NOTES.TXT was written"
[[ -n "$notes" ]] && { [[ $(grep -c "Last line of the plans." "$notes") == 2 ]] || fail "NOTES.TXT does not hold the text twice"; }
keys M-o
wait_gone "View Mailbox Message" "Alt+O (Ok) did not close the viewer" || exit 1

# Read: the 'N' has gone and the receipt waits for SMITH.
wait_for "Lunch"
screen | grep -qE -- '-N +SMITH +Lunch' && fail "the line still shows the message as new"
screen | grep -qE -- '-N +BROWN +Minutes' || fail "the other message lost its 'N'"
[[ $(receipts Minutes BROWN) == 0 ]] || fail "BROWN got a receipt for a message not read"
for _ in $(seq 200); do [[ $(receipts) == 1 ]] && break; sleep 0.1; done
[[ $(receipts) == 1 ]] || fail "SMITH's spool holds $(receipts) receipts, not one"

# Viewed again: no second receipt.
keys Enter
wait_for "View Mailbox Message" || exit 1
keys Escape
wait_gone "View Mailbox Message" "Escape did not close the viewer" || exit 1
sleep 0.5
[[ $(receipts) == 1 ]] || fail "a second viewing sent another receipt"

# Ctrl+P with BROWN's message alone selected prints it and marks it read with its receipt.
keys Space
keys Down
keys Space
keys C-p
pdf="$work/C/PRINTOUT.PDF"
for _ in $(seq 200); do [[ -s "$pdf" ]] && ! shows "Sending" && break; sleep 0.1; done
[[ -s "$pdf" ]] || { fail "no PDF at C:\\PRINTOUT.PDF"; show_screen; exit 1; }
pdftotext -layout "$pdf" - 2>/dev/null | grep -q "Nothing new." || fail "the printout lacks BROWN's text"
screen | grep -qE -- '-N +BROWN +Minutes' && fail "the printed message still shows as new"
for _ in $(seq 200); do [[ $(receipts Minutes BROWN) == 1 ]] && break; sleep 0.1; done
[[ $(receipts Minutes BROWN) == 1 ]] || fail "BROWN's spool holds $(receipts Minutes BROWN) receipts, not one"
[[ $(receipts) == 1 ]] || fail "printing sent SMITH another receipt"

keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1

# The same client driven by a script, headless, through three modal dialogs one inside the
# other: the viewer, Save Text, and File Exists on the second save.
cat >"$work/save.script" <<'SCRIPT'
wait window "Corvel Talvo - JONES" 10000
key enter
wait window "View Mailbox Message"
sysmenu "Save"
wait window "Save Text"
expect text 105 "Save Editor Text"
type 3400 "C:\\SCRIPTED"
key enter
wait gone "Save Text"
sysmenu "Save"
wait window "Save Text"
type 3400 "C:\\SCRIPTED"
key enter
expect checked 4310
click 4300
key enter
wait gone "Save Text"
expect active "View Mailbox Message"
key escape
wait gone "View Mailbox Message"
key alt+f4
SCRIPT
(cd "$work/C" && env "${environment[@]}" timeout 60 "$client" --script "$work/save.script") >"$work/script.out" 2>&1 ||
  fail "the script failed: $(cat "$work/script.out")"
[[ $(grep -c "Last line of the plans." "$work/C/SCRIPTED.TXT" 2>/dev/null) == 2 ]] ||
  fail "SCRIPTED.TXT does not hold the text twice"
[[ $(receipts) == 1 ]] || fail "viewing a read message sent another receipt"
finish "reading a message in the terminal"
