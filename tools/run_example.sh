#!/bin/sh
# Installs what is missing, builds the library and the examples, and runs them: a W2Batch of N
# members and a PayrollFormInfo form of N employees (default 10000), each written, saved, loaded
# and summarised. The files land in build/example/.
set -eu
cd "$(dirname "$0")/.."
# Only what building the library and the examples needs: the test suite's tools (clang,
# GoogleTest, Xerces-C, the generator's Python and clang-format, ...) are tools/setup.sh's.
sh tools/install_packages.sh run_example.sh g++ make cmake pkg-config libxml2-dev libxslt1-dev
n=${1:-10000}
cmake -S . -B build/example -DCMAKE_BUILD_TYPE=Release -DWAGEMILL_BUILD_TESTS=OFF >/dev/null
cmake --build build/example -j "$(nproc)" --target w2_batch_example payroll_form_info_example \
  >/dev/null
echo "== W2Batch"
build/example/examples/w2_batch/w2_batch_example "$n" build/example/w2batch.xml
echo
echo "== PayrollFormInfo"
build/example/examples/payroll_form_info/payroll_form_info_example "$n" build/example/payroll.xml
