#!/bin/bash
# After ctest: why each skipped test was skipped, from the tests' own output (GoogleTest writes
# the GTEST_SKIP message under "file:line: Skipped"; a script test prints "skipped: why" and
# exits 77). ctest itself only names them.
# Usage: skip_reasons.sh BUILD_DIR
log=${1:?usage: skip_reasons.sh BUILD_DIR}/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  / Skipped$/ { getline reason; next }
  /^skipped: / { print; next }
  /^\[  SKIPPED \] / && reason != "" {
    name = $4
    print "skipped: " name ": " reason
    reason = ""
  }' "$log"
