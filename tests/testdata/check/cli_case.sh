#!/bin/sh
# cli_case.sh EXPECTED_STATUS EXPECTED_OUTPUT WAGEMILL ARG...
# Runs the command in this folder, as a user would, and compares its exit status and its
# output (standard output, then standard error) with what is expected, exactly. With
# WAGEMILL_UPDATE_EXPECTED set, the output becomes what is expected (review the diff).
status=$1 expected=$2
shift 2
cd "$(dirname "$0")" || exit 99
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
got=$?
cat "$err" >>"$out"
fail=0
if [ "$got" != "$status" ]; then
  echo "exit status $got, expected $status"
  fail=1
fi
if [ -n "$WAGEMILL_UPDATE_EXPECTED" ]; then cp "$out" "$expected"; fi
if ! diff -u "$expected" "$out"; then fail=1; fi
exit $fail
