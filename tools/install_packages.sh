#!/bin/sh
# install_packages.sh NAME PACKAGE...: installs those of the Debian packages that are missing,
# quietly, as root or through sudo; NAME is the calling script's, for its messages. Nothing is
# done, and nothing printed, when every package is there.
set -eu
name=$1
shift
missing=""
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
as_root=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 ||
    { echo "$name: need root (or sudo) to install:$missing" >&2; exit 1; }
  as_root=sudo
fi
echo "$name: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
