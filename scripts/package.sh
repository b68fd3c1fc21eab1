#!/usr/bin/env bash
# Builds the Debian package from build/ (after scripts/test.sh) and checks it
# with lintian: no errors or warnings allowed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --build build
(cd build && rm -f talbus_*.deb && cpack -G DEB >/dev/null)
lintian --fail-on error,warning --allow-root build/talbus_*.deb
# The SVG plugin (without it the toolbar is blank squares) and libusb (opened
# at run time) are named by hand.
for needed in libqt6svg6 libusb-1.0-0; do
    if ! dpkg-deb -f build/talbus_*.deb Depends | grep -q "$needed"; then
        echo "the package does not depend on $needed" >&2
        exit 1
    fi
done
echo "build/$(cd build && ls talbus_*.deb): lintian found nothing"
