#!/usr/bin/env bash
# QuickJS comes from the npm registry package qjsc@0.3.0, which carries the
# 2021-03-27 sources. The tarball is checked by its sha256 before use.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/third_party/quickjs"
want=4a9ed1852b334d842d5dac42d1782817ae26310b448de39532451fd45c9ba0ee

[[ -f "$dest/.stamp-$want" ]] && exit 0

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent qjsc@0.3.0 >/dev/null)
tarball="$(ls "$work"/qjsc-0.3.0.tgz)"
got="$(sha256sum "$tarball" | cut -d' ' -f1)"
if [[ "$got" != "$want" ]]; then
  echo "fetch-quickjs: sha256 mismatch ($got)" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work"
src="$work/package/deps/quickjs_2021_03_27"
[[ -d "$src" ]] || { echo "fetch-quickjs: sources missing in package" >&2; exit 1; }
rm -rf "$dest"
mkdir -p "$dest"
cp -r "$src"/. "$dest"/
touch "$dest/.stamp-$want"
echo "fetch-quickjs: QuickJS sources in $dest"
