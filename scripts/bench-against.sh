#!/bin/bash
# Runs the executor benchmark of this tree and of an older commit side by
# side, in Release builds, alternating on one pinned core, and prints each
# benchmark's fastest CPU time in both and their ratio (this tree / older).
# The older tree is a git worktree under build-against-REV/; a file
# bench/executor/against-REV.patch, when there is one, gives its benchmark
# what this one measures (the cold-frame run) before it is built.
#
# Usage: scripts/bench-against.sh [REV] [ROUNDS]     (default 6de92b9, 3)
#   BENCH_FILTER  benchmarks to run (default: the one-core frame, hot and
#                 cold, and OpenCV's KCF, at 40 px)
#   BENCH_CPU     the core to pin to (default 2)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-6de92b9}
rounds=${2:-3}
filter=${BENCH_FILTER:-'^(LibraryFrame|LibraryFrameCold|OpenCvKcf6)/40/'}
cpu=${BENCH_CPU:-2}
new=$root/build-bench
old=$root/build-against-$rev

configure() {  # SOURCE BUILD
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMULTITRACK_CONFIG_PATH="$2/etc/MultiTrackingConfig.xml" >/dev/null
  cmake --build "$2" -j6 --target executor_bench >/dev/null
}

if [ ! -d "$old/src" ]; then
  git -C "$root" worktree add --detach "$old/src" "$rev" >/dev/null
  patch=$root/bench/executor/against-$rev.patch
  if [ -f "$patch" ]; then
    git -C "$old/src" apply "$patch"
  fi
fi
configure "$root" "$new"
configure "$old/src" "$old/build"

out=$(mktemp -d)
for round in $(seq 1 "$rounds"); do
  for side in new old; do
    binary=$new/bench/executor/executor_bench
    [ "$side" = old ] && binary=$old/build/bench/executor/executor_bench
    taskset -c "$cpu" "$binary" --benchmark_filter="$filter" --benchmark_repetitions=3 \
      --benchmark_out="$out/$side-$round.json" --benchmark_out_format=json >/dev/null 2>&1
  done
done

python3 - "$out" "$rev" "$rounds" <<'PY'
import glob, json, os, sys
out, rev, rounds = sys.argv[1], sys.argv[2], sys.argv[3]
best = {"new": {}, "old": {}}
for path in glob.glob(os.path.join(out, "*.json")):
    side = os.path.basename(path).split("-")[0]
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].split("/repeats")[0]
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        t = b["cpu_time"] * scale
        best[side][name] = min(t, best[side].get(name, t))
print(f"fastest CPU time over {rounds} alternating rounds, us: this tree, {rev}, ratio")
for name in sorted(best["new"]):
    a, b = best["new"][name], best["old"].get(name)
    ratio = f"{a / b:.3f}" if b else "-"
    print(f"  {name:24s} {a:9.1f} {b if b else float('nan'):9.1f}  {ratio}")
new, kcf = best["new"].get("LibraryFrame/40"), best["new"].get("OpenCvKcf6/40")
if new and kcf:
    print(f"  six OpenCV KCF updates / library frame at 40 px: {kcf / new:.1f}x")
PY
rm -rf "$out"
