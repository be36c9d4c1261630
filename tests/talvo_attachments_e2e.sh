#!/usr/bin/env bash
# A file and a clipboard object from one client to another, as new users would send them. ANN
# and BOB, users of one post office, each run the client in a terminal of their own (tmux) on a
# desktop of their own with its Dispatcher; their mailboxes share one folder. ANN puts a text
# and a bitmap on her clipboard (talvo-clip), writes to BOB, adds a file from the browser and
# the clipboard as MEMO, and sends. BOB, alerted, saves the file (the same bytes, date and
# time) and restores MEMO(Text): his desktop's clipboard then holds ANN's formats.
#   talvo_attachments_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL TALVO_CLIP
# Each program runs under a timeout and every wait gives up after twenty seconds.
set -u
client=$(realpath "$1")
dispatcher=$(realpath "$2")
postoffice=$(realpath "$3")
clip_tool=$(realpath "$4")
. "$(dirname "$0")/tmux_client.sh" attachments
dispatcher_pids=()
cleanup_all() {
  tmux_ kill-server 2>/dev/null
  for pid in "${dispatcher_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup_all EXIT

"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
for user in ANN BOB; do "$postoffice" --dir "$work/po" user add $user --no-password >/dev/null; done
mkdir -p "$work/M/MAIL"

# A user's desktop: its folder, WIN.INI, MAIL.INI, logins file, temporary folder and
# Dispatcher. C: is the user's own, M: the shared mailboxes.
desktop() {
  local who=$1 extra=$2 home="$work/$1"
  mkdir -p "$home/desktop" "$home/C/USER" "$home/C/TEMP" && chmod 700 "$home/desktop" "$home/C/TEMP"
  printf '[drives]\nC=%s/C\nM=%s/M\n[Corvel Talvo]\nTALVODATA=C:\\USER\nTALVOUSER=%s\n' "$home" "$work" "$who" \
    >"$home/WIN.INI"
  printf 'MAILBOXPATH=M:\\MAIL\r\nYOURS=C:\\USER\\MY.NMY\r\n%s' "$extra" >"$home/C/USER/MAIL.INI"
  printf '[YOUR]\r\n%s\r\n' "$who" >"$home/C/USER/MY.NMY"
  env TALVO_DESKTOP="$home/desktop" timeout 170 "$dispatcher" --post-office "$work/po" --network-login "$who" \
    --poll-interval 200 >"$home/dispatcher.log" 2>&1 &
  dispatcher_pids+=($!)
}
environment_of() {
  local home="$work/$1"
  echo "TALVO_DESKTOP=$home/desktop TALVO_WININI=$home/WIN.INI XDG_DATA_HOME=$home/data" \
       "XDG_CONFIG_HOME=$home/config TALVO_SOUND=none"
}
start_client() {
  local who=$1 home="$work/$1"
  tmux_ new-session -d -x 100 -y 25 -s "$who" \
    "cd '$home/C'; exec env $(environment_of "$who") TERM=tmux-256color timeout --foreground 150 '$client'"
}
clip_of() { local who=$1; shift; env $(environment_of "$who") timeout 30 "$clip_tool" "$@"; }
# Empties the focused field and types the text.
field_on() { keys_on "$1" End; keys_on "$1" -N 40 BSpace; tmux_ send-keys -t "$1" -l "$2"; }

desktop ANN ""
desktop BOB $'INCOMING_ACTION=POPUP\r\n'
start_client ANN
start_client BOB
wait_on ANN "Corvel Talvo - ANN" "ANN's client did not log in" || exit 1
wait_on BOB "Corvel Talvo - BOB" "BOB's client did not log in" || exit 1

# ANN's file (an even second: file times keep two-second steps) and her clipboard.
head -c 150000 /dev/urandom >"$work/ANN/C/REPORT.TXT"
touch -d '2026-11-30 10:20:30' "$work/ANN/C/REPORT.TXT"
printf 'Memo for Bob\0' >"$work/memo"
# Type 0, width 16, height 2, 2 bytes per line, 1 plane, 1 bit per pixel, no pointer; the bits.
printf '\000\000\020\000\002\000\002\000\001\001\000\000\000\000\245\132\017\360' >"$work/bitmap"
clip_of ANN put Text "$work/memo" 2 "$work/bitmap" || fail "talvo-clip could not fill ANN's clipboard"
sent_formats=$(clip_of ANN list | cut -f2,3 | tr '\t' ' ' | tr '\n' ';')

# 1. ANN writes: the envelope, Add files, the file typed into the browser's field, the
# clipboard as MEMO, Deliver to BOB.
keys_on ANN M-c
wait_on ANN "Outgoing Mail Envelope" "Create! did not open the envelope" || exit 1
tmux_ send-keys -t ANN -l "Files for you"
keys_on ANN M-a
wait_on ANN "File Attachments" "Add files did not open the attachments" || exit 1
wait_on ANN "REPORT.TXT" "the browser does not list the file"
tmux_ send-keys -t ANN -l "report.txt"
keys_on ANN Enter
wait_on ANN "C:\\REPORT.TXT" "Enter did not attach the file" || exit 1
wait_on ANN "147K" "the total is not the file's size and the 1K of the list"
keys_on ANN M-l
wait_on ANN "Enter a name for the clipboard:" "Clipboard asked for no name" || exit 1
tmux_ send-keys -t ANN -l "memo"
keys_on ANN Enter
wait_on ANN "MEMO(Text)" "the clipboard object is not listed" || exit 1
temporaries=$(ls "$work/ANN/C/TEMP" | wc -l)
((temporaries == 1)) || fail "$temporaries temporary files for one object"
keys_on ANN M-d
wait_on ANN "User name(s):" "Deliver did not open the recipients" || exit 1
tmux_ send-keys -t ANN -l "bob"
keys_on ANN Enter
wait_on ANN "Message sent successfully" "Send did not succeed" || exit 1
keys_on ANN Enter
gone_on ANN "File Attachments" "leaving message creation did not end the composition" || exit 1
[[ -z $(ls "$work/ANN/C/TEMP") ]] || fail "the object's temporary file outlived the composition"

# 2. BOB is alerted; the message is listed with its attachments mark.
wait_on BOB "Incoming Mail" "BOB's client showed no alert" || exit 1
keys_on BOB Escape
gone_on BOB "Incoming Mail" || exit 1
wait_on BOB "ANN                Files for you" || exit 1
# The first message of the empty list arrives selected, so it needs no click.

# 3. Save attachment lists the file and the object; the file is saved under its own name.
keys_on BOB M-m
wait_on BOB "Save attachment..." || exit 1
keys_on BOB a
wait_on BOB "Save Attachment" "Save attachment did not open" || exit 1
wait_on BOB "REPORT.TXT    147k" "the file is not listed with its size" || exit 1
wait_on BOB "MEMO(Text)" "the object is not listed"
tmux_ send-keys -t BOB -l "report.txt"
keys_on BOB Enter
wait_on BOB "Save File As:" "Save did not ask where the file goes" || exit 1
keys_on BOB Enter
gone_on BOB "Save File As:" || exit 1
for _ in $(seq 200); do [[ -f "$work/BOB/C/REPORT.TXT" ]] && break; sleep 0.1; done
cmp -s "$work/ANN/C/REPORT.TXT" "$work/BOB/C/REPORT.TXT" || fail "the saved file differs from ANN's"
[[ $(stat -c %Y "$work/BOB/C/REPORT.TXT" 2>/dev/null) == $(stat -c %Y "$work/ANN/C/REPORT.TXT") ]] ||
  fail "the saved file does not carry the date and time of ANN's"

# 4. The object goes back on BOB's clipboard with ANN's formats.
field_on BOB "memo(text)"
keys_on BOB Enter
wait_on BOB "The clipboard has been extracted" "the object was not restored" || exit 1
keys_on BOB Enter
gone_on BOB "The clipboard has been extracted" || exit 1
received_formats=$(clip_of BOB list | cut -f2,3 | tr '\t' ' ' | tr '\n' ';')
[[ "$received_formats" == "$sent_formats" ]] || fail "BOB's clipboard holds '$received_formats', not '$sent_formats'"
clip_of BOB get Text >"$work/got-text" && cmp -s "$work/got-text" "$work/memo" || fail "the text differs"
clip_of BOB get 2 >"$work/got-bitmap" && cmp -s "$work/got-bitmap" "$work/bitmap" || fail "the bitmap differs"
json=$(clip_of BOB --json list)
grep -q '"Text"' <<<"$json" && grep -q '"Bitmap"' <<<"$json" || fail "list --json lacks ANN's formats: $json"
shows_on BOB "Save Attachment" || fail "the dialog closed after a restore"
keys_on BOB Escape
gone_on BOB "Save Attachment"

finish "attachments end to end"
