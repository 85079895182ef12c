#!/bin/sh
# Installs what is missing, then builds with warnings as errors and runs the whole test suite
# plainly with GCC; compares the shared library's ABI with the committed baseline (tools/abi.sh
# check); runs the threads tests under Clang's ThreadSanitizer; runs every fuzz target for a
# bounded time (WAGEMILL_FUZZ_SECONDS each, default 20; tools/fuzz.sh runs them longer on
# demand); and last runs the whole suite again with Clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, so that both compilers keep the build warning-free; generates the
# API reference (tools/docs.sh: a Doxygen warning fails it, and so does a broken link); and then
# builds the Debian packages and tests them on a fresh Debian 12 (tools/package_test.sh), and
# runs tools/run_example.sh there as a new user would (tools/example_test.sh), unless
# WAGEMILL_PACKAGE_TEST=0.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
jobs=$(nproc)

run() {
  dir=$1
  shift
  cmake -S . -B "$dir" -DWAGEMILL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

sh tools/abi.sh check

CC=clang CXX=clang++ cmake -S . -B build/tsan -DWAGEMILL_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAGEMILL_SANITIZE=thread -DWAGEMILL_BUILD_EXAMPLES=OFF \
  >/dev/null
cmake --build build/tsan -j "$jobs" --target cross_tests
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/cross_tests --gtest_filter='Threads.*'

sh tools/fuzz.sh "${WAGEMILL_FUZZ_SECONDS:-20}"

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  CC=clang CXX=clang++ run build/sanitize -DCMAKE_BUILD_TYPE=Debug \
  -DWAGEMILL_SANITIZE=address,undefined

sh tools/docs.sh

if [ "${WAGEMILL_PACKAGE_TEST:-1}" != 0 ]; then
  sh tools/package_test.sh
  sh tools/example_test.sh
fi
