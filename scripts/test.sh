#!/usr/bin/env bash
# Sets up, builds and runs every test: a short run of each fuzz target, then the
# unit and integration tests through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

bash scripts/fuzz.sh 20

# Tests that need a display run under a virtual X server.
xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir build -j "$jobs" --output-on-failure
