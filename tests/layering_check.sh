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

# The project includes of a file: what stands between the quotes of #include "...".
includes() { sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*|\1|p' "$1"; }

top_folders=$(find . -mindepth 1 -maxdepth 1 -type d -not -name '.*' -not -name 'build*' | sed 's|^\./||' | sort)

# Rules 1 and 4.
for folder in $top_folders; do
  case "$folder" in platform | transport | tests | docs | scripts | cmake) continue ;; esac
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    while IFS= read -r included; do
      case "$included" in
        platform/tui/* | platform/headless/*)
          is_test_file "$file" || report 1 "$file: includes the display back end $included" ;;
        shell/main/*)
          case "$file" in shell/main/* | app/*) ;; *) report 4 "$file: includes the roof $included" ;; esac ;;
      esac
    done < <(includes "$file")
  done < <(sources "$folder")
done

# Rule 2.
while IFS= read -r file; do
  [ -n "$file" ] || continue
  while IFS= read -r included; do
    case "$included" in
      platform/*) ;;
      transport/protocol*.h) is_test_file "$file" || report 2 "$file: includes $included" ;;
      *) report 2 "$file: includes $included" ;;
    esac
  done < <(includes "$file")
done < <(sources platform)

# Rule 3.
while IFS= read -r file; do
  [ -n "$file" ] || continue
  while IFS= read -r included; do
    case "$included" in
      transport/* | platform/kernel/* | platform/desktop/*) ;;
      *) report 3 "$file: includes $included" ;;
    esac
  done < <(includes "$file")
done < <(sources transport)

# Rule 5: a source path that climbs out of the folder or starts at the root of the tree.
while IFS= read -r list; do
  [ -n "$list" ] || continue
  while IFS= read -r hit; do
    [ -n "$hit" ] && report 5 "$list: names $hit, outside its folder"
  done < <(grep -v '^[[:space:]]*#' "$list" |
           grep -oE '(\$\{CMAKE_SOURCE_DIR\}/|\$\{PROJECT_SOURCE_DIR\}/|\.\./)[^ )"]*\.(cpp|c|cc)\b' | sort -u)
done < <(find . -name CMakeLists.txt -not -path '*/build*/*' | sed 's|^\./||' | sort)

if [ "$breaks" -gt 0 ]; then
  echo "$breaks layering rule(s) broken"
  exit 1
fi
echo "layering rules hold"
