#!/usr/bin/env bash
# Fails when any line the account service logged during the test run holds a
# token, code or verifier that a test handed to it. A secret counts as a whole
# word: a short code a test types ("12") may appear inside a process id or a
# temporary folder's name in a line that logs no secret.
set -euo pipefail
dir=$1
shopt -s nullglob
lines=("$dir"/lines-*.txt)
secrets=("$dir"/secrets-*.txt)
if [ ${#lines[@]} -eq 0 ] || [ ${#secrets[@]} -eq 0 ]; then
  echo "no log lines or no secrets were recorded in $dir: the audit would prove nothing"
  exit 1
fi
all_secrets=$(mktemp)
trap 'rm -f "$all_secrets"' EXIT
cat "${secrets[@]}" | sort -u | grep -v '^$' >"$all_secrets"
echo "$(wc -l <"$all_secrets") secrets against $(cat "${lines[@]}" | wc -l) log lines"
if grep -F -w -f "$all_secrets" "${lines[@]}"; then
  echo "a log line holds a secret"
  exit 1
fi
