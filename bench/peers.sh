#!/usr/bin/env bash
# talbus-cli beside i2c-tools, whole programs on one stand-in kernel bus (the
# test suite's LD_PRELOAD library, each bus transfer taking I2C_STANDIN_IOCTL_US
# microseconds as a real bus's clock would): the mean wall time of RUNS runs
# of each. Usage: bench/peers.sh [BUILD-DIR] [RUNS]   (after building the tests)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-200}
standin=$build/tests/libi2c_standin.so
cli=$build/talbus-cli
for needed in "$standin" "$cli"; do
    [ -e "$needed" ] || { echo "build the tests first: $needed is missing" >&2; exit 2; }
done
command -v i2ctransfer >/dev/null || { echo "i2c-tools is not installed" >&2; exit 2; }

# Mean wall time of a command line, in microseconds.
mean_us() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do
        env "$@" >/dev/null 2>&1
    done
    end=$(date +%s%N)
    echo $(((end - start) / runs / 1000))
}

row() {  # what, then the two command lines separated by --
    local what=$1
    shift
    local ours=() theirs=()
    while [ "$1" != "--" ]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    local a b
    a=$(mean_us "${ours[@]}")
    b=$(mean_us "${theirs[@]}")
    printf '| %s | %d µs | %d µs | %s× |\n' "$what" "$a" "$b" \
        "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
}

bus=(LD_PRELOAD="$standin" TALBUS_I2C_BUSES=/dev/i2c-121 I2C_STANDIN_IOCTL_US=100)
echo "| What ($runs runs each) | talbus-cli | i2c-tools | ratio |"
echo "|---|---|---|---|"
row "start-up: --version / -V" "$cli" --version -- i2cget -V
row "transfer of 4 messages, one I2C_RDWR" "${bus[@]}" "$cli" --i2c-dev --adapter 121 --no-scan -q \
    transfer "w1@0x48 0x10 r2 w1@0x50 0x00 r4" -- \
    "${bus[@]}" i2ctransfer -y 121 w1@0x48 0x10 r2 w1@0x50 0x00 r4
row "get of one register" "${bus[@]}" "$cli" --i2c-dev --adapter 121 --7bit --no-scan -q \
    select 0x48 get 0x10 -- "${bus[@]}" i2cget -y 121 0x48 0x10
