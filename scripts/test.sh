#!/usr/bin/env bash
# Sets up, builds and runs every test: a short run of each fuzz target, the tests
# built with sanitizers, then the unit and integration tests through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

bash scripts/fuzz.sh 20

# The same tests built with the address and undefined-behaviour sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer-suppressions.txt" \
  UBSAN_OPTIONS=print_stacktrace=1 \
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir build-asan -j "$jobs" --output-on-failure >build-asan/ctest.log 2>&1 ||
  { tail -n 200 build-asan/ctest.log; echo "sanitizer tests failed"; exit 1; }
grep -E "tests passed|tests failed" build-asan/ctest.log | sed 's/^/sanitizers: /'

# Tests that need a display run under a virtual X server.
xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir build -j "$jobs" --output-on-failure
