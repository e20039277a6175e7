# Shared helpers of the shell benchmarks (sourced). Timing uses the wall
# clock; each figure is the best of a few runs on a warm cache.

now() { date +%s.%N; }

# best_n N CMD...: best SECONDS of N runs of CMD (output discarded)
best_n() {
  local n=$1 b="" s e
  shift
  for _ in $(seq "$n"); do
    s=$(now); "$@" >/dev/null 2>&1; e=$(now)
    b=$(python3 -c "a=float('$e')-float('$s'); b='$b'; print(min(a,float(b)) if b else a)")
  done
  echo "$b"
}

# best CMD...: best SECONDS of 3 runs of CMD
best() { best_n 3 "$@"; }

# best_fresh N DIR CMD...: best SECONDS of N runs of CMD, DIR removed before
# each run and outside the timing (a scan that has no earlier output to reuse)
best_fresh() {
  local n=$1 dir=$2 b="" s e
  shift 2
  for _ in $(seq "$n"); do
    rm -rf "$dir"
    s=$(now); "$@" >/dev/null 2>&1; e=$(now)
    b=$(python3 -c "a=float('$e')-float('$s'); b='$b'; print(min(a,float(b)) if b else a)")
  done
  echo "$b"
}

# rss CMD...: peak resident set size of CMD in KiB
rss() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }

# "MEDIAN WORST" wall seconds of N runs of "$@" (process start to exit), each
# with standard input read from the file STDIN (output discarded).
#   runs N STDIN cmd args...
runs() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
n, stdin_path, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
data = open(stdin_path, "rb").read()
times = []
for _ in range(n):
    s = time.perf_counter()
    subprocess.run(cmd, input=data, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - s)
times.sort()
print(times[len(times) // 2], times[-1])
PY
}

# The files a plotwick graph says the scan read, NUL-separated, as paths under
# the scanned root: scanned_files GRAPH ROOT > LIST
scanned_files() {
  python3 - "$1" "$2" <<'PY'
import json, os, sys
g = json.load(open(sys.argv[1]))
root = os.path.realpath(sys.argv[2])
out = sys.stdout.buffer
for n in g["nodes"]:
    if n.get("kind") == "file":
        out.write(os.path.join(root, n["path"]).encode("utf-8", "surrogateescape") + b"\0")
PY
}

# bench_tools_install: the tools the benchmarks compare against or measure with
bench_tools_install() {
  local missing=() sudo=""
  [ -x /usr/bin/time ] || missing+=(time)
  command -v ctags >/dev/null || missing+=(universal-ctags)
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update >&2 && DEBIAN_FRONTEND=noninteractive \
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
}

# bench_machine: one line on the machine's cores and load, since a loaded
# machine stretches every figure (the ratios less than the times)
bench_machine() {
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
