#!/usr/bin/env bash
# The benchmarks' source tree: real code of every language family the scanner
# reads, copied from Debian and npm packages that ship their sources, laid out
# as one directory per project. Built once and cached.
#
# Sourced, it defines
#   bench_tree          builds the tree when missing, echoes its root
#   bench_tree_big      builds the large tree (the tree and a second copy of
#                       its Go, PHP, Ruby, Java and Python projects, as hard
#                       links: about 30,000 scannable files), echoes its root
#   bench_tree_subset OUT PROJECT...
#                       a smaller project: some of the tree's directories
#   bench_tree_install  installs the packages below when missing
# Run, it builds the tree and prints its root (`--big` for the large one).
#
# Root: $MOSSVANE_BENCH_TREE (default /tmp/mossvane-bench-tree); the large tree
# is "$root-big".
#
# Debian packages (apt-get install -y --no-install-recommends):
#   golang-1.19-src        Go standard library and toolchain sources
#   libruby3.1             Ruby standard library
#   ruby-activerecord ruby-actionpack ruby-railties
#                          Rails (and through them activesupport, activemodel,
#                          actionview, rack and other gems)
#   php-laravel-framework  Laravel, with the Symfony components, Doctrine and
#                          the other PHP libraries it depends on
#   openjdk-17-source      JDK sources (src.zip; a subset is unpacked)
#   librust-tokio-dev librust-hyper-dev librust-clap-dev librust-syn-dev
#   librust-serde-dev librust-regex-dev
#                          Rust crates with their dependencies
#   python3.11             Python standard library (on the machine already)
#   python3-django         Django
#   libc6-dev linux-libc-dev libstdc++-12-dev
#                          C and C++ headers
# npm packages (npm pack, unpacked; never under a node_modules directory):
#   react-native           Kotlin, Java, C++, Objective-C++, JS
#   expo-modules-core      Kotlin, Swift, TS
#   edge-js                C#, C++
#   rxjs three @tanstack/react-query
#                          TS and JS (src/ and built dist/)
# No Debian or npm package found ships Dart sources; the tree has none.

BENCH_TREE_VERSION=2
BENCH_TREE_APT=(golang-1.19-src libruby3.1 ruby-activerecord ruby-actionpack ruby-railties
  php-laravel-framework openjdk-17-source librust-tokio-dev librust-hyper-dev librust-clap-dev
  librust-syn-dev librust-serde-dev librust-regex-dev python3.11 python3-django
  libc6-dev linux-libc-dev libstdc++-12-dev)
BENCH_TREE_NPM=(react-native expo-modules-core edge-js rxjs three @tanstack/react-query)

bench_tree_root() { echo "${MOSSVANE_BENCH_TREE:-/tmp/mossvane-bench-tree}"; }

bench_tree_install() {
  local missing=()
  for p in "${BENCH_TREE_APT[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "bench tree: installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update >&2 || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
}

# copy SRC DEST: a dereferencing copy of a directory; unreadable entries and
# dangling links are left out.
_bench_tree_copy() {
  mkdir -p "$(dirname "$2")"
  cp -rL "$1" "$2" 2>/dev/null || true
}

