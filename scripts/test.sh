#!/usr/bin/env bash
# Sets up, builds and runs every test: a short run of each fuzz target, the tests
# built with the address and undefined-behaviour sanitizers, the tests that need
# no display built with the thread sanitizer, then the unit and integration tests
# through CTest.
#
# TOLVANE_JOBS          build and test jobs (default: the number of cores)
# TOLVANE_FUZZ_SECONDS  seconds each fuzz target runs (default 20)
#
# The builds treat compiler warnings as errors (TOLVANE_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=${TOLVANE_JOBS:-$(nproc)}
fuzz_seconds=${TOLVANE_FUZZ_SECONDS:-20}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

TOLVANE_JOBS=$jobs bash scripts/fuzz.sh "$fuzz_seconds"

# The same tests built with the address and undefined-behaviour sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_BUILD_BENCH=OFF -DTOLVANE_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"
asan_ctest() {
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer-suppressions.txt" \
    UBSAN_OPTIONS=print_stacktrace=1 \
    xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir build-asan --output-on-failure "$@"
}
rm -f build-asan/rerun.log
if ! asan_ctest -j "$jobs" >build-asan/ctest.log 2>&1; then
  # The leak checker's own tracer now and then crashes while a process with GL
  # threads exits ("LeakSanitizer has encountered a fatal error") after its
  # tests passed. Only when every failure is such a crash are those tests run
  # once more; any other failure fails at once.
  failed=$(sed -n '/The following tests FAILED:/,$p' build-asan/ctest.log | grep -cE '^\s+[0-9]+ - ' || true)
  crashed=$(grep -c "LeakSanitizer has encountered a fatal error" build-asan/ctest.log || true)
  if [ "$failed" -gt 0 ] && [ "$failed" -eq "$crashed" ] && asan_ctest --rerun-failed >build-asan/rerun.log 2>&1; then
    echo "sanitizers: the leak checker crashed in $failed test(s) after they passed; they passed again"
  else
    tail -n 200 build-asan/ctest.log
    [ -f build-asan/rerun.log ] && tail -n 100 build-asan/rerun.log
    echo "sanitizer tests failed"
    exit 1
  fi
fi
grep -E "tests passed|tests failed" build-asan/ctest.log | sed 's/^/sanitizers: /'

# The tests that need no display (the Qt layers are left out), built with the
# thread sanitizer: any data race fails its test.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_BUILD_BENCH=OFF -DTOLVANE_BUILD_APP=OFF -DTOLVANE_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan-suppressions.txt" \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure >build-tsan/ctest.log 2>&1 ||
  { tail -n 200 build-tsan/ctest.log; echo "thread-sanitizer tests failed"; exit 1; }
grep -E "tests passed|tests failed" build-tsan/ctest.log | sed 's/^/thread sanitizer: /'

# Tests that need a display run under a virtual X server.
xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir build -j "$jobs" --output-on-failure
