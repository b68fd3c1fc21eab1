#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60) from the seed corpus in fuzz/corpus. New inputs go to a scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALBUS_FUZZ=ON -DTALBUS_BUILD_GUI=OFF -DTALBUS_BUILD_TESTS=OFF -DTALBUS_BUILD_BENCH=OFF \
    >/dev/null
cmake --build build-fuzz --target fuzz_hex fuzz_adapter fuzz_bench fuzz_session fuzz_i2cdev

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in hex adapter bench session i2cdev; do
    mkdir -p "$scratch/$target"
    echo "fuzz_$target: ${seconds}s"
    if ! build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -rss_limit_mb=4096 \
            -artifact_prefix="$scratch/" "$scratch/$target" "fuzz/corpus/$target" \
            >"$scratch/$target.log" 2>&1; then
        tail -n 60 "$scratch/$target.log"
        echo "fuzz_$target found a failure; the input is in the log above" >&2
        exit 1
    fi
    grep -E '^Done [0-9]+ runs' "$scratch/$target.log" || true
done
