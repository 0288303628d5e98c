#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) into build-fuzz and runs each for a bounded time, starting from
# the committed seeds (fuzz/corpus/<target>) and the reproducers of faults
# found before (fuzz/regressions/<target>). Fails on any crash, leak, hang
# or sanitizer report; prints the executions run. Idempotent; run as root
# (or with sudo) on Debian 12.
#   FUZZ_SECONDS   seconds per target (default 60; executor_fuzzer, whose
#                  inputs each run the CPU executor, FUZZ_EXECUTOR_SECONDS,
#                  default 45)
#   FUZZ_TARGETS   targets to run (default: all)
#   FUZZ_HOST=0    leave the host's CPU executor out (executor_fuzzer and
#                  frames_fuzzer's inputs that ask for it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
host=${FUZZ_HOST:-1}
default_targets="frames_fuzzer config_fuzzer"
[ "$host" = 1 ] && default_targets+=" executor_fuzzer"
targets=${FUZZ_TARGETS:-$default_targets}
executor_seconds=${FUZZ_EXECUTOR_SECONDS:-45}
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

packages=(clang-14 libclang-rt-14-dev cmake ninja-build pkg-config libtinyxml2-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
  -DMULTITRACK_BUILD_FUZZ=ON -DMULTITRACK_SANITIZE=ON \
  -DMULTITRACK_BUILD_TESTS=OFF -DMULTITRACK_BUILD_BENCH=OFF -DMULTITRACK_BUILD_HOST=OFF \
  -DMULTITRACK_FUZZ_HOST="$([ "$host" = 1 ] && echo ON || echo OFF)" \
  -DMULTITRACK_CONFIG_PATH="$build/etc/MultiTrackingConfig.xml"
cmake --build "$build" --target fuzzers -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for target in $targets; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  log="$build/$target.log"
  mkdir -p "$work" "$artifacts"
  rm -f "$artifacts"/*
  # executor_fuzzer reads frames_fuzzer's inputs.
  seeds=$target
  [ "$target" = executor_fuzzer ] && seeds=frames_fuzzer
  dirs=("$work" "$root/fuzz/corpus/$seeds")
  for regressions in $(printf '%s\n' "$seeds" "$target" | sort -u); do
    [ -d "$root/fuzz/regressions/$regressions" ] && dirs+=("$root/fuzz/regressions/$regressions")
  done
  limit=$seconds
  [ "$target" = executor_fuzzer ] && limit=$executor_seconds
  flags=(-max_total_time="$limit" -max_len=8192 -timeout=30 -rss_limit_mb=4096
    -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f "$root/fuzz/$target.dict" ] && flags+=(-dict="$root/fuzz/$target.dict")
  echo "== $target: ${limit}s"
  rc=0
  "$build/fuzz/$target" "${flags[@]}" "${dirs[@]}" >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus=$(ls "$work" | wc -l)
  found=$(ls "$artifacts" | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ] ||
    grep -qE "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|contract violation" "$log"; then
    echo "$target FAILED (exit $rc, ${runs:-?} executions); log $log, inputs in $artifacts:"
    ls "$artifacts"
    tail -n 60 "$log"
    status=1
  else
    echo "$target: ${runs:-?} executions in ${limit}s, no fault; corpus $corpus inputs"
  fi
done
exit $status
