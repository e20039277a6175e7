#!/usr/bin/env bash
# Fetches the C sources of the tree-sitter grammars that plotwick_ast compiles
# in: `npm pack` of each pinned version (scripts/grammars.sha256) into a cache
# directory, the tarball's sha256 checked against the pinned value before
# anything is unpacked, then only the grammar sources (src/, and typescript's
# shared scanner under common/) and the licence are extracted.
#
#   scripts/fetch-grammars.sh [DIR]     (default: build/grammars)
#
# Idempotent: a grammar whose sources are already unpacked is left alone. A
# checksum mismatch stops with an error and unpacks nothing of that package.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${1:-$here/build/grammars}"
pins="$here/scripts/grammars.sha256"
mkdir -p "$dest/tarballs"

if ! command -v npm >/dev/null 2>&1; then
  echo "[grammars] error: npm is needed to fetch the tree-sitter grammars (Debian package npm)" >&2
  exit 1
fi

while read -r spec sum; do
  case "$spec" in ''|'#'*) continue ;; esac
  name="${spec%@*}"
  version="${spec##*@}"
  out="$dest/$name"
  if [ -f "$out/.version" ] && [ "$(cat "$out/.version")" = "$version $sum" ]; then
    continue
  fi
  tarball="$dest/tarballs/$name-$version.tgz"
  if [ ! -f "$tarball" ]; then
    echo "[grammars] npm pack $spec"
    (cd "$dest/tarballs" && npm pack --silent "$spec" >/dev/null)
  fi
  got="$(sha256sum "$tarball" | cut -d' ' -f1)"
  if [ "$got" != "$sum" ]; then
    echo "[grammars] error: checksum mismatch for $spec" >&2
    echo "[grammars]   expected $sum" >&2
    echo "[grammars]   got      $got  ($tarball)" >&2
    echo "[grammars] the tarball was not unpacked; delete it to fetch it again" >&2
    exit 1
  fi
  rm -rf "$out" "$out.tmp"
  mkdir -p "$out.tmp"
  tar -xzf "$tarball" -C "$out.tmp" --strip-components=1 --wildcards \
    'package/LICENSE' 'package/src/*' 'package/typescript/src/*' 'package/tsx/src/*' \
    'package/common/*' 2>/dev/null || true
  find "$out.tmp" -name '*.json' -delete
  if [ ! -f "$out.tmp/src/parser.c" ] && [ ! -f "$out.tmp/typescript/src/parser.c" ]; then
    echo "[grammars] error: $spec holds no grammar sources" >&2
    rm -rf "$out.tmp"
    exit 1
  fi
  echo "$version $sum" > "$out.tmp/.version"
  mv "$out.tmp" "$out"
done < "$pins"
