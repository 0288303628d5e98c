#!/usr/bin/env bash
# Cross-builds the library, its NEON FFT, the host-side CPU executor and the
# unit suite for aarch64 with Debian's cross compiler and the arm64 packages
# of the dependencies (multiarch), then runs ctest with every test binary
# under qemu-aarch64. The tools and the executor's own tests need OpenCV,
# which has no co-installable arm64 package: they stay native, and the
# executor is checked against the native build by its digest instead.
# Idempotent; run as root (or with sudo) on Debian 12.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-aarch64}
jobs=$(nproc)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

host_packages=(cmake ninja-build pkg-config binutils g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
  qemu-user)
target_packages=(libtinyxml2-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  need_update=1
fi
missing=()
for p in "${host_packages[@]}" "${target_packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  $SUDO apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64.cmake" \
  -DMULTITRACK_BUILD_HOST=ON -DMULTITRACK_BUILD_TOOLS=OFF -DMULTITRACK_HOST_TESTS=OFF \
  -DMULTITRACK_BUILD_BENCH=OFF \
  -DMULTITRACK_CONFIG_PATH="$build/etc/MultiTrackingConfig.xml"
cmake --build "$build" -j "$jobs"

# The binaries must be for the target, or the run below proves nothing.
file_arch=$(od -An -tx1 -j18 -N2 "$build/tests/multitracking_tests" | tr -d ' \n')
if [ "$file_arch" != "b700" ]; then
  echo "multitracking_tests is not an aarch64 executable (e_machine $file_arch)" >&2
  exit 1
fi
# The FFT must have taken its NEON path, not the portable one.
if [ -f "$root/fft/fft_vec.h" ]; then
  printf '#include "fft/fft_vec.h"\n#ifdef TK_FFT_VEC_SIMD_IS_SCALAR\n#error scalar FFT backend\n#endif\n' |
    aarch64-linux-gnu-g++ -std=c++17 -I"$root" -I"$root/include" -x c++ -fsyntax-only - ||
    { echo "the aarch64 build does not use the NEON FFT backend" >&2; exit 1; }
fi
# The tests whose threads contend for the library's lock stay native
# (normal, ASan and ThreadSanitizer runs): under qemu-user the threads test's
# five threads, and the executor thread that waits for the frame's lock,
# make no headway for many minutes, however the scheduling goes.
(cd "$build" && ctest --output-on-failure -j "$jobs" \
  -E '^(ConcurrentCalls[.].*|HostContract[.]ACallFromAnExecutorThreadWaitsForTheFrameToEnd)$')

# The same scenes must give the same bits on both platforms: compare the
# soak's results digest with a native build's when one is at hand.
native=${NATIVE_SOAK:-$root/build-test/tests/soak/multitracking_soak}
soak_args=(--frames 10000 --warmup 1000 --quiet)
arm_digest=$(qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/tests/soak/multitracking_soak" "${soak_args[@]}" |
  sed -n 's/^ *results digest //p')
echo "aarch64 soak (10000 frames): results digest $arm_digest"
if [ -x "$native" ]; then
  native_digest=$("$native" "${soak_args[@]}" | sed -n 's/^ *results digest //p')
  if [ -z "$arm_digest" ] || [ "$arm_digest" != "$native_digest" ]; then
    echo "results differ between aarch64 ($arm_digest) and $(uname -m) ($native_digest)" >&2
    exit 1
  fi
  echo "$(uname -m) soak gives the same digest"
else
  echo "no native soak at $native: digest not compared"
fi

# The CPU executor under the library: its records and raw outputs (patches,
# feature planes, energies, kernel spectra) must be the same bits as the
# native build's.
native_digest_bin=${NATIVE_HOST_DIGEST:-$root/build-test/tests/host_digest/host_executor_digest}
start=$(date +%s)
arm_status=0
arm_out=$(qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/tests/host_digest/host_executor_digest") ||
  arm_status=$?
echo "$arm_out" | sed 's/^/aarch64: /'
if [ "$arm_status" -ne 0 ]; then
  echo "host_executor_digest failed on aarch64 (exit $arm_status)" >&2
  exit 1
fi
echo "aarch64 executor digest run: $(($(date +%s) - start)) s under qemu"
arm_host=$(echo "$arm_out" | sed -n 's/^ *digest //p')
if [ -x "$native_digest_bin" ]; then
  native_out=$("$native_digest_bin")
  native_host=$(echo "$native_out" | sed -n 's/^ *digest //p')
  if [ -z "$arm_host" ] || [ "$arm_host" != "$native_host" ]; then
    echo "executor outputs differ between aarch64 and $(uname -m):" >&2
    diff <(echo "$arm_out") <(echo "$native_out") >&2 || true
    echo "(run both with --dump to find the first frame that differs)" >&2
    exit 1
  fi
  echo "$(uname -m) executor gives the same digest $native_host"
else
  echo "no native executor digest at $native_digest_bin: digest not compared"
fi
