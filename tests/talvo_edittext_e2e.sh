#!/usr/bin/env bash
# The editor's text files in the terminal, as a new user: SMITH's client runs under tmux beside
# a Dispatcher on a post office of its own. Create! and a text with a line longer than the
# window; the editor's system menu saves it as NOTES with Word wrap, then again with Append:
# NOTES.TXT holds both texts, each framed by CR LF and wrapped at 76. Save with the focus on a
# button asks for an edit window and writes nothing. A new message opens NOTES.TXT picked from
# the list of text files, then by its name typed over the offered pattern; each time the file's
# text replaces what was typed.
#   talvo_edittext_e2e.sh PATH_TO_CLIENT PATH_TO_DISPATCHER PATH_TO_POSTOFFICE_TOOL
# Every wait gives up after twenty seconds and each program runs under a timeout.
set -u
client=$1
dispatcher=$2
postoffice=$3
. "$(dirname "$0")/tmux_client.sh" edittext
type_text() { tmux_ send-keys -t app -l "$1"; sleep 0.15; }
# The editor's system menu ends with Open..., Save..., a separator, Print and the external
# editor: Up from the top reaches them from the end.
system_menu_item() {  # UPS
  keys M-Space
  wait_for "Save..." "the editor's system menu did not open" || return 1
  for _ in $(seq "$1"); do keys Up; done
  keys Enter
}
save_as_notes() {
  system_menu_item 3 || exit 1
  wait_for "Save Editor Text" "Save... did not ask for a file name" || exit 1
  type_text "NOTES"
  keys M-w
  wait_for "[X] Word wrap" "Alt+W did not tick Word wrap"
  keys Enter
}

make_client_drive
environment=(TALVO_DESKTOP="$work/desktop" TALVO_WININI="$work/WIN.INI" XDG_DATA_HOME="$work/data"
             XDG_CONFIG_HOME="$work/config")
"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
"$postoffice" --dir "$work/po" user add SMITH --no-password >/dev/null || { echo "FAIL: no user"; exit 1; }
env "${environment[@]}" timeout 120 "$dispatcher" --post-office "$work/po" --network-login SMITH \
  >"$work/dispatcher.log" 2>&1 &
dispatcher_pid=$!

tmux_ new-session -d -x 100 -y 30 -s app \
  "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 90 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
wait_for "Corvel Talvo - SMITH" "the client did not log SMITH in" || exit 1

first="Notes for the meeting."
long="The long line of these notes goes on and on, past the right edge of the window, so that"
long+=" word wrap has to break it at a blank before the seventy-seventh character, twice over."
# The long line broken at the last blank that keeps each line within 76 characters.
wrapped=$'The long line of these notes goes on and on, past the right edge of the\r\n'
wrapped+=$'window, so that word wrap has to break it at a blank before the\r\n'
wrapped+=$'seventy-seventh character, twice over.'
text=$'\r\n'"$first"$'\r\n'"$wrapped"$'\r\n'

keys M-c
wait_for "Outgoing Mail Envelope" "Create! did not open the envelope" || exit 1
keys Enter
wait_for "Edit Mail Message" "Edit did not open the editor" || exit 1
type_text "$first"
keys Enter
type_text "$long"
wait_for "twice over."

# Saved twice, the second time appended: two texts, each framed by CR LF, an empty line between.
save_as_notes
wait_gone "Save Editor Text" "Save did not end" || exit 1
shows "Please select which edit windows you want" && fail "Save with the focus in the text asked for an edit window"
notes="$work/C/NOTES.TXT"
[[ -f "$notes" ]] || { fail "Save wrote no NOTES.TXT on drive C:"; ls -R "$work/C"; exit 1; }
[[ "$(od -c "$notes")" == "$(printf '%s' "$text" | od -c)" ]] || fail "the first save wrote: $(od -c "$notes")"
save_as_notes
wait_for "File Exists:" "the second save did not ask about the file" || exit 1
keys M-a
keys Enter
wait_gone "Save Editor Text" "Append did not end the save" || exit 1
[[ "$(od -c "$notes")" == "$(printf '%s' "$text$text" | od -c)" ]] || fail "the append wrote: $(od -c "$notes")"
awk '{ sub(/\r$/, "") } length($0) > 76 { bad = 1 } END { exit bad }' "$notes" || fail "NOTES.TXT has a line over 76"

# With the focus on a button there is no text to save: the notice, and the file stays.
keys Tab
system_menu_item 3 || exit 1
wait_for "Please select which edit windows you want" "Save with the focus on a button did not ask for an edit window" &&
  keys Enter
wait_gone "Please select which edit windows you want"
shows "Save Editor Text" && fail "Save with the focus on a button asked for a file name"
[[ "$(od -c "$notes")" == "$(printf '%s' "$text$text" | od -c)" ]] || fail "NOTES.TXT changed"

# The message is given up; a new one opens NOTES.TXT, picked from the list, in place of the
# text typed.
keys M-c
wait_gone "Edit Mail Message" "Cancel did not end the composition" || exit 1
keys M-c
wait_for "Outgoing Mail Envelope" || exit 1
keys Enter
wait_for "Edit Mail Message" || exit 1
shows "$first" && fail "the new message starts with the old text"
type_text "Typed before opening."
wait_for "Typed before opening."
system_menu_item 4 || exit 1
wait_for "Open Text File" "Open... did not list the text files" || exit 1
wait_for "NOTES.TXT" "the list does not show NOTES.TXT"
# The files sort after the folders and drives: End picks the last, which the name field takes.
keys M-f
keys End
for _ in $(seq 200); do screen | grep -A1 "Open File Name:" | grep -q "NOTES.TXT" && break; sleep 0.1; done
screen | grep -A1 "Open File Name:" | grep -q "NOTES.TXT" || fail "picking NOTES.TXT did not put it in the name field"
keys Enter
wait_gone "Open Text File" "Open did not load the file" || exit 1
wait_for "$first" "the editor does not show the loaded text"
wait_for "seventy-seventh character, twice over." "the editor does not show the wrapped line"
[[ $(screen | grep -c "$first") == 2 ]] || fail "the editor does not show both saved texts"
shows "Typed before opening." && fail "the text typed before the load is still there"

# A name typed over the pattern the dialog offers opens that file as well.
type_text "Typed again."
wait_for "Typed again."
system_menu_item 4 || exit 1
wait_for "Open Text File" || exit 1
type_text "notes.txt"
keys Enter
wait_gone "Open Text File" "Open with the typed name did not load the file" || exit 1
wait_for "$first" "the editor does not show the file opened by its name"
shows "Typed again." && fail "the text typed before the second load is still there"

keys M-c
wait_gone "Edit Mail Message" || exit 1
keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1
finish "editor text files in the terminal"
