#!/bin/sh
# Installs the build tree into a scratch prefix, then builds the consumer against it twice:
# with find_package(Wagemill) and with pkg-config.
set -eu
build=$1
source=$2
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/tests/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/build" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/build/consumer" "$work/out.xml" | grep -q '<v>2</v>'

libdir=$(find "$work/prefix" -name wagemill.pc -exec dirname {} \;)
PKG_CONFIG_PATH=$libdir c++ -std=c++17 $flags "$source/tests/consumer/main.cpp" -o "$work/pc" \
  $(PKG_CONFIG_PATH=$libdir pkg-config --define-prefix --cflags --libs wagemill)
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc" "$work/out2.xml" | grep -q '<v>2</v>'
echo "consumer built and ran against the installed package"
