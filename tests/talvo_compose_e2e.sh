#!/usr/bin/env bash
# Writing and sending a message in the terminal, as a new user would: SMITH's client runs under
# tmux beside a Dispatcher on a post office of its own with SMITH, BOB and CAROL. Create! opens
# the envelope, Edit the editor, whose external editor takes the terminal and gives it back;
# Envelope and Edit keep subject and text; Deliver opens the recipients. Send to BOB with Self
# asks whether to leave, the message waits in BOB's spool and the kept copy shows in SMITH's
# list at once. The kept copy is replied to (the reply lands in SMITH's own mailbox) and
# forwarded to BOB. A certified, secured message with a CC to CAROL goes out enciphered. The
# next Create! starts empty, a long line wraps, Cancel ends it without a question, and a name
# nobody knows opens the message status.
#   talvo_compose_e2e.sh PATH_TO_CLIENT PATH_TO_DISPATCHER PATH_TO_POSTOFFICE_TOOL PATH_TO_ADMIN_TOOL
# Each program runs under a timeout, so a fault fails the test instead of hanging it.
set -u
client=$1
dispatcher=$2
postoffice=$3
admin=$4
. "$(dirname "$0")/tmux_client.sh" compose

make_client_drive
# The external editor: it shows that it has the terminal and adds the line typed to it.
printf '#!/bin/sh\nprintf "EXTERNAL EDITOR HAS THE TERMINAL\\n"\nread line\nprintf "%%s\\n" "$line" >>"$1"\n' \
  >"$work/editor.sh" && chmod +x "$work/editor.sh"
environment=(TALVO_DESKTOP="$work/desktop" TALVO_WININI="$work/WIN.INI" XDG_DATA_HOME="$work/data"
             XDG_CONFIG_HOME="$work/config" VISUAL="$work/editor.sh" TMPDIR="$work")
"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
for user in SMITH BOB CAROL; do
  "$postoffice" --dir "$work/po" user add "$user" --no-password >/dev/null || { echo "FAIL: no user $user"; exit 1; }
done
env "${environment[@]}" timeout 150 "$dispatcher" --post-office "$work/po" --network-login SMITH \
  >"$work/dispatcher.log" 2>&1 &
dispatcher_pid=$!

tmux_ new-session -d -x 100 -y 30 -s app \
  "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 120 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
wait_for "Corvel Talvo - SMITH" "the client did not log SMITH in" || exit 1

# Create! opens the envelope with the one login as the sender.
keys M-c
wait_for "Outgoing Mail Envelope" "Create! did not open the envelope" || exit 1
screen | grep -q "From: *SMITH" || fail "the sender is not SMITH"
tmux_ send-keys -t app -l "Lunch plans"
keys Enter
wait_for "Edit Mail Message" "Edit did not open the editor" || exit 1
tmux_ send-keys -t app -l "See you at noon."
keys Enter
tmux_ send-keys -t app -l "Bring the plans."
wait_for "Bring the plans."

# The system menu's external editor takes the terminal, and its text comes back.
keys M-Space
wait_for "Edit with external editor..." "the system menu has no external editor" || exit 1
keys Up
keys Enter
wait_for "EXTERNAL EDITOR HAS THE TERMINAL" "the external editor did not get the terminal" || exit 1
tmux_ send-keys -t app -l "And the wine."
keys Enter
wait_for "Edit Mail Message" "the editor did not come back" || exit 1
wait_for "And the wine." "the external editor's line is not in the text"
wait_for "Bring the plans."
ls "$work" | grep -q "talvo-edit" && fail "the external editor's temporary folder was left"

# Envelope and back: both keep what was typed.
keys M-e
wait_for "Outgoing Mail Envelope" "Envelope did not go back to the envelope" || exit 1
wait_for "Lunch plans" "the envelope lost the subject"
keys Enter
wait_for "Edit Mail Message" || exit 1
wait_for "See you at noon." "the editor lost the first line"
wait_for "Bring the plans." "the editor lost the second line"
wait_for "And the wine." "the editor lost the third line"

# Deliver, BOB with Self, Send: the question, then Yes leaves the composition.
keys M-d
wait_for "User name(s):" "Deliver did not open the recipients" || exit 1
tmux_ send-keys -t app -l "bob"
keys M-f
wait_for "[X] Self" "Alt+F did not tick Self"
keys Enter
wait_for "Message sent successfully" "Send did not ask whether to leave" || exit 1
wait_for "Do you wish to exit message creation?"
keys Enter
wait_gone "Edit Mail Message" "Yes did not end the composition" || exit 1
screen | grep -qE "SMITH +Lunch plans" || fail "the kept copy is not in SMITH's list"
spool=$("$postoffice" --dir "$work/po" spool list BOB)
grep -qE "SMITH +Lunch plans" <<<"$spool" || fail "BOB's spool does not hold the message: $spool"

