#!/bin/sh
# cli_check_many.sh WAGEMILL SCRATCH: check on files with many problems prints every one, in
# order, with the repeated findings of one element folded into one line with their count; with
# -j, each file's report stays whole and in the order of the files.
set -u
w=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch" || exit 99
cd "$scratch" || exit 99
fail=0
bad() { echo "$*"; fail=1; }

# A W2Batch of N members, each with a bad SSN and text after it; and the report expected: one
# line per member, the text's finding folded into one line with its count at its first place
# (after the first member's).
batch() {  # batch N FILE EXPECTED
  awk -v n="$1" 'BEGIN {
    print "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\"><W3Form><EIN>123456789</EIN><OtherEIN>987654321</OtherEIN><TaxPeriodEnd>2026-12-31</TaxPeriodEnd><KindOfPayer>R</KindOfPayer></W3Form>"
    for (i = 1; i <= n; i++) printf "<W2Member><SSN>%d</SSN><RecNum>%d</RecNum></W2Member>x\n", i % 1000, i
    print "</W2Batch>"
  }' >"$2"
  awk -v n="$1" -v f="$2" 'BEGIN {
    for (i = 1; i <= n; i++) {
      printf "%s:%d:11: /W2Batch/W2Member[%d]/SSN: SSN '\''%d'\'' must be 9 digits\n", f, i + 1, i, i % 1000
      if (i == 1)
        printf "%s:2:52: /W2Batch: The text '\''x'\'' stands in W2Batch, which holds elements only (%d times)\n", f, n
    }
  }' >"$3"
}

batch 30000 big.xml big.want
batch 3 small.xml small.want
batch 2000 mid.xml mid.want
"$w" check big.xml >big.out 2>big.err
got=$?
[ "$got" = 1 ] || bad "check big.xml: exit status $got, expected 1"
cmp -s big.want big.out || { bad "check big.xml:"; diff big.want big.out | head -10; }
[ -s big.err ] && { bad "check big.xml wrote to standard error:"; head big.err; }

# The first file takes longest, so the others finish first and wait their turn.
cat big.want small.want mid.want small.want >all.want
echo "no_such.xml: No such file or directory" >>all.want
cat mid.want >>all.want
for jobs in 1 4; do
  "$w" check -j $jobs big.xml small.xml mid.xml small.xml no_such.xml mid.xml >all.out 2>all.err
  got=$?
  [ "$got" = 2 ] || bad "check -j $jobs: exit status $got, expected 2"
  cmp -s all.want all.out || { bad "check -j $jobs:"; diff all.want all.out | head -10; }
done
# Behind a slow clean file, the reports wait: beyond a budget of memory in a temporary file,
# or in memory where none can be made. The same reports either way.
"$w" sample w2batch --members 300000 -o slow.xml || exit 99
cat big.want mid.want big.want >tmp.want
for tmp in "${TMPDIR:-/tmp}" /nonexistent; do
  TMPDIR=$tmp "$w" check -j 4 slow.xml big.xml mid.xml big.xml >tmp.out 2>&1
  cmp -s tmp.want tmp.out || { bad "check -j 4, TMPDIR=$tmp:"; diff tmp.want tmp.out | head; }
done
exit $fail
