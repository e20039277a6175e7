#!/usr/bin/env bash
# Installs the Debian packages mossvane builds against. Idempotent: only what
# is missing is installed, and apt-get update runs at most once.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config
  libpcre2-dev nlohmann-json3-dev libsimdjson-dev libsqlite3-dev libssl-dev
  libutf8proc-dev libcli11-dev libtree-sitter-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 sqlite3
  clang libclang-rt-14-dev
)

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
