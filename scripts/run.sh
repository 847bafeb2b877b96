#!/usr/bin/env bash
# Sets up, builds and starts Tolvane. Arguments are passed to the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Configured once: the build runs cmake again by itself when a CMakeLists.txt changes.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$(nproc)" --target tolvane
# The desktop learns of this build: its entry, the tolvane: links, projects, the icon.
bash scripts/register-desktop.sh build/app/tolvane
exec build/app/tolvane "$@"
