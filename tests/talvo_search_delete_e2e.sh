#!/usr/bin/env bash
# Searching and deleting in the terminal, as a new user whose MAIL.INI names only the mailbox
# path: the client runs under tmux beside a Dispatcher on a post office of its own. In the
# user's own mailbox, deleting a certified message not yet read sends its sender a receipt,
# which waits in the sender's spool. Then the client opens BOB's mailbox of twenty messages. A right click on a line opens the search; a sender with a
# date range of 2026, then a subject, show only their matches; Cancel leaves the list; two
# lines go with Ctrl+D after the question. Close mailbox compacts the index with the two files
# gone, the reopened mailbox keeps the search, and the program's exit compacts once more. The
# mailbox on disk is read back with talvo-admin.
#   talvo_search_delete_e2e.sh CLIENT DISPATCHER POSTOFFICE_TOOL WRITE_MAILBOX ADMIN_TOOL
# Each program runs under a timeout, so a fault fails the test instead of hanging it.
set -u
client=$1
dispatcher=$2
postoffice=$3
write_mailbox=$4
admin=$5
. "$(dirname "$0")/tmux_client.sh" search

make_client_drive
# Oldest first: entry n is the n-th message, in the message file of the (n+1)-th name.
messages=(
  "ANN/Lunch on Friday/0/0/03-01-1991" "CAROL/re: lunch/0/1/06-15-1991" "DAVE/Budget 1991/0/0/12-31-1991"
  "ANN/Old plans/0/0/01-02-1992" "ERIC/Report 2025/0/1/11-30-2025" "ANN/Year end/0/0/12-31-2025"
  "FRANK/Hello 2026/0/1/01-01-2026" "ANN/New year/0/1/01-01-2026" "GINA/Minutes/0/0/02-03-2026"
  "CAROL/Agenda/0/1/03-04-2026" "ANN/Spring trip/0/1/04-05-2026" "DAVE/Invoices/0/0/05-06-2026"
  "ERIC/Holidays/0/1/06-07-2026" "FRANK/Lunch next week/0/1/07-08-2026" "GINA/Q3 numbers/0/0/08-09-2026"
  "CAROL/Office move/0/1/09-10-2026" "DAVE/Printer/0/0/10-11-2026" "ANN/Party plans/0/1/12-24-2026"
  "ERIC/Backup/0/1/12-24-2026" "HUGO/Next year/0/1/01-02-2027")
