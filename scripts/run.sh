#!/usr/bin/env bash
# Builds Talbus and opens its window on the built-in simulated bench. Where
# there is no display it says so and runs a short talbus-cli session instead:
# scan the bus, write to the EEPROM, read it back.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
# A folder of its own: the test build's options stay as they are.
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALBUS_BUILD_TESTS=OFF -DTALBUS_BUILD_BENCH=OFF -DTALBUS_BUILD_PYTHON=OFF >/dev/null
cmake --build build-run --target talbus talbus-cli

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build-run/talbus --sim
fi
echo "No display: showing a talbus-cli session instead." >&2
echo "For the window, run build-run/talbus --sim on a desktop, or: xvfb-run -a build-run/talbus --sim" >&2
exec build-run/talbus-cli --sim --adapter 0 \
    scan select 0xA0 write "00 de ad be ef" write 00 read 4 history
