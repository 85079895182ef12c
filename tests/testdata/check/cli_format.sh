#!/bin/sh
# cli_format.sh WAGEMILL SCRATCH: format writes the same bytes to standard output, to a file and
# from standard input, for the test files and for large samples; a file that cannot be read or
# parsed is refused as load refuses it (info's message), with the target left as it was and
# nothing else written beside it.
set -u
w=$1 scratch=$2
data=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch" && mkdir -p "$scratch" || exit 99
cd "$scratch" || exit 99
fail=0
bad() { echo "$*"; fail=1; }
same() {  # same A B WHAT
  cmp -s "$1" "$2" || { bad "$3: $1 and $2 differ:"; diff "$1" "$2" | head -20; }
}

for f in "$data"/*.xml; do
  for indent in 2 0 3; do
    name=$(basename "$f" .xml)
    "$w" format "$f" --indent $indent >plain.out 2>plain.err
    want=$?
    "$w" format "$f" --indent $indent -o file.out >file.stdout 2>file.err
    got=$?
    [ "$got" = "$want" ] || bad "format $name -o: exit status $got, expected $want"
    if [ "$want" = 0 ]; then
      same plain.out file.out "format $name --indent $indent, -o FILE"
      [ -s file.stdout ] && bad "format $name -o FILE wrote to standard output"
    fi
    cat "$f" | "$w" format - --indent $indent >piped.out 2>piped.err
    got=$?
    [ "$got" = "$want" ] || bad "format $name from a pipe: exit status $got, expected $want"
    same plain.out piped.out "format $name --indent $indent from a pipe"
  done
done

# Large samples: formatted, they check clean, read the same and format to themselves.
"$w" sample w2batch --members 20000 --seed 3 -o w2.xml || exit 99
"$w" sample payroll --employees 3000 --seed 3 -o payroll.xml || exit 99
for v in w2 payroll; do
  "$w" format $v.xml -o $v.formatted.xml || bad "format $v.xml failed"
  "$w" check $v.formatted.xml >check.out 2>&1 || { bad "check of the formatted $v file:"; head check.out; }
  "$w" info $v.xml >info.want 2>&1
  "$w" info $v.formatted.xml >info.got 2>&1
  same info.want info.got "info of the formatted $v file"
  "$w" format $v.formatted.xml >again.xml
  same $v.formatted.xml again.xml "format of the formatted $v file"
  [ "$(wc -l <$v.formatted.xml)" -gt 20000 ] || [ $v = payroll ] || bad "$v.formatted.xml is not laid out"
done

# Broken part way, missing, a folder, a FIFO: refused with load's reason, as info gives it, and
# exit status 2; -o leaves the target as it was and makes nothing else.
head -c 300000 w2.xml >broken.xml
mkfifo fifo.xml
mkdir folder.xml out
for input in broken.xml missing.xml folder.xml fifo.xml; do
  "$w" info $input >/dev/null 2>info.err
  "$w" format $input >format.out 2>format.err
  got=$?
  [ "$got" = 2 ] || bad "format $input: exit status $got, expected 2"
  same info.err format.err "the refusal of $input"
  [ -s format.out ] && bad "format $input wrote to standard output"
  echo "<kept/>" >out/target.xml
  "$w" format $input -o out/target.xml 2>format.err
  got=$?
  [ "$got" = 2 ] || bad "format $input -o: exit status $got, expected 2"
  same info.err format.err "the refusal of $input with -o"
  [ "$(cat out/target.xml)" = "<kept/>" ] || bad "format $input -o changed the target"
  "$w" format $input -o out/new.xml 2>/dev/null
  [ "$(ls -a out | tr '\n' ' ')" = ". .. target.xml " ] ||
    bad "format $input -o left files: $(ls -a out | tr '\n' ' ')"
done
exit $fail
