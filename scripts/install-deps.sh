#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the
# tools and the sample clip need. Idempotent; run as root (or with sudo).
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config binutils clang-format clang-14
  # the library: control file reader
  libtinyxml2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev libdlib-dev
  # host executor and tools
  libyuv-dev libopencv-dev libopencv-contrib-dev opencv-data libcli11-dev
  # the Python module, its tests and its pip install from the checkout
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-opencv
  python3-setuptools python3-pip python3-venv
  # real photographs for the sample clip and end-to-end tests
  python3-pyglet puzzle-jigsaw python3-skimage opencv-doc
)
# The OpenCL executor (host/opencl) and its tests: the loader and headers to
# build it, PoCL to run its kernels on the CPU. x86_64 only; elsewhere the
# build leaves the OpenCL executor out.
if [ "$(uname -m)" = "x86_64" ]; then
  packages+=(ocl-icd-opencl-dev opencl-c-headers pocl-opencl-icd)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