_bench_tree_build() {
  local out=$1
  bench_tree_install || return 1
  command -v npm >/dev/null || { echo "bench tree: npm is needed" >&2; return 1; }
  rm -rf "$out" && mkdir -p "$out"

  _bench_tree_copy /usr/share/go-1.19/src "$out/go"
  _bench_tree_copy /usr/lib/ruby/3.1.0 "$out/ruby/stdlib"
  local g
  for g in /usr/share/rubygems-integration/all/gems/*/; do
    _bench_tree_copy "$g" "$out/ruby/gems/$(basename "$g")"
  done
  _bench_tree_copy /usr/share/php "$out/php"
  _bench_tree_copy /usr/share/cargo/registry "$out/rust"
  local zip
  zip=$(ls /usr/lib/jvm/java-17-openjdk-*/lib/src.zip 2>/dev/null | head -1)
  mkdir -p "$out/java"
  (cd "$out/java" && python3 - "$zip" <<'PY'
import sys, zipfile
# The JDK sources a project would most resemble: the core library, the
# compiler and the HTTP client, not the generated or platform-specific rest.
keep = ("java.base/java/", "java.net.http/", "jdk.compiler/com/sun/tools/javac/",
        "java.sql/", "java.logging/", "jdk.httpserver/")
with zipfile.ZipFile(sys.argv[1]) as z:
    for n in z.namelist():
        if n.startswith(keep) and not n.endswith("/"):
            z.extract(n)
PY
  ) || return 1
  _bench_tree_copy /usr/lib/python3.11 "$out/python/stdlib"
  rm -rf "$out/python/stdlib/site-packages" "$out/python/stdlib/dist-packages"
  _bench_tree_copy /usr/lib/python3/dist-packages/django "$out/python/django"
  # C and C++: the headers of the C library, the kernel interface and the C++
  # standard library (not whatever else the machine has under /usr/include).
  mkdir -p "$out/c"
  (cd /usr/include && dpkg -L libc6-dev linux-libc-dev libstdc++-12-dev |
    sed -n 's|^/usr/include/||p' | while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done |
    xargs -d '\n' cp -L --parents -t "$out/c") || return 1

  local tmp p
  tmp=$(mktemp -d)
  for p in "${BENCH_TREE_NPM[@]}"; do
    local tgz
    tgz=$(cd "$tmp" && npm pack --silent "$p" 2>/dev/null | tail -1) || { rm -rf "$tmp"; return 1; }
    [ -f "$tmp/$tgz" ] || { echo "bench tree: npm pack $p failed" >&2; rm -rf "$tmp"; return 1; }
    mkdir -p "$out/npm/${p//\//_}"
    tar xzf "$tmp/$tgz" -C "$out/npm/${p//\//_}" --strip-components=1 --no-same-owner
  done
  rm -rf "$tmp"
  chmod -R u+rwX "$out"

  # Left out to keep the families in proportion: the Go toolchain, runtime and
  # generated system-call tables, generated bindings to platform APIs among
  # the crates, React Native's C++ core (the C family is there already),
  # three.js's examples and generated type declarations.
  rm -rf "$out/go/cmd" "$out/go/runtime" "$out/go/syscall" \
    "$out"/rust/winapi* "$out"/rust/windows* "$out"/rust/libc-* "$out"/rust/rustix-* \
    "$out"/rust/linux-raw-sys-* "$out"/rust/compiler_builtins-* \
    "$out/npm/react-native/ReactCommon" "$out/npm/react-native/types_generated" \
    "$out/npm/three/examples"
}

# _bench_tree_ready ROOT: the tree at ROOT is complete and of this recipe
_bench_tree_ready() { [ -f "$1/.bench-tree-v$BENCH_TREE_VERSION" ]; }

bench_tree() {
  local root
  root=$(bench_tree_root)
  if ! _bench_tree_ready "$root"; then
    echo "bench tree: building $root (once)" >&2
    _bench_tree_build "$root.part" || return 1
    touch "$root.part/.bench-tree-v$BENCH_TREE_VERSION"
    rm -rf "$root" && mv "$root.part" "$root"
  fi
  echo "$root"
}

bench_tree_big() {
  local root big
  root=$(bench_tree) || return 1
  big="$root-big"
  if ! _bench_tree_ready "$big"; then
    echo "bench tree: building $big (once)" >&2
    rm -rf "$big.part" && mkdir -p "$big.part"
    cp -al "$root" "$big.part/a" || return 1
    local d
    for d in go php ruby java python; do
      mkdir -p "$big.part/b" && cp -al "$root/$d" "$big.part/b/$d" || return 1
    done
    rm -f "$big.part"/a/.bench-tree-v*
    touch "$big.part/.bench-tree-v$BENCH_TREE_VERSION"
    rm -rf "$big" && mv "$big.part" "$big"
  fi
  echo "$big"
}

# bench_tree_subset OUT PROJECT...: a project made of some of the tree's
# directories (go, php, ruby, java, python, rust, npm, c), hard-linked into OUT
bench_tree_subset() {
  local root out=$1 d
  shift
  root=$(bench_tree) || return 1
  rm -rf "$out" && mkdir -p "$out"
  for d in "$@"; do
    cp -al "$root/$d" "$out/$d" 2>/dev/null || cp -r "$root/$d" "$out/$d" || return 1
  done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ "${1:-}" = "--big" ]; then bench_tree_big; else bench_tree; fi
fi
