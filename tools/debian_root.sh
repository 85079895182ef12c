# Sourced by the scripts that test on a fresh Debian 12 (package_test.sh, example_test.sh), as
# root, from the repository's root. `debian_root NAME` unpacks a minimal bookworm root made by
# debootstrap into build/package_test/NAME (in $root), mounts proc, /dev and the package cache
# in it, and unmounts and removes it when the calling script exits. The bootstrapped root is kept
# as build/package_test/bookworm.tar and the downloaded packages in build/package_test/archives,
# shared by those scripts, so that a rerun starts from a fresh root without fetching them again;
# delete the folder to start over. WAGEMILL_DEBIAN_MIRROR chooses the mirror.

debian_root_cleanup() {
  for m in var/cache/apt/archives dev/pts dev proc; do
    if mountpoint -q "$root/$m" 2>/dev/null; then umount "$root/$m" || umount -l "$root/$m"; fi
  done
  # Never remove a root that still has something mounted in it (the host's /dev).
  if grep -qF " $root/" /proc/mounts; then
    echo "debian_root.sh: $root still has mounts; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

debian_root() {
  work=$(pwd)/build/package_test
  root=$work/$1
  mirror=${WAGEMILL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
  if ! command -v debootstrap >/dev/null 2>&1; then
    echo "debian_root.sh: installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap \
      >/dev/null
  fi
  mkdir -p "$work/archives/partial"
  trap debian_root_cleanup EXIT
  trap 'exit 1' INT TERM HUP
  debian_root_cleanup

  if [ ! -f "$work/bookworm.tar" ]; then
    echo "debian_root.sh: bootstrapping Debian 12 from $mirror (once; kept in $work)"
    rm -rf "$work/bootstrap"
    debootstrap --variant=minbase bookworm "$work/bootstrap" "$mirror" \
      >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
    rm -rf "$work/bootstrap/var/cache/apt/archives"/*.deb
    tar -C "$work/bootstrap" -cf "$work/bookworm.tar.part" .
    mv "$work/bookworm.tar.part" "$work/bookworm.tar"
    rm -rf "$work/bootstrap"
  fi
  mkdir -p "$root"
  tar -C "$root" -xf "$work/bookworm.tar"

  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount --bind "$work/archives" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}
