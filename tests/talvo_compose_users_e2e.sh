#!/usr/bin/env bash
# Mail written and answered between two real clients, as new users would. ANN and BOB each run
# the client in a terminal of their own (tmux) on a desktop of their own with its Dispatcher;
# their mailboxes share one folder. ANN writes a certified, secured message to BOB with a CC to
# CAROL and a kept copy; BOB hears the bell, sees the alert, opens the message with the
# password; ANN receives the read receipt. BOB replies, ANN reads the reply with its trail and
# forwards it back to BOB, who reads it marked "(UNCHANGED)".
#   talvo_compose_users_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL TALVO_DDE
# Each program runs under a timeout and every wait gives up after twenty seconds.
set -u
client=$(realpath "$1")
dispatcher=$(realpath "$2")
postoffice=$(realpath "$3")
dde_tool=$(realpath "$4")
. "$(dirname "$0")/two_clients.sh" compose-users
"$postoffice" --dir "$work/po" user add CAROL --no-password >/dev/null || { echo "FAIL: no CAROL"; exit 1; }

desktop ANN ""
desktop BOB $'INCOMING_ACTION=BEEP,POPUP\r\n'
start_client ANN
start_client BOB
wait_on ANN "Corvel Talvo - ANN" "ANN's client did not log in" || exit 1
wait_on BOB "Corvel Talvo - BOB" "BOB's client did not log in" || exit 1

# 1. ANN writes: the envelope, the text, then the recipients with Certified, Self, Security and
# a CC; the status box shows the marks before Send.
keys_on ANN M-c
wait_on ANN "Outgoing Mail Envelope" "Create! did not open ANN's envelope" || exit 1
tmux_ send-keys -t ANN -l "Secret plans"
keys_on ANN Enter
wait_on ANN "Edit Mail Message" || exit 1
tmux_ send-keys -t ANN -l "Meet at the old mill."
keys_on ANN M-d
wait_on ANN "User name(s):" || exit 1
tmux_ send-keys -t ANN -l "bob"
keys_on ANN M-r
keys_on ANN M-f
wait_on ANN "[X] Certified" "Certified is not ticked"
wait_on ANN "[X] Self" "Self is not ticked"
keys_on ANN M-e
wait_on ANN "Enter password for encryption:" || exit 1
tmux_ send-keys -t ANN -l "secret"
keys_on ANN Enter
gone_on ANN "Enter password for encryption:" || exit 1
keys_on ANN M-c
wait_on ANN "CC List" "Cc did not open the copies" || exit 1
tmux_ send-keys -t ANN -l "carol"
keys_on ANN M-a
keys_on ANN M-o
gone_on ANN "CC List" || exit 1
wait_on ANN "1SC-" "the status box does not show 1SC-"
keys_on ANN Enter
wait_on ANN "Message sent successfully" "ANN's message was not sent" || exit 1
keys_on ANN Enter
gone_on ANN "Edit Mail Message" || exit 1
wait_on ANN "Secret plans" "ANN's kept copy is not in her list"
[[ -n $(ls "$work/po/spool/CAROL/"*.msg 2>/dev/null) ]] || fail "CAROL's copy does not wait in her spool"

# 2. BOB's client stores the message, rings and shows the alert; View asks for the password and
# shows the text.
wait_on BOB "Incoming Mail" "BOB's client showed no alert" || exit 1
wait_on BOB "Subject:  Secret plans"
for _ in $(seq 200); do (($(bells_of BOB) >= 2)) && break; sleep 0.1; done
(($(bells_of BOB) >= 2)) || fail "BOB's bell did not ring for the message"
keys_on BOB Enter
wait_on BOB "Enter password:" "viewing the secured message asked for no password" || exit 1
tmux_ send-keys -t BOB -l "secret"
keys_on BOB Enter
wait_on BOB "View Mailbox Message" || exit 1
wait_on BOB "Meet at the old mill." "the message does not read with the password"
wait_on BOB "cc: CAROL"

# 3. Reading the certified message sends ANN the read receipt.
wait_on ANN "Rcpt: Secret plans" "ANN received no read receipt" || exit 1

# 4. BOB replies from the viewer: the envelope carries "Re:", the reply editor quotes the
# message, the recipients start with ANN.
keys_on BOB M-r
wait_on BOB "Outgoing Mail Envelope" "Reply did not open BOB's envelope" || exit 1
wait_on BOB "Re: Secret plans"
keys_on BOB Enter
wait_on BOB "Reply to Mail" || exit 1
wait_on BOB "Meet at the old mill." "the reply does not quote the message"
tmux_ send-keys -t BOB -l "See you there."
keys_on BOB M-d
wait_on BOB "User name(s): ANN" "the reply's recipients are not ANN" || exit 1
keys_on BOB Enter
wait_on BOB "Message sent successfully" "BOB's reply was not sent" || exit 1
keys_on BOB Enter
gone_on BOB "Reply to Mail" || exit 1

# 5. ANN reads the reply with its trail and forwards it to BOB.
wait_on ANN "Re: Secret plans" "ANN did not receive the reply" || exit 1
keys_on ANN C-o
wait_on ANN "Open Mailbox" || exit 1
tmux_ send-keys -t ANN -l "ann"
keys_on ANN Enter
gone_on ANN "Open Mailbox" || exit 1
keys_on ANN Enter
wait_on ANN "View Mailbox Message" "ANN could not view the reply" || exit 1
wait_on ANN "See you there."
wait_on ANN "Originated by :ANN" "the reply's trail lacks its origin"
wait_on ANN "Replied by    :BOB" "the reply's trail lacks BOB's reply"
keys_on ANN M-f
wait_on ANN "User name(s):" "Forward did not open the recipients" || exit 1
tmux_ send-keys -t ANN -l "bob"
keys_on ANN Enter
wait_on ANN "Message sent successfully" "the forward was not sent" || exit 1
keys_on ANN Enter
gone_on ANN "View Mailbox Message" || exit 1

# 6. BOB reads the forward, marked unchanged.
wait_on BOB "Incoming Mail" "BOB's client showed no alert for the forward" || exit 1
wait_on BOB "Subject:  Re: Secret plans"
keys_on BOB Enter
wait_on BOB "View Mailbox Message" || exit 1
wait_on BOB "Forwarded by  :ANN" "the forward's trail lacks ANN's line"
wait_on BOB "(UNCHANGED)"
wait_on BOB "See you there."
keys_on BOB Enter
gone_on BOB "View Mailbox Message"

finish "composed mail between two users"
