#!/bin/sh
# Compares the ABI of the shared library with the committed baseline, cmake/libwagemill.abi.
#   tools/abi.sh check    fails on any difference, added symbols included, and prints it
#   tools/abi.sh update   writes the library's ABI as the new baseline, to be committed
# Builds only the library, with GCC as RelWithDebInfo (optimised as released, with the debug
# information abidw reads) in build/abi, installs its headers there and describes the library
# with abidw, counting as public only the types of the installed headers. Type ids are hashes
# and source locations are left out, so that the baseline changes only where the ABI does.
# Installs abigail-tools when it is missing (as root or through sudo).
set -eu
cd "$(dirname "$0")/.."
case "${1:-}" in
  check | update) mode=$1 ;;
  *)
    echo "usage: tools/abi.sh check|update" >&2
    exit 2
    ;;
esac
sh tools/install_packages.sh abi.sh abigail-tools

dir=build/abi
baseline=cmake/libwagemill.abi
CC=gcc CXX=g++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAGEMILL_WERROR=ON \
  -DWAGEMILL_BUILD_TESTS=OFF -DWAGEMILL_BUILD_EXAMPLES=OFF -DWAGEMILL_SANITIZE= >/dev/null
cmake --build "$dir" -j "$(nproc)" --target wagemill
rm -rf "$dir/install"
cmake --install "$dir" --prefix "$dir/install" --component development >/dev/null

library=$(find "$dir/src" -maxdepth 1 -name 'libwagemill.so.*.*.*' -type f)
[ "$(echo "$library" | wc -l)" = 1 ] && [ -n "$library" ] ||
  { echo "abi.sh: expected one libwagemill.so.X.Y.Z in $dir/src, found: $library" >&2; exit 1; }
abidw --headers-dir "$dir/install/include" --drop-private-types --type-id-style hash \
  --no-show-locs --no-comp-dir-path --no-corpus-path --out-file "$dir/libwagemill.abi" "$library"

if [ "$mode" = update ]; then
  cp "$dir/libwagemill.abi" "$baseline"
  echo "abi.sh: wrote $baseline from $(basename "$library"); commit it with the change"
  exit 0
fi

status=0
abidiff --no-show-locs "$baseline" "$dir/libwagemill.abi" >"$dir/abidiff.txt" || status=$?
if [ "$status" != 0 ]; then
  cat "$dir/abidiff.txt" >&2
  echo "abi.sh: the ABI of $(basename "$library") differs from $baseline (abidiff status" \
    "$status). For an intended change: a change that breaks existing programs (a removed or" \
    "changed symbol, a type's layout) moves the soname (the project's major version) first;" \
    "then run sh tools/abi.sh update and commit $baseline (CONTRIBUTING.md, Exports and ABI)." >&2
  exit 1
fi
echo "abi.sh: the ABI of $(basename "$library") is the baseline's"
