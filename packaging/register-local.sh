#!/usr/bin/env bash
# Registers the desktop entry for the current user, pointing at a given kvor executable,
# and makes it the handler of kvor:// links. Usage: register-local.sh /path/to/kvor
set -euo pipefail
exe=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
data="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
# The entry's Exec names the executable; the path is quoted for the desktop entry format.
sed "s|^Exec=kvor %u$|Exec=\"${exe//|/\\|}\" %u|" "$here/kvor.desktop" > "$data/applications/kvor.desktop"
cp "$here/kvor.svg" "$data/icons/hicolor/scalable/apps/kvor.svg"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
command -v xdg-mime >/dev/null && xdg-mime default kvor.desktop x-scheme-handler/kvor || true
