#!/usr/bin/env bash
# Installs what is needed, builds every deliverable, the tests, the benchmark and
# the tools, then runs the tests: the threading test under ThreadSanitizer first,
# then the whole suite (under a virtual X display when none is set). Every test has a
# time-out, so a hung one fails by name within minutes instead of holding the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-dependencies.sh

jobs=$(nproc)
test_timeout=300  # seconds per test; the same as the TIMEOUT the tests carry
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEBELGRUND_TSAN=ON
cmake --build build-tsan -j "$jobs" --target test_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    timeout --kill-after=30 900 ctest --test-dir build-tsan -R '^Threads\.' --output-on-failure --timeout "$test_timeout"

if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
        ctest --test-dir build -j "$jobs" --output-on-failure --timeout "$test_timeout"
else
    ctest --test-dir build -j "$jobs" --output-on-failure --timeout "$test_timeout"
fi
