#!/usr/bin/env bash
# Creates a ready local post office for the user who runs it, for a Dispatcher on this
# machine: the post office LOCAL with one user, the login name upper-cased, with no password
# or with one line read from standard input.
#
#   scripts/make-local-postoffice.sh [DIR] [--password-stdin] [--name NAME]
#
# DIR defaults to ${XDG_DATA_HOME:-~/.local/share}/talvo/postoffice, where talvo-dispatcher
# looks when neither --post-office nor TALVO_POSTOFFICE names one. Running it again on a
# ready post office changes nothing. The admin tool is $TALVO_POSTOFFICE_TOOL, else
# talvo-postoffice on the PATH, else the one in build/.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 [DIR] [--password-stdin] [--name NAME]" >&2
  exit 2
}

dir=""
name=LOCAL
password_stdin=0
while [ $# -gt 0 ]; do
  case "$1" in
    --password-stdin) password_stdin=1 ;;
    --name) [ $# -ge 2 ] || usage; name=$2; shift ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) [ -z "$dir" ] || usage; dir=$1 ;;
  esac
  shift
done
if [ -z "$dir" ]; then
  data_home=${XDG_DATA_HOME:-}
  if [ -z "$data_home" ]; then
    [ -n "${HOME:-}" ] || { echo "$0: HOME is not set; name the directory." >&2; exit 1; }
    data_home=$HOME/.local/share
  fi
  dir=$data_home/talvo/postoffice
fi

tool=${TALVO_POSTOFFICE_TOOL:-}
if [ -z "$tool" ]; then
  if command -v talvo-postoffice >/dev/null 2>&1; then
    tool=talvo-postoffice
  elif [ -x "$root/build/transport/talvo-postoffice" ]; then
    tool=$root/build/transport/talvo-postoffice
  else
    echo "$0: talvo-postoffice not found; build Talvo first (scripts/build.sh)." >&2
    exit 1
  fi
fi

# The name the Dispatcher answers a login as "*" with: the login name, upper-cased, at most
# 23 characters.
login=${USER:-$(id -un)}
user=$(printf '%s' "$login" | tr 'a-z' 'A-Z' | cut -c1-23)

# The post office holds password hashes: it is for this user alone.
umask 077
mkdir -p "$(dirname "$dir")"
if [ -e "$dir/POSTOFFICE.INI" ]; then
  echo "$dir is a post office already."
else
  "$tool" create "$dir" --name "$name"
fi
if "$tool" --dir "$dir" --json user list | grep -qF "\"name\":\"$user\""; then
  echo "$user is a user of it already."
elif [ "$password_stdin" -eq 1 ]; then
  "$tool" --dir "$dir" user add "$user" --password-stdin
else
  "$tool" --dir "$dir" user add "$user" --no-password
fi
echo "Ready. Start the Dispatcher with: TALVO_POSTOFFICE='$dir' talvo-dispatcher"
