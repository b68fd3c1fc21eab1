#!/usr/bin/env bash
# Builds the Debian package from build/ (after scripts/test.sh) and checks it
# with lintian: no errors allowed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --build build
(cd build && rm -f talbus_*.deb && cpack -G DEB >/dev/null)
lintian --fail-on error --allow-root build/talbus_*.deb
echo "build/$(cd build && ls talbus_*.deb): lintian found no errors"
