#!/bin/sh
# cli_flow.sh WAGEMILL SCRATCH: what a user does with files end to end. Samples are checked and
# read back through the typed classes; a prefixed file is checked, formatted, checked and read.
set -u
w=$1 scratch=$2 data=$(dirname "$0")
mkdir -p "$scratch" || exit 99
fail=0
expect() {  # expect STATUS DESCRIPTION COMMAND...: the command's exit status
  want=$1 what=$2
  shift 2
  "$@" >"$scratch/out" 2>&1
  got=$?
  if [ "$got" != "$want" ]; then
    echo "$what: exit status $got, expected $want"; cat "$scratch/out"; fail=1
  fi
}
has() {  # has TEXT: the last command's output holds the line
  grep -qxF -- "$1" "$scratch/out" || { echo "missing line '$1' in:"; cat "$scratch/out"; fail=1; }
}

expect 0 "sample w2batch" "$w" sample w2batch --members 250 --seed 7 -o "$scratch/w2.xml"
expect 0 "check of the w2batch sample" "$w" check "$scratch/w2.xml"
expect 0 "info of the w2batch sample" "$w" info "$scratch/w2.xml"
has "members          250"
has "version          1.0"
expect 0 "sample w2batch again" "$w" sample w2batch --members 250 --seed 7 -o "$scratch/w2b.xml"
cmp -s "$scratch/w2.xml" "$scratch/w2b.xml" || { echo "sample is not deterministic"; fail=1; }
expect 0 "sample with another seed" "$w" sample w2batch --members 250 --seed 8 -o "$scratch/w2c.xml"
cmp -s "$scratch/w2.xml" "$scratch/w2c.xml" && { echo "the seed changes nothing"; fail=1; }

expect 0 "sample payroll" "$w" sample payroll --employees 40 -o "$scratch/p.xml"
expect 0 "check of the payroll sample" "$w" check "$scratch/p.xml"
expect 0 "info of the payroll sample" "$w" info "$scratch/p.xml"
has "employees        40"
grep -q differs "$scratch/out" && { echo "payroll sample totals differ:"; cat "$scratch/out"; fail=1; }

for v in w2 payroll; do
  expect 1 "check of the prefixed $v file" "$w" check "$data/${v}_prefixed.xml"
  expect 1 "info of the prefixed $v file" "$w" info "$data/${v}_prefixed.xml"
  expect 0 "format of the prefixed $v file" "$w" format "$data/${v}_prefixed.xml" -o "$scratch/$v.xml"
  expect 0 "check of the formatted $v file" "$w" check "$scratch/$v.xml"
  expect 0 "info of the formatted $v file" "$w" info "$scratch/$v.xml"
done
expect 0 "info of the formatted w2 file" "$w" info "$scratch/w2.xml"
has "members          1"
has "EIN              123456789"
exit $fail