# The kept copy is read in the viewer and answered: the reply editor shows it read-only and the
# reply goes back to its sender, SMITH. Opened again, the mailbox selects its newest line.
keys C-o
wait_for "Open Mailbox" || exit 1
tmux_ send-keys -t app -l "smith"
keys Enter
wait_gone "Open Mailbox" || exit 1
keys Enter
wait_for "View Mailbox Message" "Enter did not view the kept copy" || exit 1
keys M-r
wait_for "Outgoing Mail Envelope" "Reply did not open the envelope" || exit 1
wait_for "Re: Lunch plans" "the reply's subject is not Re: Lunch plans"
keys Enter
wait_for "Reply to Mail" "Edit did not open the reply editor" || exit 1
wait_for "See you at noon." "the reply editor does not quote the message"
tmux_ send-keys -t app -l "Fine by me."
wait_for "Fine by me."
keys M-d
wait_for "User name(s): SMITH" "the reply's recipients are not its sender" || exit 1
keys Enter
wait_for "Message sent successfully" "the reply was not sent" || exit 1
keys Enter
wait_gone "Reply to Mail" || exit 1
wait_gone "View Mailbox Message" "the viewer stayed after the reply" || exit 1
# SMITH's own mailbox is the one shown: the reply is stored there at once.
wait_for "Re: Lunch plans" "the reply to SMITH is not in SMITH's list"

# Forwarded from the viewer, the message goes straight to the recipients and on to BOB.
keys C-o
wait_for "Open Mailbox" || exit 1
tmux_ send-keys -t app -l "smith"
keys Enter
wait_gone "Open Mailbox" || exit 1
keys Down
keys Space
keys Up
keys Space
keys Enter
wait_for "View Mailbox Message" || exit 1
keys M-f
wait_for "User name(s):" "Forward did not open the recipients" || exit 1
tmux_ send-keys -t app -l "bob"
keys Enter
wait_for "Message sent successfully" "the forward was not sent" || exit 1
keys Enter
wait_gone "View Mailbox Message" "Yes after a forward did not close the viewer" || exit 1
[[ $("$postoffice" --dir "$work/po" spool list BOB | grep -c "Lunch plans") == 2 ]] ||
  fail "BOB's spool does not hold the forward"

# Certified and secured, with a copy to CAROL: Security asks for the password, the box shows
# the marks, and the copies are enciphered with it.
keys M-c
wait_for "Outgoing Mail Envelope" || exit 1
tmux_ send-keys -t app -l "Secret plans"
keys Enter
wait_for "Edit Mail Message" || exit 1
tmux_ send-keys -t app -l "Burn after reading."
keys M-d
wait_for "User name(s):" || exit 1
tmux_ send-keys -t app -l "bob"
keys M-r
wait_for "[X] Certified" "Alt+R did not tick Certified"
keys M-e
wait_for "Enter password for encryption:" "Security did not ask for the password" || exit 1
tmux_ send-keys -t app -l "secret"
keys Enter
wait_gone "Enter password for encryption:" || exit 1
wait_for "1S--" "the status box does not show the password"
keys M-c
wait_for "CC List" "Cc did not open the copies" || exit 1
tmux_ send-keys -t app -l "carol"
keys M-a
wait_for "CAROL" "Add did not put CAROL into the list"
keys M-o
wait_gone "CC List" || exit 1
wait_for "1SC-" "the status box does not show the copy"
keys Enter
wait_for "Message sent successfully" "the secured message was not sent" || exit 1
keys Enter
wait_gone "Edit Mail Message" || exit 1
for user in BOB CAROL; do
  file=$(ls -t "$work/po/spool/$user"/*.msg 2>/dev/null | head -1)
  dump=$("$admin" message dump "$file" --password SECRET 2>&1)
  grep -q "Burn after reading." <<<"$dump" || fail "$user's copy does not open with the password: $dump"
  plain=$("$admin" message dump "$file" 2>&1)
  grep -q "Burn after reading." <<<"$plain" && fail "$user's copy is readable without the password"
done

# The next Create! is empty; Cancel in the editor ends it without a question.
keys M-c
wait_for "Outgoing Mail Envelope" || exit 1
keys Enter
wait_for "Edit Mail Message" || exit 1
shows "See you at noon." && fail "the second message starts with the first one's text"
# A line longer than the window wraps at a word boundary instead of scrolling sideways.
tmux_ send-keys -t app -l "$(printf 'wrapping%02d ' $(seq 1 12))"
wait_for "wrapping12"
rows=$(screen | grep -c "wrapping")
((rows == 2)) || fail "a long line shows on $rows rows, not 2"
screen | grep -q "wrapping01" || fail "the start of the long line scrolled away"
keys M-c
wait_gone "Edit Mail Message" "Cancel did not end the composition" || exit 1
shows "Message sent successfully" && fail "Cancel asked a question"

# A name nobody knows: the message status lists it and the recipients dialog stays.
keys M-c
wait_for "Outgoing Mail Envelope" || exit 1
tmux_ send-keys -t app -l "Second"
keys Enter
wait_for "Edit Mail Message" || exit 1
keys M-d
wait_for "User name(s):" || exit 1
tmux_ send-keys -t app -l "nobody"
keys Enter
wait_for "Message Status" "a failed copy did not open the message status" || exit 1
wait_for "NOBODY: No routes available."
keys Enter
wait_gone "Message Status" || exit 1
wait_for "User name(s): nobody" "the recipients dialog lost the name"
keys Escape
wait_gone "User name(s):" || exit 1
wait_for "Edit Mail Message" "Cancel in the recipients did not go back to the editor"
keys M-c
wait_gone "Edit Mail Message" || exit 1
[[ $("$postoffice" --dir "$work/po" spool list BOB | grep -c "SMITH") == 3 ]] || fail "BOB got other messages than the three"

keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1
finish "writing and sending a message in the terminal"
