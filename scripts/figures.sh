#!/usr/bin/env bash
# Measures every figure the README quotes, on this machine and in one run,
# and writes them into the README's generated blocks (<!-- figures:NAME -->
# ... <!-- /figures -->, see scripts/figures.py) under one header line that
# names the date, the CPU, its load at the start and the source revision.
#
#   1. builds in Release under build/figures (benchmarks, soak, tool, Python
#      module) and, with the cross compiler, the library alone under
#      build/figures-aarch64 for its size;
#   2. runs scripts/report.sh, which rewrites docs/report/ and
#      docs/report-tuned/ (about 15 minutes each; its builds and work folders
#      are under build/ too), for the comparison table;
#   3. runs the benchmarks one after the other (executor with its stage
#      table, FFT, association, API, scorer; the OpenCL executor on PoCL,
#      also held to one thread, and its conformance figures when a platform
#      is found), the soak for the heap figures and the Python overhead;
#   4. writes README.md.
# The checkout is left as it was but for README.md and the two report
# folders; the raw outputs stay in build/figures-run/.
#
# Usage: scripts/figures.sh [--skip-report] [--jobs N]
#   --skip-report  for trying the script only: no report run, and README.md
#                  is not touched (the figures would be from several runs);
#                  the filled copy is build/figures-run/README.md.
#   --jobs N       build jobs (default 6).
# About 20 minutes on a 15-core x86_64 when the builds are there (some 10 more
# to build from nothing), 5 without the reports.
set -euo pipefail
started=$(date +%s)
root=$(cd "$(dirname "$0")/.." && pwd)
skip_report=0
jobs=6
while [ $# -gt 0 ]; do
  case "$1" in
    --skip-report) skip_report=1 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift ;;
    *) echo "usage: scripts/figures.sh [--skip-report] [--jobs N]" >&2; exit 2 ;;
  esac
  shift
done

# The run's header, taken before this script loads the machine.
run="$root/build/figures-run"
rm -rf "$run"
mkdir -p "$run"
# The source measured: HEAD, unless a tracked file differs from it besides
# what this run rewrites (README.md and the reports).
revision=$(git -C "$root" rev-parse --short HEAD)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no -- . ':!README.md' \
  ':!docs/report' ':!docs/report-tuned')" ] || revision="$revision with uncommitted changes"
{
  echo "root=$root"
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)"
  echo "cores=$(nproc --all)"
  echo "load=$(cut -d' ' -f1 /proc/loadavg)"
  echo "revision=$revision"
  echo "compiler=$(c++ -v 2>&1 | grep -q '^gcc version' && echo "GCC $(c++ -dumpfullversion)" ||
    c++ --version | head -1)"
  echo "reports=$([ "$skip_report" = 1 ] && echo committed || echo fresh)"
} >"$run/meta.txt"
note() { echo "$1=$2" >>"$run/meta.txt"; echo "figures.sh: $2" >&2; }
step() { echo "figures.sh: $* ($(($(date +%s) - started)) s)" >&2; }
cat "$run/meta.txt" >&2

step "building build/figures"
build="$root/build/figures"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMULTITRACK_CONFIG_PATH="$build/etc/MultiTrackingConfig.xml" \
  -DMULTITRACK_BUILD_BENCH=ON -DMULTITRACK_BUILD_TESTS=ON >"$run/build.log"
targets=(multitracking multitrack executor_bench fft_bench bench_association bench_api bench_scorer
  multitracking_soak)
python_targets=(multitracking_python host_loop_fps)
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >>"$run/build.log"
have_python=1
cmake --build "$build" -j "$jobs" --target "${python_targets[@]}" >>"$run/build.log" 2>&1 ||
  have_python=0
opencl="$build/host/opencl/libopencl_kel_executor.so"
cmake --build "$build" -j "$jobs" --target opencl_kel_executor >>"$run/build.log" 2>&1 || true

step "library sizes"
sizes() {  # ARCH PREFIX LIBRARY
  local text
  text=$("${2}size" --format=berkeley "$3" | awk 'NR == 2 { print $1 }')
  "${2}strip" -o "$run/stripped-$1.so" "$3"
  echo "$1 $text $(stat -c %s "$run/stripped-$1.so")" >>"$run/sizes.txt"
}
sizes x86_64 "" "$(readlink -f "$build/libmultitracking.so")"
cross="$root/build/figures-aarch64"
if ! command -v aarch64-linux-gnu-g++ >/dev/null; then
  echo "aarch64 not measured: no aarch64-linux-gnu-g++ (.ci/aarch64.sh installs it)" >>"$run/sizes.txt"
  echo "figures.sh: no aarch64 cross compiler: its size is written as not measured" >&2
