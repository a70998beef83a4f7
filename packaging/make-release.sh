#!/usr/bin/env bash
# Packs an application folder as an update, signs it with minisign and publishes it to a
# stand-in server's data folder.
#   make-release.sh KVOR_EXECUTABLE VERSION SECRET_KEY SERVER_DATA_DIR [--critical]
# The secret key is made once with `minisign -G -W -p kvor.pub -s kvor.key` and never
# committed; the shell is built with the Base64 of kvor.pub as its update public key
# (`base64 -w0 kvor.pub`).
set -euo pipefail
[ $# -ge 4 ] || { sed -n 2,7p "$0"; exit 2; }
exe=$1 version=$2 key=$3 data=$4
shift 4
here=$(dirname "$(realpath "$0")")
server="$(dirname "$(realpath "$exe")")/kvor-server"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/app"
install -m 755 "$exe" "$work/app/kvor"
cp "$here/kvor.desktop" "$here/kvor.svg" "$work/app/"
touch "$work/app/.kvor-app-folder"  # lets the installed copy replace itself
tar -czf "$work/kvor-$version.tar.gz" -C "$work/app" .
minisign -S -s "$key" -t "kvor $version" -m "$work/kvor-$version.tar.gz"
"$server" release add --data-dir "$data" --version "$version" --archive "$work/kvor-$version.tar.gz" \
  --signature "$work/kvor-$version.tar.gz.minisig" "$@"
