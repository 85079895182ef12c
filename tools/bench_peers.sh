#!/bin/sh
# Benchmarks Wagemill's typed classes beside libxml2 (tree and SAX2), pugixml, gSOAP and
# CodeSynthesis XSD, reading and writing W2Batch and PayrollFormInfo files of three sizes.
# Installs the peers as benchmark-only packages, builds Wagemill in Release into
# build/bench-peers/ and the contenders (bench/peers/, with the peers' code generated there),
# runs bench/peers/run.py and leaves build/bench-peers/results.md and results.png.
#
#   sh tools/bench_peers.sh [--quick] [--head] [--rounds N] [--timeout SECONDS]
#
# --quick: the smallest size of each vocabulary, one round. --head: build Wagemill from the
# last commit (git archive HEAD) instead of the working tree.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build/bench-peers
head=0
quick=
rounds=5
timeout=120
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=--quick ;;
    --head) head=1 ;;
    --rounds) rounds=$2; shift ;;
    --timeout) timeout=$2; shift ;;
    *) echo "usage: $0 [--quick] [--head] [--rounds N] [--timeout SECONDS]" >&2; exit 2 ;;
  esac
  shift
done

# The peers: benchmark-only, never linked by the library.
packages="cmake g++ pkg-config python3 libxml2-dev libxslt1-dev libpugixml-dev gsoap libgsoap-dev
  xsdcxx libxerces-c-dev gnuplot-nox"
missing=
for p in $packages; do
  dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $missing
fi

src=$root
if [ "$head" -eq 1 ]; then
  src=$out/src
  rm -rf "$src"
  mkdir -p "$src"
  git archive HEAD | tar -x -C "$src"
  echo "== Wagemill at commit $(git rev-parse --short HEAD)"
fi
echo "== building Wagemill (Release) from $src"
cmake -S "$src" -B "$out/wagemill" -DCMAKE_BUILD_TYPE=Release -DWAGEMILL_BUILD_TESTS=OFF \
  -DWAGEMILL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$out/wagemill" -j "$(nproc)" >/dev/null
cmake --install "$out/wagemill" --prefix "$out/prefix" >/dev/null
echo "== building the contenders"
cmake -S bench/peers -B "$out/peers" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$out/prefix" >/dev/null
cmake --build "$out/peers" -j "$(nproc)" >/dev/null
# shellcheck disable=SC2086
python3 bench/peers/run.py --bin "$out/peers" --out "$out" --rounds "$rounds" \
  --timeout "$timeout" $quick
