#!/usr/bin/env bash
# Installs the Debian packages that building and testing Talbus need; with
# "run", only what building and running the programs need.
# Idempotent: quiet and quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config libx11-dev fonts-dejavu-core
    nlohmann-json3-dev qt6-base-dev qt6-svg-dev libgl-dev libusb-1.0-0-dev
)
# The Python module is part of the full build (scripts/run.sh leaves it out).
python=(pybind11-dev python3-dev)
if [ "${1:-}" != run ]; then
    packages+=(
        clang libclang-rt-14-dev
        libgtest-dev libgmock-dev libbenchmark-dev
        xvfb xauth
        desktop-file-utils appstream mandoc lintian
        tshark i2c-tools
        "${python[@]}" python3-pytest python3-smbus2
    )
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
