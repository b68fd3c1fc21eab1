#!/usr/bin/env bash
# Builds Talbus and opens its window on the built-in simulated bench. Where
# there is no display it says so and runs a short talbus-cli session instead:
# scan the bus, write to the EEPROM, read it back.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target talbus talbus-cli

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/talbus --sim
fi
echo "No display: showing a talbus-cli session instead." >&2
echo "For the window, run build/talbus --sim on a desktop, or: xvfb-run -a build/talbus --sim" >&2
exec build/talbus-cli --sim --adapter 0 \
    scan select 0xA0 write "00 de ad be ef" write 00 read 4 history
