#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the tests that cross threads: the
# toolkit-free core (the command runner's hand-off, talbus-cli's sessions and
# signals) and the widget tests. Debian's Qt is not built with TSan; the few
# reports inside Qt's own uninstrumented code are suppressed in
# tests/tsan.supp, each with its reason. No frame of ours is suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALBUS_TSAN=ON \
    -DTALBUS_BUILD_BENCH=OFF -DTALBUS_BUILD_PYTHON=OFF >/dev/null
cmake --build build-tsan
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-tsan --output-on-failure -j2
