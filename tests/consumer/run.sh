#!/bin/sh
# Installs the build tree into two scratch prefixes, one whole and one component by component
# (runtime, development, tools: they must add up to the whole), the second then moved
# elsewhere; against each, builds the consumer with find_package(Wagemill) and with pkg-config,
# runs it, finds the schemas where the package says, and runs the installed command with no
# library path set.
set -eu
build=$1
source=$2
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH PKG_CONFIG_PATH

cmake --install "$build" --prefix "$work/one" >/dev/null
for component in runtime development tools; do
  cmake --install "$build" --prefix "$work/two" --component "$component" >/dev/null
done
(cd "$work/one" && find . | sort) >"$work/one.files"
(cd "$work/two" && find . | sort) >"$work/two.files"
diff "$work/one.files" "$work/two.files" >&2 ||
  { echo "the install components do not add up to the whole install" >&2; exit 1; }
mv "$work/two" "$work/moved"

# The installed headers hold no node storage: of a node, hosts see only the head of IXMLDOMNode
# (the count, the kind, the flags), which AddRef, Release and nodeType read inline.
moved='m_pParent|m_pNext|m_pPrev|m_pFirstChild|m_pFirstAttr|m_pPacked|m_pLookups|m_nLead|m_nAfter'
moved="$moved|m_pState|m_pAttrIndex|m_pName|m_text|m_pOwner|m_nErrorCode|m_sReason|m_nLine"
moved="$moved|m_nLinePos|m_nSmallLen|StrSlot|LookupEntry|DocState|AttrIndex|QName|Packed"
if grep -rnwE "$moved" "$work/one/include" >&2; then
  echo "the installed headers name node storage (above)" >&2
  exit 1
fi

for prefix in "$work/one" "$work/moved"; do
  name=$(basename "$prefix")
  "$prefix/bin/wagemill" --version >"$work/$name.version" ||
    { echo "$prefix/bin/wagemill --version failed" >&2; exit 1; }
  grep -q . "$work/$name.version"

  cmake -S "$source/tests/consumer" -B "$work/$name-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$work/$name-build" >/dev/null
  "$work/$name-build/consumer" "$work/$name.xml" | grep -q '<v>2</v>'

  pcdir=$(dirname "$(find "$prefix" -name wagemill.pc)")
  libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir wagemill)
  [ "$(cd "$libdir" && pwd -P)" = "$(cd "$(dirname "$(find "$prefix" -name 'libwagemill.so')")" && pwd -P)" ] ||
    { echo "wagemill.pc in $pcdir names $libdir" >&2; exit 1; }
  # shellcheck disable=SC2046
  c++ -std=c++17 $flags "$source/tests/consumer/main.cpp" -o "$work/$name-pc" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs wagemill) -Wl,-rpath,"$libdir"
  "$work/$name-pc" "$work/$name-pc.xml" | grep -q '<v>2</v>'
  # No installed header includes libxml2's or libxslt's: wagemill.pc must resolve without their
  # .pc files (which only their -dev packages hold) and tell only a static link of them.
  PKG_CONFIG_LIBDIR=$pcdir pkg-config --cflags --libs wagemill >/dev/null ||
    { echo "wagemill.pc in $pcdir needs other modules' .pc files" >&2; exit 1; }
  static=" $(PKG_CONFIG_LIBDIR=$pcdir pkg-config --libs --static wagemill) "
  case $static in
    *" -lxml2 "*) ;;
    *) echo "pkg-config --libs --static wagemill gives$static: no -lxml2" >&2; exit 1 ;;
  esac
  case $static in
    *" -lxslt "*) ;;
    *) echo "pkg-config --libs --static wagemill gives$static: no -lxslt" >&2; exit 1 ;;
  esac
  schemadir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=schemadir wagemill)
  for schema in W2Batch.xsd PayrollFormInfo.xsd; do
    [ -f "$schemadir/$schema" ] ||
      { echo "wagemill.pc names $schemadir for the schemas, which has no $schema" >&2; exit 1; }
  done
done
echo "consumer built and ran against two installed prefixes, one moved; the command ran in each"
