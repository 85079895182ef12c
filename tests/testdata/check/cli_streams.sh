#!/bin/sh
# cli_streams.sh WAGEMILL SCRATCH: standard input and output as a user's shell hands them over.
# "-" reads standard input (a pipe or a redirected file), -o - writes standard output, and a
# write to standard output that fails is exit status 2 with the system's reason.
set -u
w=$1 scratch=$2
data=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$scratch" || exit 99
cd "$scratch" || exit 99
fail=0
bad() { echo "$*"; fail=1; }
# run NAME COMMAND...: status in $got, standard output in NAME.out, standard error in NAME.err
run() {
  name=$1
  shift
  "$@" >"$name.out" 2>"$name.err"
  got=$?
}
same() {  # same A B WHAT: the files are equal
  cmp -s "$1" "$2" || { bad "$3: $1 and $2 differ:"; diff "$1" "$2" | head -20; }
}

# Standard input: piped and redirected, each read as the file itself would be.
for args in "format w2_prefixed.xml" "info payroll_good.xml" "check w2_facet.xml" \
  "check payroll_not_well_formed.xml" "transform w2_good.xml count_members.xsl"; do
  set -- $args
  command=$1 file=$2
  shift 2
  [ $# -gt 0 ] && set -- "$data/$1"
  run file "$w" "$command" "$data/$file" "$@"
  want=$got
  sed "s|$data/$file|-|g" file.out >file.want
  cat "$data/$file" | "$w" "$command" - "$@" >piped.out 2>piped.err
  got=$?
  [ "$got" = "$want" ] || bad "$command $file from a pipe: exit status $got, expected $want"
  same file.want piped.out "$command $file from a pipe"
  run redirected "$w" "$command" - "$@" <"$data/$file"
  [ "$got" = "$want" ] || bad "$command $file redirected: exit status $got, expected $want"
  same file.want redirected.out "$command $file redirected"
done
run dir "$w" check - <"$data"
[ "$got" = 2 ] || bad "check of a directory on standard input: exit status $got, expected 2"
grep -qxF -- "-: Is a directory" dir.out || { bad "check - < DIR said:"; cat dir.out dir.err; }

# -o - writes what -o FILE would have written, to standard output; no file named "-" appears.
run file "$w" sample w2batch --members 3 --seed 4 -o sample.xml
run stdout "$w" sample w2batch --members 3 --seed 4 -o -
[ "$got" = 0 ] || bad "sample -o -: exit status $got"
same sample.xml stdout.out "sample -o -"
run file "$w" format "$data/w2_top_level.xml" -o format.xml
run plain "$w" format "$data/w2_top_level.xml"
run stdout "$w" format "$data/w2_top_level.xml" -o -
same format.xml plain.out "format -o FILE and format"
same plain.out stdout.out "format and format -o -"
run plain "$w" transform "$data/w2_good.xml" "$data/count_members.xsl"
run stdout "$w" transform "$data/w2_good.xml" "$data/count_members.xsl" -o -
same plain.out stdout.out "transform and transform -o -"
[ -e ./- ] && bad "a file named '-' was written"

# A W2Batch holds at least one member: zero is refused, and nothing is written.
run zero "$w" sample w2batch --members 0 -o zero.xml
[ "$got" = 2 ] || bad "sample --members 0: exit status $got, expected 2"
grep -qF -- "--members must be a number from 1 to" zero.err || { bad "sample --members 0 said:"; cat zero.err; }
[ -e zero.xml ] && bad "sample --members 0 wrote a file"
run none "$w" sample payroll --employees 0 -o none.xml
run check "$w" check none.xml
[ "$got" = 0 ] || { bad "a payroll sample of no employees does not check clean:"; cat check.out; }

# Every command that writes to standard output, on a full disk.
while read -r command args; do
  # shellcheck disable=SC2086
  "$w" $command $args >/dev/full 2>full.err
  got=$?
  label=$command
  case $command in --*) label= ;; esac
  want="wagemill${label:+ $label}: standard output: No space left on device"
  [ "$got" = 2 ] || bad "$command $args > /dev/full: exit status $got, expected 2"
  grep -qxF -- "$want" full.err || { bad "$command $args > /dev/full said:"; cat full.err; }
done <<EOF
check $data/w2_facet.xml
check $data/w2_good.xml $data/w2_number.xml
info $data/w2_good.xml
info $data/payroll_good.xml
sample w2batch -o -
format $data/w2_prefixed.xml
format $data/w2_prefixed.xml -o -
transform $data/w2_good.xml $data/count_members.xsl
--help
--version
format --help
EOF

# A write cut short by a file size limit: the next write gives the reason, never a stale errno.
"$w" sample w2batch --members 200 -o big.xml
(trap '' XFSZ; ulimit -f 1; exec "$w" format big.xml) >limited.xml 2>limited.err
got=$?
[ "$got" = 2 ] || bad "format over a file size limit: exit status $got, expected 2"
grep -qxF "wagemill format: standard output: File too large" limited.err ||
  { bad "format over a file size limit said:"; cat limited.err; }
exit $fail
