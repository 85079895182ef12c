#!/bin/sh
# Benchmarks Wagemill's typed classes beside libxml2 (tree and SAX2), pugixml, gSOAP and
# CodeSynthesis XSD, reading and writing W2Batch and PayrollFormInfo files of three sizes.
# Installs the peers as benchmark-only packages, builds Wagemill in Release into
# build/bench-peers/ and the contenders (bench/peers/, with the peers' code generated there),
# runs bench/peers/run.py and leaves build/bench-peers/results.md and results.png.
#
#   sh tools/bench_peers.sh [--quick] [--head] [--rounds N] [--timeout SECONDS] [--baseline REV]
#
# --quick: the smallest size of each vocabulary, one round. --head: build Wagemill from the
# last commit (git archive HEAD) instead of the working tree. --baseline REV: also build
# Wagemill at commit REV and run it beside the others as "Wagemill before".
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build/bench-peers
head=0
quick=
rounds=5
timeout=120
baseline=
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=--quick ;;
    --head) head=1 ;;
    --rounds) rounds=$2; shift ;;
    --timeout) timeout=$2; shift ;;
    --baseline) baseline=$2; shift ;;
    *) echo "usage: $0 [--quick] [--head] [--rounds N] [--timeout SECONDS] [--baseline REV]" >&2
       exit 2 ;;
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
before=
if [ -n "$baseline" ]; then
  base=$out/baseline
  rm -rf "$base"
  mkdir -p "$base/src"
  git archive "$baseline" | tar -x -C "$base/src"
  echo "== building Wagemill at $(git rev-parse --short "$baseline") as the baseline"
  cmake -S "$base/src" -B "$base/wagemill" -DCMAKE_BUILD_TYPE=Release -DWAGEMILL_BUILD_TESTS=OFF \
    -DWAGEMILL_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$base/wagemill" -j "$(nproc)" >/dev/null
  cmake --install "$base/wagemill" --prefix "$base/prefix" >/dev/null
  # The baseline's own contender program, so that each side runs the code of its commit.
  cmake -S "$base/src/bench/peers" -B "$base/peers" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$base/prefix" >/dev/null
  cmake --build "$base/peers" -j "$(nproc)" --target peer_wagemill >/dev/null
  before="--baseline $base/peers"
fi
# shellcheck disable=SC2086
python3 bench/peers/run.py --bin "$out/peers" --out "$out" --rounds "$rounds" \
  --timeout "$timeout" $quick $before
