#!/bin/sh
# Runs tools/run_example.sh as a new user would on a fresh minimal Debian 12 (made as
# tools/debian_root.sh says): as root, from a copy of the source tree, nothing installed
# beforehand. Checks the examples' summaries and that none of the test suite's own tools came
# with it, and prints the root's size and package count before and after.
# Needs root (or sudo) and Debian's mirror.
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "example_test.sh: needs root (or sudo)" >&2; exit 1; }
  exec sudo sh "$0" "$@"
fi
. tools/debian_root.sh
debian_root example-root

# The tree as it stands, uncommitted edits included, without build folders.
mkdir -p "$root/src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # shellcheck disable=SC2016
  git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do if [ -e "$f" ]; then printf "%s\0" "$f"; fi; done' sh |
    xargs -0 cp -a --parents -t "$root/src"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -C "$root/src" -xf -
fi

cat >"$root/run.sh" <<'EOF2'
set -eu
fail() { echo "example_test.sh: $*" >&2; exit 1; }
# The system itself, without the source tree (and its build), the package cache or the kernel's.
size() {
  du -sxm --exclude=/src --exclude=/var/cache/apt/archives --exclude=/proc --exclude=/dev / |
    cut -f1
}
count() { dpkg-query -W -f='${db:Status-Status}\n' | grep -cx installed; }
before="$(size) MB, $(count) packages"
cd /src
sh tools/run_example.sh 200 >/example.out
cat /example.out
grep -qx 'members          200' /example.out || fail "the W2Batch example did not count 200 members"
grep -qx "employees' totals match the company's" /example.out ||
  fail "the PayrollFormInfo example's totals do not match"
# What tools/setup.sh installs for the tests only.
for p in clang clang-format-14 doxygen libgtest-dev libbenchmark-dev libxerces-c-dev \
  abigail-tools locales; do
  case $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) in
    *" installed") fail "run_example.sh installs $p, which only the tests need" ;;
  esac
done
echo "example_test.sh: the root before: $before; after run_example.sh: $(size) MB, $(count) packages"
EOF2

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive OMP_NUM_THREADS="${OMP_NUM_THREADS:-}" sh /run.sh
echo "example_test.sh: on a fresh Debian 12, tools/run_example.sh installs what it needs, builds" \
  "and runs the examples"
