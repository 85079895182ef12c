#!/bin/sh
# Installs what is missing, builds the library and the example, and runs it: a W2Batch of
# members (default 1000) written, saved, loaded and summarised.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
cmake -S . -B build/example -DCMAKE_BUILD_TYPE=Release -DWAGEMILL_BUILD_TESTS=OFF >/dev/null
cmake --build build/example -j "$(nproc)" --target w2_batch_example >/dev/null
build/example/examples/w2_batch/w2_batch_example "${1:-1000}" "${2:-build/example/w2batch.xml}"
