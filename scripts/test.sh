#!/usr/bin/env bash
# Runs the whole test suite: the unit and end-to-end tests in a normal build
# and under AddressSanitizer + UndefinedBehaviorSanitizer, then the aarch64
# build under emulation and the bounded fuzzing runs when their scripts exist.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)

run_suite() {
  local build=$1
  shift
  cmake -S "$root" -B "$build" -G Ninja -DMULTITRACK_CONFIG_PATH="$build/etc/MultiTrackingConfig.xml" "$@"
  cmake --build "$build" -j "$jobs"
  (cd "$build" && ctest --output-on-failure -j "$jobs")
}

echo "== suite (RelWithDebInfo)"
run_suite "$root/build-test"
echo "== suite under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DMULTITRACK_SANITIZE=ON -DMULTITRACK_BUILD_BENCH=OFF
if [ -f "$root/.ci/aarch64.sh" ]; then
  echo "== aarch64 under qemu"
  bash "$root/.ci/aarch64.sh"
fi
if [ -f "$root/.ci/fuzz.sh" ]; then
  echo "== fuzzing"
  bash "$root/.ci/fuzz.sh"
fi
echo "== all suites passed"
