#!/bin/sh
# Runs every test program of a build under valgrind's memcheck and fails on any memory error or
# definite or indirect leak. Usage: tools/memcheck.sh [build folder]   (default build/release,
# as tools/test.sh leaves it). Slow: run on demand, not in the test command.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/release}
command -v valgrind >/dev/null || { echo "memcheck.sh: valgrind is not installed" >&2; exit 2; }
status=0
for program in "$build"/tests/*_tests; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  log="$build/memcheck-$name.log"
  # The out-of-memory transform test limits its child's address space, which valgrind itself
  # cannot live in; the plain build runs it. The allocation counts replace operator new in the
  # test program, so valgrind is told to leave the program's own allocator functions alone.
  if valgrind --quiet --soname-synonyms=somalloc=nouserintercepts --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      --error-exitcode=99 --trace-children=no \
      "$program" --gtest_brief=1 --gtest_filter=-DomLimits.TransformsThatRunOutOfMemoryRaise \
      >"$log" 2>&1; then
    echo "memcheck.sh: $name clean"
  else
    echo "memcheck.sh: $name FAILED, see $log" >&2
    status=1
  fi
done
exit $status
