#!/bin/sh
# Builds the Debian packages libwagemill1, libwagemill-dev and wagemill-tools into build/deb/
# with dpkg-buildpackage from a copy of the source tree (it writes beside and inside the tree
# it builds), then runs lintian over them and fails on any error it reports.
# Installs what building the packages needs first; works as root or through sudo.
set -eu
cd "$(dirname "$0")/.."

sh tools/install_packages.sh package.sh build-essential debhelper dpkg-dev lintian cmake \
  pkg-config libxml2-dev libxslt1-dev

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
