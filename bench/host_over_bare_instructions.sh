#!/usr/bin/env bash
# Instructions per period of the host's graph and of the bare FluidSynth +
# lilv loop on the same chain and pattern, counted by callgrind in one run,
# and their ratio. Usage: bench/host_over_bare_instructions.sh [build dir]
set -euo pipefail
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" \
  "$build/bench/host_over_bare_bench" --benchmark_filter=CallgrindSections >"$out/log" 2>&1 ||
  { cat "$out/log" >&2; exit 1; }
periods=960
total() { # the summed events of the dump described as $1
  for f in "$out"/cg.*; do
    if grep -q "^desc: Trigger: Client Request: $1\$" "$f"; then awk '/^totals:/ {print $2}' "$f"; fi
  done
}
bare=$(total bare)
host=$(total host)
awk -v b="$bare" -v h="$host" -v n="$periods" 'BEGIN {
  printf "bare loop: %.0f instructions a period\nhost graph: %.0f instructions a period\nhost/bare: %.3f\n", b / n, h / n, h / b }'
