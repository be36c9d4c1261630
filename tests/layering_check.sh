#!/usr/bin/env bash
# The layering rules of the source tree, checked on the files themselves (docs/architecture.md
# explains them):
#   1. No client folder includes a display back end (platform/tui, platform/headless) outside
#      its tests, fuzz targets, benchmarks and testing/ folders: the back end is chosen by the
#      program entry.
#   2. platform/ includes only platform/; its tests and benchmarks may also include the
#      Dispatcher protocol (transport/protocol*.h), whose rules they register.
#   3. transport/ includes only transport/, platform/kernel and platform/desktop.
#   4. The roof (shell/main) is included only by itself, app/ and tests/.
#   5. Every library and program is built from the files of its own folder: no CMakeLists.txt
#      names a source file outside its folder.
#
#   layering_check.sh ROOT    prints each break as "rule N: file: what", exits 1 on any.
set -uo pipefail

root=${1:?usage: layering_check.sh ROOT}
cd "$root" || exit 2

breaks=0
report() {
  echo "rule $1: $2"
  breaks=$((breaks + 1))
}

# Source files below the given folders, one per line, paths relative to the root.
sources() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -not -path '*/build*/*' 2>/dev/null | sed 's|^\./||' | sort
}

is_test_file() {
  case "$1" in
    *_test.cpp | *_test.h | *_fuzz.cpp | *_bench.cpp | */testing/* | tests/*) return 0 ;;
    *) return 1 ;;
  esac
}

# Every project include below the given folders, as "file<TAB>included" (what stands between
# the quotes of #include "...").
each_include() {
  local file
  [ "$#" -gt 0 ] || return 0
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*|\1|p' "$file" | sed "s|^|$file\t|"
  done < <(sources "$@")
}

top_folders=$(find . -mindepth 1 -maxdepth 1 -type d -not -name '.*' -not -name 'build*' | sed 's|^\./||' | sort)
client_folders=$(for folder in $top_folders; do
  case "$folder" in platform | transport | tests | docs | scripts | cmake) ;; *) echo "$folder" ;; esac
done)

# Rules 1 and 4.
while IFS=$'\t' read -r file included; do
  case "$included" in
    platform/tui/* | platform/headless/*)
      is_test_file "$file" || report 1 "$file: includes the display back end $included" ;;
    shell/main/*)
      case "$file" in shell/main/* | app/*) ;; *) report 4 "$file: includes the roof $included" ;; esac ;;
  esac
done < <(each_include $client_folders)

# Rule 2.
while IFS=$'\t' read -r file included; do
  case "$included" in
    platform/*) ;;
    transport/protocol*.h) is_test_file "$file" || report 2 "$file: includes $included" ;;
    *) report 2 "$file: includes $included" ;;
  esac
done < <(each_include platform)

# Rule 3.
while IFS=$'\t' read -r file included; do
  case "$included" in
    transport/* | platform/kernel/* | platform/desktop/*) ;;
    *) report 3 "$file: includes $included" ;;
  esac
done < <(each_include transport)

# Rule 5: a source named by a path, unless it is the folder's own file under
# ${CMAKE_CURRENT_SOURCE_DIR}/ (a subfolder has a CMakeLists.txt of its own).
while IFS= read -r list; do
  [ -n "$list" ] || continue
  while IFS= read -r hit; do
    case "$hit" in
      '' | '${CMAKE_CURRENT_SOURCE_DIR}/'*/*) ;;
      '${CMAKE_CURRENT_SOURCE_DIR}/'*) continue ;;
    esac
    [ -n "$hit" ] && report 5 "$list: names $hit, outside its folder"
  done < <(grep -v '^[[:space:]]*#' "$list" | grep -oE '[^[:space:]()"]*/[^[:space:]()"/]*\.(cpp|cc|c)\b' | sort -u)
done < <(find . -name CMakeLists.txt -not -path '*/build*/*' | sed 's|^\./||' | sort)

if [ "$breaks" -gt 0 ]; then
  echo "$breaks layering rule(s) broken"
  exit 1
fi
echo "layering rules hold"
