#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs the whole test suite
# three ways; any failure fails the run:
#   1. the release build's tests (build/);
#   2. the same tests with the libraries, tests and commands built by clang
#      under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/): a
#      sanitizer report in any process fails the run even when the test that
#      caused it passed;
#   3. every fuzz target for a bounded number of runs (scripts/fuzz.sh), built
#      in the same sanitized tree;
#   4. the end-to-end test with the real Claude Code client (scripts/e2e.sh:
#      the commands as scripts/install.sh installs them, from build/, already
#      built by step 1; the README's settings file, a scripted Messages API
#      on 127.0.0.1).
# So the project is compiled twice: build/ and build-asan/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

"$here/scripts/build.sh"
echo "[test] release tests"
(cd "$here/build" && ctest --output-on-failure -j"$jobs")

echo "[test] sanitizer build and tests (build-asan)"
asan="$here/build-asan"
# -O1 without debug tables: the sanitizers' own checks are what this build is
# for, and it compiles much faster than -O2 -g.
cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DMOSSVANE_SANITIZE=ON -DMOSSVANE_FUZZ=ON -DMOSSVANE_BENCH=OFF >/dev/null
ninja -C "$asan" -j"$jobs"
# Reports go to files, so that one from a command whose exit status a test
# does not look at is still seen.
reports="$asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
(
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:log_path=$reports/asan"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
  cd "$asan" && ctest --output-on-failure -j"$jobs"
) || status=$?
# plotwick_ast parses texts that could break the tree-sitter library (it
# frees an invalid pointer on some deep error recoveries) in a parse helper
# process whose death is the expected outcome; the reports of those helpers
# are the library's, not ours, and only they are set aside.
for f in "$reports"/*; do
  [ -e "$f" ] || continue
  if grep -q 'helper_tree_analysis' "$f" && grep -q 'libtree-sitter' "$f"; then rm -f "$f"; fi
done
if [ -n "$(ls -A "$reports")" ]; then
  echo "[test] sanitizer reports:" >&2
  for f in "$reports"/*; do
    echo "--- $f" >&2
    cat "$f" >&2
  done
  status=1
fi
[ "$status" -eq 0 ] || exit "$status"

echo "[test] fuzz runs"
FUZZ_BUILD="$asan" "$here/scripts/fuzz.sh"
echo "[test] end-to-end test with the real Claude Code client"
"$here/scripts/e2e.sh"
echo "[test] all green"
