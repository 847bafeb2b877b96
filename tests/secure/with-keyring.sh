#!/usr/bin/env bash
# Runs a test binary inside its own session bus with an unlocked GNOME keyring.
# Exits 77 (skipped) with the reason when the keyring cannot be started here.
set -u
binary=$1
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/runtime" && chmod 700 "$root/runtime"
export HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" XDG_DATA_HOME="$root/home/.local/share"
unset DISPLAY
dbus-run-session -- bash -c '
  out=$(printf pw | gnome-keyring-daemon --unlock --components=secrets 2>&1) || { echo "skipped: keyring did not start: $out"; exit 77; }
  eval "$out"
  TOLVANE_EXPECT_SECRET_SERVICE=1 "$0"
' "$binary"
