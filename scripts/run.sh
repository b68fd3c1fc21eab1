#!/usr/bin/env bash
# Builds Talbus and runs it on the built-in simulated bench: a short session of
# talbus-cli that scans the bus, writes to the EEPROM and reads it back.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target talbus-cli
build/talbus-cli --sim --adapter 0 \
    scan select 0xA0 write "00 de ad be ef" write 00 read 4 history
