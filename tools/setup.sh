#!/bin/sh
# Installs the Debian packages that building and testing Wagemill need, and generates the
# de_DE.UTF-8 locale that the locale tests use.
# Idempotent and quiet when everything is present; works as root or through sudo.
set -eu

# clang-format-14 lays out the generated code; the check that the committed code is current
# needs exactly that version, whatever version the plain clang-format package brings.
# abigail-tools compares the library's ABI with its committed baseline (tools/abi.sh).
packages="build-essential cmake git pkg-config python3 libxml2-dev libxslt1-dev \
libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils libxerces-c-dev locales clang-format-14 \
doxygen abigail-tools"
# clang brings libFuzzer for the fuzz targets and clang-format the layout checks.
if [ "${WAGEMILL_WITH_CLANG:-1}" = 1 ]; then
  packages="$packages clang clang-format libclang-rt-dev"
fi

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
# The value-type tests read and write numbers under a locale with a decimal comma.
need_locale=1
locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' && need_locale=0
[ -z "$missing" ] && [ "$need_locale" = 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  extra=""
  [ "$need_locale" = 1 ] && extra=" (and to generate de_DE.UTF-8)"
  echo "setup.sh: need root (or sudo) to install:$missing$extra" >&2
  exit 1
fi

if [ -n "$missing" ]; then
  echo "setup.sh: installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  $as_root apt-get update -qq
  case " $missing " in
    *" clang-format-14 "*)
      if ! apt-cache show clang-format-14 >/dev/null 2>&1; then
        echo "setup.sh: the package lists have no clang-format-14 (Debian 12 has it); the" \
          "generated code is laid out by that version and its check fails without it" >&2
        exit 1
      fi
      ;;
  esac
  # shellcheck disable=SC2086
  $as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

if [ "$need_locale" = 1 ]; then
  echo "setup.sh: generating the de_DE.UTF-8 locale"
  if [ -f /etc/locale.gen ]; then
    $as_root sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  fi
  if grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $as_root locale-gen >/dev/null
  else
    $as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
fi
