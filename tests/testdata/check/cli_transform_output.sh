#!/bin/sh
# cli_transform_output.sh WAGEMILL SCRATCH: transform -o writes the result's bytes as the
# stylesheet encodes them, and through the library's save: the replaced file keeps its mode, a
# symbolic link is written through, and a target that is not a regular file is refused.
set -u
w=$1 scratch=$2
data=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch" || exit 99
cd "$scratch" || exit 99
fail=0
bad() { echo "$*"; fail=1; }
# A value with a character outside ASCII, so that the encoding shows.
printf '<W2Batch xmlns="http://www.wagemill.com/W2Batch"><W2Member><SSN>caf\303\251</SSN></W2Member></W2Batch>' >in.xml

"$w" transform in.xml "$data/latin1_output.xsl" -o latin1.xml || bad "latin-1: status $?"
LC_ALL=C grep -q "$(printf '<out>caf\351</out>')" latin1.xml ||
  bad "latin-1: the result is not ISO-8859-1: $(od -c latin1.xml | head -5)"
grep -q 'encoding="ISO-8859-1"' latin1.xml || bad "latin-1: no ISO-8859-1 declaration"

for kind in latin1_output text_output; do
  printf 'old' >target
  chmod 640 target
  ln -sf target link
  "$w" transform in.xml "$data/$kind.xsl" -o link || bad "$kind through a link: status $?"
  [ -L link ] || bad "$kind: the symbolic link was replaced"
  [ "$(stat -c %a target)" = 640 ] || bad "$kind: mode became $(stat -c %a target)"
  grep -q caf target || bad "$kind: target not written"
  rm -f fifo && mkfifo fifo
  "$w" transform in.xml "$data/$kind.xsl" -o fifo 2>fifo.err
  status=$?
  [ "$status" = 2 ] || bad "$kind: a FIFO as -o gave status $status"
  grep -q "Not a regular file" fifo.err || bad "$kind: $(cat fifo.err)"
  [ -p fifo ] || bad "$kind: the FIFO was replaced"
done
[ -z "$(ls -A | grep -v -e '^in.xml$' -e '^latin1.xml$' -e '^target$' \
  -e '^link$' -e '^fifo$' -e '^fifo.err$')" ] || bad "files left behind: $(ls -A)"
exit $fail
