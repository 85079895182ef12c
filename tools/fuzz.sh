#!/bin/sh
# Builds the libFuzzer targets with clang (library instrumented, AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given number of seconds, default 60,
# starting from its seed folder. New inputs go to build/fuzz/corpus/<family>, findings to
# build/fuzz/findings/<family>. Usage: tools/fuzz.sh [seconds] [family...]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
families=${*:-"integers decimal date_time gregorian binary dom dom_edit reader_diff libxml_tree_diff check_readers check_diff"}
dir=build/fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWAGEMILL_BUILD_FUZZERS=ON -DWAGEMILL_BUILD_TESTS=OFF -DWAGEMILL_BUILD_EXAMPLES=OFF \
  -DWAGEMILL_WERROR=ON >/dev/null
targets=""
for f in $families; do targets="$targets ${f}_fuzzer"; done
# shellcheck disable=SC2086
cmake --build "$dir" -j "$(nproc)" --target $targets

# The DOM fuzzer's dictionary: XML syntax and every element name and namespace of both
# vocabularies, as the generator reads them from the schemas.
dict="$dir/dom.dict"
cp fuzz/xml.dict "$dict"
for schema in schemas/*.xsd; do
  python3 tools/wagemill_gen.py --table "$schema" | awk -F'\t' '!/^#/ { print "\"<" $2 ">\"" }'
  sed -n 's/.*targetNamespace="\([^"]*\)".*/"xmlns=\\"\1\\""/p' "$schema"
done | sort -u >>"$dict"

status=0
for f in $families; do
  extra=""
  case $f in dom | reader_diff | libxml_tree_diff | check_readers) extra="-dict=$dict" ;; esac
  mkdir -p "$dir/corpus/$f" "$dir/findings/$f"
  echo "fuzz.sh: $f for ${seconds}s"
  # shellcheck disable=SC2086
  if ! "$dir/fuzz/${f}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 $extra \
      -artifact_prefix="$dir/findings/$f/" "$dir/corpus/$f" "fuzz/corpus/$f" \
      >"$dir/findings/$f.log" 2>&1; then
    echo "fuzz.sh: $f found a problem; see $dir/findings/$f.log and $dir/findings/$f/" >&2
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^Done" "$dir/findings/$f.log" || true
done
exit $status
