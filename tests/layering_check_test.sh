#!/usr/bin/env bash
# The layering check on a tiny fake tree: the clean tree passes, and each deliberate break is
# caught by its rule and named with its file.
#
#   layering_check_test.sh CHECK
set -uo pipefail

check=${1:?usage: layering_check_test.sh CHECK}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

put() {  # put TREE FILE [LINE...]: writes the file with the given lines
  local tree=$1 file=$2
  shift 2
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$@" >"$tree/$file"
}

clean_tree() {
  local tree=$1
  put "$tree" platform/kernel/types.h '#pragma once'
  put "$tree" platform/desktop/desktop.cpp '#include "platform/kernel/types.h"'
  put "$tree" platform/desktop/desktop_test.cpp '#include "transport/protocol_rules.h"'
  put "$tree" platform/headless/driver.h '#pragma once'
  put "$tree" platform/tui/terminal.h '#pragma once'
  put "$tree" transport/protocol.h '#include "platform/kernel/types.h"' '#include "platform/desktop/desktop.h"'
  put "$tree" shell/errors.cpp '#include "shell/errors.h"' '#include "platform/kernel/types.h"'
  put "$tree" shell/errors_test.cpp '#include "platform/headless/driver.h"'
  put "$tree" shell/testing/recorder.cpp '#include "platform/headless/driver.h"'
  put "$tree" shell/main/entry.cpp '#include "shell/main/entry.h"' '#include "shell/errors.h"'
  put "$tree" app/main.cpp '#include "shell/main/entry.h"'
  put "$tree" mailbox/store.cpp '#include "shell/errors.h"'
  put "$tree" mailbox/CMakeLists.txt 'talvo_library(mailbox DEPS shell_base)' \
    '# a comment may name ${CMAKE_SOURCE_DIR}/elsewhere/file.cpp'
}

expect() {  # expect NAME STATUS PATTERN: runs the check on $work/NAME
  local name=$1 status=$2 pattern=$3 output code
  output=$(bash "$check" "$work/$name" 2>&1)
  code=$?
  if [ "$code" -ne "$status" ] || ! grep -qE "$pattern" <<<"$output"; then
    echo "FAIL $name: exit $code (wanted $status), output:"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

clean_tree "$work/clean"
expect clean 0 '^layering rules hold$'

# name | file | the line written into it | the check's exit status | the report wanted
while IFS='|' read -r name file line status wanted; do
  clean_tree "$work/$name"
  put "$work/$name" "$file" "$line"
  expect "$name" "$status" "$wanted"
done <<'CASES'
back_end_in_client|mailbox/view.cpp|#include "platform/tui/terminal.h"|1|^rule 1: mailbox/view.cpp: .*platform/tui/terminal.h
headless_in_tool|tools/admin/main.cpp|#include "platform/headless/driver.h"|1|^rule 1: tools/admin/main.cpp
platform_on_client|platform/user/window.cpp|#include "mailbox/store.h"|1|^rule 2: platform/user/window.cpp: includes mailbox/store.h
protocol_outside_platform_tests|platform/desktop/table.cpp|#include "transport/protocol.h"|1|^rule 2: platform/desktop/table.cpp
transport_on_window_manager|transport/spool.cpp|#include "platform/user/user.h"|1|^rule 3: transport/spool.cpp: includes platform/user/user.h
roof_below|compose/route.cpp|#include "shell/main/entry.h"|1|^rule 4: compose/route.cpp
source_of_another_folder|mailbox/CMakeLists.txt|target_sources(mailbox PRIVATE ${CMAKE_SOURCE_DIR}/dispatcher/transfer_channel.cpp)|1|^rule 5: mailbox/CMakeLists.txt: names .*dispatcher/transfer_channel.cpp
climbing_out|tests/CMakeLists.txt|add_executable(tool ../tools/admin/console.cpp)|1|^rule 5: tests/CMakeLists.txt: names \.\./tools/admin/console.cpp
into_a_subfolder|shell/CMakeLists.txt|add_library(shell STATIC errors.cpp main/entry.cpp)|1|^rule 5: shell/CMakeLists.txt: names main/entry.cpp
own_files_pass|shell/CMakeLists.txt|add_library(shell STATIC errors.cpp ${CMAKE_CURRENT_SOURCE_DIR}/prompt.cpp)|0|^layering rules hold$
CASES

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case holds"
