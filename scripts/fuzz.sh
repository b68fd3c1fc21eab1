#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60) from the seed corpus in fuzz/corpus. New inputs go to a scratch folder.
# A second argument runs that one target only: scripts/fuzz.sh 600 memfile
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets="hex adapter bench session i2cdev memfile script transfer chips"
if [ -n "${2:-}" ]; then
    case " $targets " in
        *" $2 "*) targets=$2 ;;
        *) echo "no fuzz target '$2'; there are: $targets" >&2; exit 2 ;;
    esac
fi

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALBUS_FUZZ=ON -DTALBUS_BUILD_GUI=OFF -DTALBUS_BUILD_TESTS=OFF -DTALBUS_BUILD_BENCH=OFF \
    -DTALBUS_BUILD_PYTHON=OFF \
    >/dev/null
cmake --build build-fuzz --target $(printf 'fuzz_%s ' $targets)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in $targets; do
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
