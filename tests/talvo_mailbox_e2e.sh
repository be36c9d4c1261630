#!/usr/bin/env bash
# The mailbox list in the terminal: the client runs under tmux beside a Dispatcher on a post
# office of its own. Mailbox > Open offers the mailboxes the store wrote, opens BOB's newest
# first under the column header, Space selects several lines, Enter with two of them asks for
# one, Close mailbox empties the window, and a narrower terminal clips the lines.
#   talvo_mailbox_e2e.sh PATH_TO_CLIENT PATH_TO_DISPATCHER PATH_TO_POSTOFFICE_TOOL PATH_TO_WRITE_MAILBOX
# Each program runs under a timeout, so a fault fails the test instead of hanging it.
set -u
client=$1
dispatcher=$2
postoffice=$3
write_mailbox=$4
. "$(dirname "$0")/tmux_client.sh" mailbox

make_client_drive
# Oldest first: ANN's message is the oldest, DAVE's (priority, with CC and BCC) the newest.
"$write_mailbox" "$work/C" BOB "ANN/Lunch on Friday/1/0" "CAROLINE WITH A LONG NAME/Budget/17/1" \
  "DAVE/Party/225/1" || { echo "FAIL: no mailbox"; exit 1; }
"$write_mailbox" "$work/C" ALICE || { echo "FAIL: no mailbox"; exit 1; }
mkdir -p "$work/C/MAIL/NOTHING0"

# SMITH, with no password, is the desktop's user: the Dispatcher names SMITH when the client
# asks who logs in.
start_post_office SMITH SMITH

tmux_ new-session -d -x 100 -y 25 -s app \
  "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 90 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
# Logged in, the client shows the user's own mailbox, which is empty.
wait_for "Corvel Talvo - SMITH" "the client did not log SMITH in" || exit 1

keys C-o
wait_for "Open Mailbox" || exit 1
wait_for "ALICE"
wait_for "BOB"
tmux_ send-keys -t app -l "bob"
keys Enter
wait_gone "Open Mailbox" "Open did not end the dialog" || exit 1
wait_for "Corvel Talvo - BOB" "the caption does not name the mailbox"
wait_for "Party"

# Newest first, each mark in its column, the header over the columns.
dave=$(screen | grep -n "Party" | head -1 | cut -d: -f1)
ann=$(screen | grep -n "Lunch on Friday" | head -1 | cut -d: -f1)
((dave < ann)) || fail "the newest message is not at the top"
screen | grep -qE '^[^A-Za-z]*!-B-N +DAVE' || fail "DAVE's marks are not !-B-N"
screen | grep -qE '2S--N +CAROLINE WITH A LONBudget' || fail "CAROLINE's line is not 2S--N with 19 characters of her name"
for pair in "From:DAVE" "Subject:Party" "Date:12-24-26" "Time: 9:30a"; do
  label=${pair%%:*}
  value=${pair#*:}
  [[ $(column_of "$label") == $(column_of "$value") ]] ||
    fail "the header's $label is at $(column_of "$label"), the column at $(column_of "$value")"
done

# Space adds the next line to the selection; Enter with two selected asks for one.
keys Down
keys Space
keys Enter
wait_for "Option operates on only one item." || exit 1
keys Enter
wait_gone "Option operates on only one item."

# A narrower terminal clips the lines and keeps the header in line with them.
tmux_ resize-window -t app -x 80 -y 25
sleep 0.3
wait_for "Party"
[[ $(column_of "Subject") == $(column_of "Party") ]] || fail "at 80 columns the header and the lines part"
screen | grep -q "^ *[0-9]\+ *$" && fail "a line wrapped its entry index onto the next row"
tmux_ resize-window -t app -x 60 -y 25
sleep 0.3
wait_for "Party"
screen | grep -q "12-24-26" && fail "60 columns still show the date column"

# Close mailbox (Ctrl+C) empties the window and the caption.
keys C-c
wait_gone "Party" "Close mailbox left the lines" || exit 1
wait_for "Corvel Talvo"
shows "Corvel Talvo - " && fail "the caption still names a mailbox"

keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1

finish "mailbox list in the terminal"
