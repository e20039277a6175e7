#!/usr/bin/env bash
# Installs the Debian packages mossvane builds against. Idempotent: only what
# is missing is installed, and apt-get update runs at most once.
set -euo pipefail

PKGS=(
  # The build and the test suites.
  build-essential cmake ninja-build pkg-config
  libpcre2-dev nlohmann-json3-dev libsimdjson-dev libsqlite3-dev libssl-dev
  libutf8proc-dev libtree-sitter-dev
  libgtest-dev
  # The fuzz targets (libFuzzer ships with clang's runtime).
  clang libclang-rt-14-dev
  # jq reads the prompt in the README's hook registration; ctags serves the
  # benchmarks' comparison with another indexer; the guard's tests run rsync
  # to show what a sync that deletes removes, git where a cd to the top of
  # its work tree goes, and the compressors what they remove and write.
  jq universal-ctags rsync git
  gzip bzip2 xz-utils zstd lz4 zip
)

# Tools a machine may already have from elsewhere than Debian's packages (a
# Node.js or Python installation of its own): installed only when the command
# is missing, so a working one is never replaced. npm fetches the tree-sitter
# grammars; python3 runs benchmark scripts.
for tool in npm python3; do
  command -v "$tool" >/dev/null 2>&1 || PKGS+=("$tool")
done

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "[setup] installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
