#!/usr/bin/env bash
# Runs the whole test suite: the unit and end-to-end tests in a normal build
# and under AddressSanitizer + UndefinedBehaviorSanitizer, the library's unit
# tests with libstdc++ assertions, its thread test under ThreadSanitizer, then
# the aarch64 build under emulation and the bounded fuzzing runs when their
# scripts exist.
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
# Cheap builds of the library and its own tests only (no host side, no
# benchmarks), run as single binaries.
configure_library() {
  local build=$1
  shift
  cmake -S "$root" -B "$build" -G Ninja -DMULTITRACK_CONFIG_PATH="$build/etc/MultiTrackingConfig.xml" \
    -DMULTITRACK_BUILD_HOST=OFF -DMULTITRACK_BUILD_BENCH=OFF "$@"
}
echo "== unit tests with libstdc++ assertions (bounds of kept vector capacity)"
configure_library "$root/build-assertions" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS
cmake --build "$root/build-assertions" -j "$jobs" --target multitracking_tests
"$root/build-assertions/tests/multitracking_tests" --gtest_brief=1
echo "== the six functions from several threads under ThreadSanitizer"
configure_library "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DMULTITRACK_SANITIZE_THREAD=ON
cmake --build "$root/build-tsan" -j "$jobs" --target multitracking_thread_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$root/build-tsan/tests/threads/multitracking_thread_tests"
if [ -f "$root/.ci/aarch64.sh" ]; then
  echo "== aarch64 under qemu"
  bash "$root/.ci/aarch64.sh"
fi
if [ -f "$root/.ci/fuzz.sh" ]; then
  echo "== fuzzing"
  bash "$root/.ci/fuzz.sh"
fi
echo "== all suites passed"
