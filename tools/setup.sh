#!/bin/sh
# Installs the Debian packages that building and testing Wagemill need.
# Idempotent and quiet when everything is present; works as root or through sudo.
set -eu

packages="build-essential cmake git pkg-config python3 libxml2-dev libxslt1-dev \
libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils locales"
# clang brings libFuzzer for the fuzz targets; optional elsewhere.
if [ "${WAGEMILL_WITH_CLANG:-1}" = 1 ]; then
  packages="$packages clang libclang-rt-dev"
fi

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "setup.sh: need root (or sudo) to install:$missing" >&2
  exit 1
fi

echo "setup.sh: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
