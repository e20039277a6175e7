# Shared helpers of the shell benchmarks (sourced).

now() { date +%s.%N; }

# best SECONDS of 3 runs of "$@" (output discarded)
best() {
  local b=""
  for _ in 1 2 3; do
    local s e
    s=$(now); "$@" >/dev/null 2>&1; e=$(now)
    b=$(python3 -c "a=float('$e')-float('$s'); b='$b'; print(min(a,float(b)) if b else a)")
  done
  echo "$b"
}

# peak resident set size of "$@" in KiB
rss() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }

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
