#!/usr/bin/env bash
# Builds the seven commands as a release build (optimised, no debug
# information; installing what is missing) in build/, the tree
# scripts/build.sh builds (its tests and benchmarks are not built here), and
# installs them, stripped, into PREFIX/bin.
#
#   scripts/install.sh [PREFIX]     (default: $HOME/.local/mossvane)
#
# td keeps its data in PREFIX/bin/data, so PREFIX must stay writable by its
# user. JOBS sets the build's parallelism (default: the number of cores).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${1:-$HOME/.local/mossvane}"
"$here/scripts/setup-deps.sh"
# The tree-sitter grammars plotwick_ast compiles in (pinned, checksums
# checked); shared with the development build.
"$here/scripts/fetch-grammars.sh" "$here/build/grammars"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
# One configuration for the tests and the installation, so that after
# scripts/build.sh nothing is compiled again; the options that change what
# the commands are stay as a user gets them whatever build/ was set to.
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMOSSVANE_SANITIZE=OFF -DMOSSVANE_FUZZ=OFF -DMOSSVANE_AST_GRAMMARS=ON \
  -DMOSSVANE_GRAMMARS_DIR="$here/build/grammars" >/dev/null
ninja -C "$here/build" -j"$jobs" plotwick plotwick_ast td bundlet tdc-claude audit wardlet
cmake --install "$here/build" --prefix "$prefix" --strip
# Last, where the commands are and how to run them by name (the path quoted
# for the shell, whatever it holds).
bin="$(cd "$prefix/bin" && pwd)"
printf 'Installed into %s; to run the commands by name, run (and add to ~/.bashrc): export PATH=%q:"$PATH"\n' "$bin" "$bin"