"$write_mailbox" "$work/C" BOB "${messages[@]}" || { echo "FAIL: no mailbox"; exit 1; }
subjects=()
for message in "${messages[@]}"; do
  rest=${message#*/}
  subjects+=("${rest%%/*}")
done

# The mailbox on disk: "entries live deleted last_name" of talvo-admin's check.
index_state() {
  "$admin" mailbox check "$work/C/MAIL" BOB --json |
    awk -F'[:,]' '/"entries"|"live"|"deleted"|"last_name"/ { gsub(/[ "]/, "", $2); printf "%s ", $2 }'
}
message_files() { find "$work/C/MAIL/BOB0" -type f ! -name MAILBOX.IDX -printf '%f\n' | sort | tr '\n' ' '; }
stored_subjects() {
  "$admin" mailbox list "$work/C/MAIL" BOB --json | sed -n 's/^ *"subject": "\(.*\)",$/\1/p' | tr '\n' '|'
}
# The subjects of the messages shown, in the list's order.
listed() {
  local shown="" subject
  while read -r row; do
    for subject in "${subjects[@]}"; do
      [[ $row == *" $subject "* || $row == *"$subject  "* ]] && shown+="$subject|"
    done
  done < <(screen)
  echo "$shown"
}
expect_list() {
  for _ in $(seq 200); do [[ $(listed) == "$1" ]] && return 0; sleep 0.1; done
  fail "${2:-the list}: shows '$(listed)', not '$1'"
  show_screen
}
# The row (1-based) of the first screen line holding the text.
row_of() { screen | grep -nF -- "$1" | head -1 | cut -d: -f1; }
right_click() {
  tmux_ send-keys -t app -H $(printf '\033[<2;%d;%dM\033[<2;%d;%dm' "$1" "$2" "$1" "$2" | od -An -tx1)
}
# Empties the focused edit and types the text.
field() {
  keys End
  keys -N 32 BSpace
  [[ -n "$1" ]] && tmux_ send-keys -t app -l "$1"
}
# In the open search: sender, subject, start and end date, then OK (Enter).
fill_search() {
  wait_for "Search Messages" || return 1
  field "$1"; keys Tab
  field "$2"; keys Tab
  field "$3"; keys Tab
  field "$4"; keys Enter
}
search() {
  fill_search "$@" && wait_gone "Search Messages" "OK did not close the search"
}

"$postoffice" create "$work/po" --name LOCAL >/dev/null || { echo "FAIL: no post office"; exit 1; }
for user in SMITH BOB; do
  "$postoffice" --dir "$work/po" user add $user --no-password >/dev/null || { echo "FAIL: no user $user"; exit 1; }
done
# SMITH's own mailbox: two certified messages of BOB's, one of them read, and a plain one.
"$write_mailbox" "$work/C" SMITH --streams "ANN/Plain note/0/1" "BOB/Read note/8/0" "BOB/Certified note/8/1" ||
  { echo "FAIL: no mailbox of SMITH's"; exit 1; }
spooled() { "$postoffice" --dir "$work/po" --json spool list BOB | grep -o '"id"' | wc -l; }
env "${environment[@]}" timeout 150 "$dispatcher" --post-office "$work/po" --network-login SMITH \
  >"$work/dispatcher.log" 2>&1 &
dispatcher_pid=$!

tmux_ new-session -d -x 100 -y 30 -s app \
  "cd '$work/C'; env ${environment[*]} TERM=screen timeout --foreground 120 '$client'; echo \$? > '$work/rc'; echo PROGRAM-ENDED; sleep 60"
wait_for "Corvel Talvo - SMITH" "the client did not log SMITH in" || exit 1

# Deleting the two certified messages sends BOB one receipt, for the one SMITH had not read;
# the Dispatcher keeps it in BOB's spool until BOB logs in.
wait_for "Certified note" || exit 1
keys Down
keys Space
keys C-d
wait_for "Are you sure you want to delete ?" "Ctrl+D did not ask" || exit 1
keys Enter
wait_gone "Read note" "the read certified message was not deleted"
shows "Certified note" && fail "the unread certified message was not deleted"
shows "Plain note" || fail "the plain message went too"
for _ in $(seq 200); do (($(spooled) > 0)) && break; sleep 0.1; done
(($(spooled) == 1)) || fail "BOB's spool holds $(spooled) messages, not the one receipt"
receipt=$(find "$work/po/spool/BOB" -type f | head -1)
[[ -n "$receipt" ]] || fail "BOB's spool holds no message file"
if [[ -n "$receipt" ]]; then
  dump=$("$admin" message dump "$receipt")
  grep -qF "subject: Rcpt: Certified note" <<<"$dump" || fail "the receipt's subject: $(grep subject <<<"$dump")"
  grep -qF "text: The following message has been deleted without being read:" <<<"$dump" ||
    fail "the receipt's text does not begin with the deleted-unread preface"
  grep -qF "from_name: SMITH" <<<"$dump" || fail "the receipt is not from SMITH"
fi

keys C-o
wait_for "Open Mailbox" || exit 1
tmux_ send-keys -t app -l "bob"
keys Enter
wait_for "Corvel Talvo - BOB" "BOB's mailbox did not open" || exit 1
expect_list "Next year|Backup|Party plans|Printer|Office move|Q3 numbers|Lunch next week|Holidays|Invoices|Spring trip|Agenda|Minutes|New year|Hello 2026|Year end|Report 2025|Old plans|Budget 1991|re: lunch|Lunch on Friday|" \
  "the mailbox of twenty"

# A right click on a line opens the search. A sender typed in lower case and the dates of 2026
# show ANN's three messages of that year only.
right_click 30 "$(row_of "Office move")"
search "ann" "" "1-1-26" "12-31-26"
expect_list "Party plans|Spring trip|New year|" "ANN in 2026"

# Ctrl+S opens it with the criteria in force; a subject text matches anywhere, in any case.
keys C-s
wait_for "Search Messages" || exit 1
shows "ANN" || fail "the search did not show the sender in force"
shows "01-01-26" || fail "the search did not show the start date in force"
search "" "lunch" "" ""
expect_list "Lunch next week|re: lunch|Lunch on Friday|" "the subject LUNCH"

# Cancel (Escape) keeps the list as it is, whatever was typed.
keys C-s
wait_for "Search Messages" || exit 1
shows "LUNCH" || fail "the subject in force is not shown upper-cased"
field "HUGO"
keys Escape
wait_gone "Search Messages" "Escape did not close the search"
expect_list "Lunch next week|re: lunch|Lunch on Friday|" "after Cancel"

# A date the program cannot read: the box, the dialog closed, the list as it was.
keys C-s
fill_search "" "" "13-01-91" ""
wait_for "Illegal date format." || exit 1
keys Enter
wait_gone "Illegal date format."
wait_gone "Search Messages" "the illegal date did not close the search"
expect_list "Lunch next week|re: lunch|Lunch on Friday|" "after the illegal date"

# ANN in 2026 again; the first line is selected, Down and Space add the second.
keys C-s
search "ann" "" "1-1-26" "12-31-26"
expect_list "Party plans|Spring trip|New year|" "ANN in 2026 again"
keys Down
keys Space
keys C-d
wait_for "Are you sure you want to delete ?" "Ctrl+D did not ask" || exit 1
keys Enter
wait_gone "Are you sure you want to delete ?"
expect_list "New year|" "after deleting two"
# Their files are gone at once; the index keeps the entries, marked, until the mailbox closes.
files="AAAAAAAB AAAAAAAC AAAAAAAD AAAAAAAE AAAAAAAF AAAAAAAG AAAAAAAH AAAAAAAI AAAAAAAJ AAAAAAAK AAAAAAAM "
files+="AAAAAAAN AAAAAAAO AAAAAAAP AAAAAAAQ AAAAAAAR AAAAAAAT AAAAAAAU "
[[ $(message_files) == "${files}" ]] || fail "after deleting, the message files are '$(message_files)'"
[[ $(index_state) == "20 18 2 AAAAAAAU " ]] || fail "after deleting, the index is '$(index_state)'"

# Close mailbox compacts the index: 18 entries in 19 records of 104 bytes, the last name kept.
keys C-c
wait_gone "New year" "Close mailbox left the lines" || exit 1
[[ $(index_state) == "18 18 0 AAAAAAAU " ]] || fail "after Close mailbox, the index is '$(index_state)'"
size=$(stat -c %s "$work/C/MAIL/BOB0/MAILBOX.IDX")
((size == 19 * 104)) || fail "the compacted MAILBOX.IDX has $size bytes"
[[ $(message_files) == "${files}" ]] || fail "compaction changed the message files: '$(message_files)'"
kept="Next year|Backup|Printer|Office move|Q3 numbers|Lunch next week|Holidays|Invoices|Agenda|Minutes|New year|"
kept+="Hello 2026|Year end|Report 2025|Old plans|Budget 1991|re: lunch|Lunch on Friday|"
[[ $(stored_subjects) == "$kept" ]] || fail "the mailbox holds '$(stored_subjects)'"

# Reopened, the mailbox shows the search still in force; New year goes without the others.
keys C-o
wait_for "Open Mailbox" || exit 1
tmux_ send-keys -t app -l "bob"
keys Enter
wait_for "Corvel Talvo - BOB" || exit 1
expect_list "New year|" "the reopened mailbox under the search"
keys C-d
wait_for "Are you sure you want to delete ?" || exit 1
keys Enter
expect_list "" "after deleting New year"
# An empty search shows all that is left; its refill compacts the index.
keys C-s
search "" "" "" ""
left=${kept/New year|/}
expect_list "$left" "the whole mailbox after the searches"
[[ $(index_state) == "17 17 0 AAAAAAAU " ]] || fail "after the refill, the index is '$(index_state)'"
files=${files/AAAAAAAI /}

# The program's exit compacts the index too: the newest message, selected, goes first.
keys C-d
wait_for "Are you sure you want to delete ?" || exit 1
keys Enter
left=${left#Next year|}
expect_list "$left" "after deleting Next year"
[[ $(index_state) == "17 16 1 AAAAAAAU " ]] || fail "before the exit, the index is '$(index_state)'"
keys M-Space
keys c
wait_for "PROGRAM-ENDED" "Close did not end the program" || exit 1
[[ $(cat "$work/rc") == 0 ]] || fail "the client ended with $(cat "$work/rc")"
[[ $(index_state) == "16 16 0 AAAAAAAU " ]] || fail "after the exit, the index is '$(index_state)'"
[[ $(message_files) == "${files/AAAAAAAU /}" ]] || fail "after the exit, the message files are '$(message_files)'"
[[ $(stored_subjects) == "$left" ]] || fail "after the exit, the mailbox holds '$(stored_subjects)'"
for file in $(message_files); do
  [[ $(cat "$work/C/MAIL/BOB0/$file") == body ]] || fail "message file $file changed"
done

finish "searching and deleting in the terminal"
