#!/usr/bin/env bash
# Runs the literal-colour check on a planted tree: it must fail, and report exactly the lines
# marked "refused" (each a different form of literal), none of the allowed forms or files.
set -euo pipefail
check=${1:?usage: literal_colors_test.sh <check> <fixture>}
fixture=${2:?usage: literal_colors_test.sh <check> <fixture>}

status=0
reported=$("$check" "$fixture" 2>/dev/null) || status=$?
if ((status != 1)); then
  echo "the check exited with $status on planted literals, not 1"
  exit 1
fi
expected=$(grep -rnH "// refused" "$fixture" | cut -d: -f1,2 | sort)
got=$(cut -d: -f1,2 <<<"$reported" | sort)
if [[ $got != "$expected" ]]; then
  echo "reported lines differ from the planted ones"
  diff <(echo "$expected") <(echo "$got") || true
  exit 1
fi
