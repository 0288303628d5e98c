#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job on its embedded
# default: a sample clip made from real pet photographs, replayed through
# the library into ./out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMULTITRACK_CONFIG_PATH="$build/etc/MultiTrackingConfig.xml" -DMULTITRACK_BUILD_BENCH=OFF
cmake --build "$build"
cd "$root" && "$build/tools/multitrack"
