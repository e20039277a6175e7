#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ (or into
# the already configured clang build FUZZ_BUILD names) and runs
# each over a copy of its seed corpus (fuzz/corpus/<name>/) for FUZZ_RUNS
# inputs (default 20000), FUZZ_SECONDS (default 60) at most per target, so that the CI run keeps its time budget.
# The targets FUZZ_LONG names (default: wardlet) run once more, after the
# others, with -len_control=0 up to FUZZ_LONG_MAX_LEN bytes (default 65536)
# for FUZZ_LONG_SECONDS (default 60), so that long inputs are tried from the
# start (nesting and pattern costs show only in long inputs); FUZZ_LONG=""
# skips that pass.
# Arguments name the targets to run (default: all). A crash, a sanitizer
# report, a leak, a timeout or running out of memory fails the run; the input
# that caused it is kept as build-fuzz/crashes/<name>-*.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
runs="${FUZZ_RUNS:-20000}"
seconds="${FUZZ_SECONDS:-60}"
out="${FUZZ_BUILD:-$here/build-fuzz}"
long_names="${FUZZ_LONG-wardlet}"
long_seconds="${FUZZ_LONG_SECONDS:-60}"
long_max_len="${FUZZ_LONG_MAX_LEN:-65536}"

if [ -z "${FUZZ_BUILD:-}" ]; then
  cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMOSSVANE_FUZZ=ON -DMOSSVANE_TESTS=OFF -DMOSSVANE_BENCH=OFF >/dev/null
fi
ninja -C "$out" -j"$jobs" fuzz_all

if [ "$#" -gt 0 ]; then
  names=("$@")
else
  names=()
  for f in "$out"/fuzz/*_fuzz; do
    n="$(basename "$f")"
    names+=("${n%_fuzz}")
  done
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/crashes"

# run_one NAME LABEL [libFuzzer options...]
run_one() {
  local name="$1" label="$2"
  shift 2
  mkdir -p "$work/$label"
  # New inputs land in the scratch corpus (first directory); the seeds in the
  # repository stay as they are.
  if "$out/fuzz/${name}_fuzz" -runs="$runs" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/crashes/$label-" "$@" \
    "$work/$label" "$here/fuzz/corpus/$name" >"$work/$label.log" 2>&1; then
    echo "[fuzz] $label: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$label.log" | grep -o '[0-9]*$') runs)"
  else
    echo "[fuzz] $label: FAILED" >&2
    tail -n 60 "$work/$label.log" >&2
    touch "$work/$label.failed"
  fi
}

failed=0
for name in "${names[@]}"; do
  if [ ! -d "$here/fuzz/corpus/$name" ]; then
    echo "[fuzz] $name: no seed corpus in fuzz/corpus/$name" >&2
    failed=1
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" "$name" &
done
for name in $long_names; do
  chosen=0
  for n in "${names[@]}"; do if [ "$n" = "$name" ]; then chosen=1; fi; done
  [ "$chosen" = 1 ] || continue
  [ -d "$here/fuzz/corpus/$name" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  # as many runs as fit in its time
  runs=-1 seconds="$long_seconds" run_one "$name" "$name-long" -len_control=0 \
    -max_len="$long_max_len" &
done
wait
if compgen -G "$work/*.failed" >/dev/null; then failed=1; fi
exit "$failed"
