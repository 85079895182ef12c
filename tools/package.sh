#!/bin/sh
# Builds the Debian packages libwagemill0, libwagemill-dev and wagemill-tools into build/deb/
# with dpkg-buildpackage from a copy of the source tree (it writes beside and inside the tree
# it builds), then runs lintian over them and fails on any error it reports.
# Installs what building the packages needs first; works as root or through sudo.
set -eu
cd "$(dirname "$0")/.."

packages="build-essential debhelper dpkg-dev lintian cmake pkg-config libxml2-dev libxslt1-dev"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  as_root=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 ||
      { echo "package.sh: need root (or sudo) to install:$missing" >&2; exit 1; }
    as_root=sudo
  fi
  echo "package.sh: installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  $as_root apt-get update -qq
  # shellcheck disable=SC2086
  $as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# The packages' version is the project's: the changelog's newest entry must name it.
version=$(sed -n 's/^project(Wagemill VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog_version=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$changelog_version" ]; then
  echo "package.sh: CMakeLists.txt says version $version, debian/changelog $changelog_version;" \
    "add an entry for $version (dch -v $version)" >&2
  exit 1
fi

out=build/deb
src=$out/wagemill-$version
rm -rf "$out"
mkdir -p "$src"
# The tree as it stands, uncommitted edits included, without build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # shellcheck disable=SC2016
  git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do if [ -e "$f" ]; then printf "%s\0" "$f"; fi; done' sh |
    xargs -0 cp -a --parents -t "$src"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -C "$src" -xf -
fi

(cd "$src" && dpkg-buildpackage -b -us -uc -j"$(nproc)" >../build.log 2>&1) ||
  { tail -n 40 "$out/build.log" >&2; echo "package.sh: the build failed; see $out/build.log" >&2;
    exit 1; }
rm -rf "$src"

debs=$(ls "$out"/*.deb)
# shellcheck disable=SC2086
lintian --fail-on error --info $debs || { echo "package.sh: lintian reports errors" >&2; exit 1; }
echo "package.sh: built into $out:"
for deb in $debs; do
  echo "  $(basename "$deb")"
done