elif cmake -S "$root" -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64.cmake" -DMULTITRACK_BUILD_HOST=OFF \
  -DMULTITRACK_BUILD_TESTS=OFF -DMULTITRACK_BUILD_BENCH=OFF \
  -DMULTITRACK_CONFIG_PATH="$cross/etc/MultiTrackingConfig.xml" >"$run/build-aarch64.log" 2>&1 &&
  cmake --build "$cross" -j "$jobs" --target multitracking >>"$run/build-aarch64.log" 2>&1; then
  sizes aarch64 aarch64-linux-gnu- "$(readlink -f "$cross/libmultitracking.so")"
else
  echo "aarch64 not measured: the cross build failed (build/figures-run/build-aarch64.log)" \
    >>"$run/sizes.txt"
  echo "figures.sh: the aarch64 cross build failed: its size is written as not measured" >&2
fi

if [ "$skip_report" = 0 ]; then
  step "scripts/report.sh"
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs MULTITRACK_REVISION=$revision \
    bash "$root/scripts/report.sh" >"$run/report.log" 2>&1 ||
    { echo "figures.sh: scripts/report.sh failed (build/figures-run/report.log); README untouched" >&2
      exit 1; }
fi

bench() {  # NAME BINARY [ARGS...]: NAME.json and NAME.txt in the run folder
  local name=$1 binary=$2
  shift 2
  step "$name"
  "$binary" --benchmark_color=false --benchmark_out="$run/$name.json" --benchmark_out_format=json \
    "$@" >"$run/$name.txt" 2>&1
}
bench executor "$build/bench/executor/executor_bench"
# Did the OpenCL executor find a device? Its benchmark skips with an error when not.
opencl_ran() {
  python3 -c 'import json, sys
sys.exit(0 if any(b["run_name"].startswith("LibraryFrameOpenCl/") and b.get("run_type") == "iteration"
                  and not b.get("error_occurred") for b in json.load(open(sys.argv[1]))["benchmarks"]) else 1)' \
    "$run/executor.json"
}
if [ -f "$opencl" ] && opencl_ran; then
  POCL_MAX_PTHREAD_COUNT=1 bench executor-pocl1 "$build/bench/executor/executor_bench" \
    --benchmark_filter='^LibraryFrameOpenCl/'
  step "check-executor on the OpenCL executor"
  "$build/tools/multitrack" check-executor "$opencl" >"$run/opencl-cases.txt" 2>&1 || true
  "$build/tools/multitrack" check-executor "$opencl" --clip >"$run/opencl-clip.txt" 2>&1 || true
elif [ -f "$opencl" ]; then
  note opencl "the OpenCL executor found no device on this machine"
else
  note opencl "the OpenCL executor was not built: no OpenCL found"
fi
bench fft "$build/bench/fft/fft_bench"
bench association "$build/bench/association/bench_association" --benchmark_repetitions=5
bench api "$build/bench/api/bench_api" --benchmark_repetitions=5
bench scorer "$build/bench/scorer/bench_scorer"

step "soak"
"$build/tests/soak/multitracking_soak" --frames 200000 --quiet >"$run/soak.txt" 2>&1 ||
  { echo "figures.sh: the soak failed (build/figures-run/soak.txt); README untouched" >&2; exit 1; }

if [ "$have_python" = 1 ]; then
  step "Python overhead"
  # The interpreter the module was built for (Debian's, with its numpy and OpenCV).
  python=$(sed -n 's/^_\{0,1\}Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -1)
  PYTHONPATH="$build/python" "${python:-python3}" "$root/python/bench/python_overhead.py" \
    "$build/python/bench/host_loop_fps" >"$run/python.txt" 2>&1 ||
    note python "python_overhead.py failed (build/figures-run/python.txt)"
else
  note python "the Python module did not build (build/figures-run/build.log)"
fi

minutes=$((($(date +%s) - started + 30) / 60))
echo "minutes=$minutes" >>"$run/meta.txt"
if [ "$skip_report" = 1 ]; then
  python3 "$root/scripts/figures.py" write "$run" "$root/README.md" --out "$run/README.md"
  echo "figures.sh: a trial without the reports: README.md untouched; see" \
    "diff -u README.md build/figures-run/README.md" >&2
else
  python3 "$root/scripts/figures.py" write "$run" "$root/README.md"
fi
echo "figures.sh: done in $(($(date +%s) - started)) s ($minutes min)" >&2
