#!/usr/bin/env bash
# Runs the whole test suite: the unit and end-to-end tests in a normal build
# and under AddressSanitizer + UndefinedBehaviorSanitizer, the library's unit
# tests with libstdc++ assertions under ThreadSanitizer, a build with clang,
# then the aarch64 build under emulation and the bounded fuzzing runs when their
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
# One cheap build of the library and its unit tests (no host side, no
# benchmarks, the core unoptimised) with libstdc++ assertions, which catch
# indexing inside a vector's kept capacity that ASan misses, and under
# ThreadSanitizer, for the test that drives the six functions from several
# threads (tests/threads).
echo "== library unit tests with libstdc++ assertions, under ThreadSanitizer"
checks="$root/build-checks"
cmake -S "$root" -B "$checks" -G Ninja -DMULTITRACK_CONFIG_PATH="$checks/etc/MultiTrackingConfig.xml" \
  -DMULTITRACK_BUILD_HOST=OFF -DMULTITRACK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DMULTITRACK_CORE_OPTIMIZE=-O0 -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS -DMULTITRACK_SANITIZE_THREAD=ON
cmake --build "$checks" -j "$jobs" --target multitracking_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$checks/tests/multitracking_tests" --gtest_brief=1
# clang warns where gcc does not (a format it cannot trace to a checked one,
# an unused private field or lambda capture): everything built once with it,
# warnings as errors, unoptimised and nothing run.
echo "== build with clang"
clang_build="$root/build-clang"
cmake -S "$root" -B "$clang_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug -DMULTITRACK_CORE_OPTIMIZE=-O0 \
  -DMULTITRACK_CONFIG_PATH="$clang_build/etc/MultiTrackingConfig.xml"
cmake --build "$clang_build" -j "$jobs"
if [ -f "$root/.ci/aarch64.sh" ]; then
  echo "== aarch64 under qemu"
  bash "$root/.ci/aarch64.sh"
fi
if [ -f "$root/.ci/fuzz.sh" ]; then
  echo "== fuzzing"
  bash "$root/.ci/fuzz.sh"
fi
echo "== all suites passed"
