#!/bin/sh
# Tests the Debian packages on a fresh Debian 12: builds them (tools/package.sh), unpacks a
# minimal bookworm root made by debootstrap into build/package_test/root, and in a chroot there
# installs them with apt-get (which resolves their dependencies), builds tests/consumer against
# them with CMake and with pkg-config, runs it and `wagemill check` on samples, then purges them
# and checks that nothing of theirs, nor anything they brought in, is left.
# Needs root (or sudo) and Debian's mirror; tools/debian_root.sh says how the root is made and
# kept.
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "package_test.sh: needs root (or sudo)" >&2; exit 1; }
  exec sudo sh "$0" "$@"
fi
sh tools/package.sh
. tools/debian_root.sh
debian_root root

mkdir -p "$root/test/debs" "$root/test/samples"
cp build/deb/*.deb "$root/test/debs/"
cp -r tests/consumer "$root/test/consumer"
cp tests/testdata/check/w2_good.xml tests/testdata/check/payroll_good.xml \
  tests/testdata/check/w2_number.xml tests/testdata/check/expected/CheckBroken_w2_number.txt \
  "$root/test/samples/"

cat >"$root/test/run.sh" <<'EOF'
set -eu
export DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes LC_ALL=C.UTF-8
fail() { echo "package_test.sh: $*" >&2; exit 1; }
apt-get update -qq
apt-get install -y -qq --no-install-recommends cmake g++ make pkg-config >/dev/null
# What the system holds before the packages, to compare with what it holds after their purge.
snapshot() {
  find / -xdev \( -path /proc -o -path /dev -o -path /test -o -path /tmp -o -path /var/cache \
    -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log -o -path /root \) -prune \
    -o -print | sort
}
snapshot >/test/before

apt-get install -y -qq --no-install-recommends /test/debs/*.deb >/dev/null
packages="libwagemill1 libwagemill-dev wagemill-tools"
for p in $packages; do
  [ "$(dpkg-query -W -f='${Version}' "$p")" = "$VERSION" ] || fail "$p is not at $VERSION"
done
# shellcheck disable=SC2086
dpkg -L $packages | grep -vx "/\." | sort -u >/test/owned
# The dependency a dependant gets from the shared library's shlibs file.
[ "$(cat /var/lib/dpkg/info/libwagemill1:amd64.shlibs 2>/dev/null || \
  cat /var/lib/dpkg/info/libwagemill1.shlibs)" = "libwagemill 1 libwagemill1 (>= $VERSION)" ] ||
  fail "libwagemill1's shlibs file is not libwagemill 1 libwagemill1 (>= $VERSION)"
# The package holds the library under its soname, which what links to it then needs.
[ "$(dpkg -L libwagemill1 | grep -c '/libwagemill\.so\.1$')" = 1 ] ||
  fail "libwagemill1 does not hold libwagemill.so.1"

cd /tmp
cmake -S /test/consumer -B cmake-build >/dev/null
cmake --build cmake-build >/dev/null
./cmake-build/consumer cmake.xml | grep -q '<v>2</v>' || fail "the CMake-built consumer failed"
readelf -d cmake-build/consumer | grep -q 'NEEDED.*\[libwagemill\.so\.1\]' ||
  fail "the CMake-built consumer does not need libwagemill.so.1"
# shellcheck disable=SC2046
g++ -std=c++17 /test/consumer/main.cpp -o pc-consumer $(pkg-config --cflags --libs wagemill)
./pc-consumer pc.xml | grep -q '<v>2</v>' || fail "the pkg-config-built consumer failed"
# No installed header includes libxml2's or libxslt's, so nothing of theirs for building is
# installed; only a static link is told of them.
for p in libxml2-dev libxslt1-dev; do
  case $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) in
    *" installed") fail "installing the packages brings $p" ;;
  esac
done
cflags=$(PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 pkg-config --cflags wagemill)
[ "$cflags" = "-I/usr/include " ] || [ "$cflags" = -I/usr/include ] ||
  fail "pkg-config --cflags wagemill gives $cflags"
multiarch=$(gcc -print-multiarch)
for v in prefix=/usr libdir=/usr/lib/$multiarch includedir=/usr/include; do
  [ "$(pkg-config --variable="${v%%=*}" wagemill)" = "${v#*=}" ] ||
    fail "wagemill.pc's ${v%%=*} is $(pkg-config --variable="${v%%=*}" wagemill), not ${v#*=}"
done
static=" $(pkg-config --libs --static wagemill) "
case $static in *" -lxml2 "*) ;; *) fail "pkg-config --libs --static wagemill gives$static" ;; esac
case $static in *" -lxslt "*) ;; *) fail "pkg-config --libs --static wagemill gives$static" ;; esac
schemadir=$(pkg-config --variable=schemadir wagemill)
[ "$(readlink -f "$schemadir")" = /usr/share/wagemill/schemas ] ||
  fail "wagemill.pc names $schemadir for the schemas"
[ -f /usr/share/wagemill/schemas/W2Batch.xsd ] || fail "the schemas are not installed"

[ "$(wagemill --version)" = "wagemill $VERSION" ] ||
  fail "wagemill --version says $(wagemill --version)"
cd /test/samples
wagemill check w2_good.xml payroll_good.xml || fail "wagemill check refuses the good samples"
status=0
wagemill check w2_number.xml >check.out || status=$?
[ "$status" = 1 ] || fail "wagemill check w2_number.xml: exit status $status, not 1"
diff CheckBroken_w2_number.txt check.out >&2 ||
  fail "wagemill check w2_number.xml reports otherwise"
cd /

# shellcheck disable=SC2086
apt-get purge -y -qq --autoremove $packages >/dev/null
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case $status in
    "" | *not-installed) ;;
    *) fail "$p is left as $status" ;;
  esac
done
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  grep -qxF "$path" /test/before || fail "$path is left after the purge"
done </test/owned
snapshot >/test/after
diff /test/before /test/after >&2 || fail "the purge leaves the system otherwise than it found it"
echo "installed, used and purged: $packages"
EOF

version=$(sed -n 's/^project(Wagemill VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root VERSION="$version" \
  sh /test/run.sh
echo "package_test.sh: on a fresh Debian 12 the packages install, build the consumer, check" \
  "samples and purge cleanly"
