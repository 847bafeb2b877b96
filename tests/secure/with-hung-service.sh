#!/usr/bin/env bash
# Runs the hung-service test of a binary inside its own session bus, where a
# process owns the Secret Service's name but never answers. Exits 77 (skipped)
# with the reason when that cannot be set up here.
set -u
binary=$1
here=$(dirname "$0")
if ! command -v dbus-run-session >/dev/null 2>&1 || ! /usr/bin/python3 -c "import dbus" 2>/dev/null; then
  echo "skipped: dbus-run-session or python3-dbus is missing"
  exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/runtime" && chmod 700 "$root/runtime"
export HOME="$root" XDG_RUNTIME_DIR="$root/runtime"
unset DISPLAY
dbus-run-session -- bash -c '
  /usr/bin/python3 "$1" 60 >"$3/owner.out" 2>&1 &
  owner=$!
  for _ in $(seq 100); do grep -q owned "$3/owner.out" 2>/dev/null && break; sleep 0.05; done
  if ! grep -q owned "$3/owner.out"; then echo "skipped: the fake service did not start"; kill $owner; exit 77; fi
  TOLVANE_HUNG_SECRET_SERVICE=1 "$2" --gtest_filter="*HungService*"
  status=$?
  kill $owner
  exit $status
' _ "$here/hung-secret-service.py" "$binary" "$root"
