#!/bin/sh
# Generates the API reference from the installed headers with Doxygen into build/docs/api/html
# (open build/docs/api/html/index.html), failing on any warning, so that a public class or member
# without documentation stops CI; then checks that every link of the generated pages, and every
# link of the user guide into them, resolves (tools/check_links.py).
# Installs Doxygen first when it is missing (Debian's doxygen); works as root or through sudo.
set -eu
cd "$(dirname "$0")/.."

sh tools/install_packages.sh docs.sh doxygen cmake python3

# Configuring writes build/docs/Doxyfile with the version and the list of installed headers.
cmake -S . -B build/docs -DWAGEMILL_BUILD_TESTS=OFF -DWAGEMILL_BUILD_EXAMPLES=OFF >/dev/null
rm -rf build/docs/api
mkdir -p build/docs/api
if ! doxygen build/docs/Doxyfile; then
  cat build/docs/api/warnings.log >&2
  echo "docs.sh: Doxygen reported the warnings above" >&2
  exit 1
fi
python3 tools/check_links.py build/docs/api/html docs/guide.md
echo "docs.sh: the reference is build/docs/api/html/index.html"
