#!/usr/bin/env bash
# Makes the desktop know the built Tolvane, for this user only: its menu entry,
# the "tolvane:" URL scheme (so a browser's tolvane: link reaches it), the
# project type (the ProjectInfo.plist inside a NAME.tolvane folder, which opens
# its project) and the icon, in the XDG data folder.
# Usage: register-desktop.sh PATH-TO-BINARY
set -euo pipefail
cd "$(dirname "$0")/.."
binary="$(realpath "$1")"
data="${XDG_DATA_HOME:-$HOME/.local/share}"

mkdir -p "$data/applications" "$data/mime/packages" "$data/icons/hicolor/scalable/apps"
# The entry starts this build; %U passes documents and tolvane: URLs.
escaped="$(printf '%s' "$binary" | sed 's/[&|\\]/\\&/g')"
sed -e "s|^Exec=tolvane |Exec=\"$escaped\" |" -e "/^Exec=/a TryExec=$escaped" \
  resources/tolvane.desktop >"$data/applications/tolvane.desktop"
cp resources/tolvane-mime.xml "$data/mime/packages/tolvane.xml"
cp resources/icons/tolvane.svg "$data/icons/hicolor/scalable/apps/tolvane.svg"

# The desktop's caches, with whatever tools this system has.
if command -v update-mime-database >/dev/null; then update-mime-database "$data/mime" >/dev/null 2>&1 || true; fi
if command -v update-desktop-database >/dev/null; then update-desktop-database "$data/applications" >/dev/null 2>&1 || true; fi
if command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -q -t -f "$data/icons/hicolor" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default tolvane.desktop x-scheme-handler/tolvane application/x-tolvane-project >/dev/null 2>&1 || true
fi
