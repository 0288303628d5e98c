#!/usr/bin/env bash
# Measures the library against its peers and rewrites docs/report/ and, with
# the tuned control file, docs/report-tuned/ (about 15 minutes each). Its
# work folders are under build/; the checkout is left as it was but for the
# two report folders. Besides
# the build's packages it needs the real dog footage and Node.js for the body
# detector that labels it: the reports hold the footage, so when either
# cannot be had the script stops with the reason and writes no report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail() {
  echo "report.sh: no report without the real footage: $*" >&2
  exit 1
}
bash "$root/scripts/install-deps.sh"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
missing=()
dpkg-query -W -f='${Status}' forensics-samples-files 2>/dev/null | grep -q "install ok installed" ||
  missing+=(forensics-samples-files)
# A Node.js of another origin (with its own npm) serves as well as Debian's.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update || fail "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}" ||
    fail "cannot install ${missing[*]}"
fi
clip=$(dpkg -L forensics-samples-files 2>/dev/null | grep '/movie1/VID_20191220_170832.mp4$' || true)
[ -n "$clip" ] && [ -f "$clip" ] ||
  fail "the package forensics-samples-files holds no movie1/VID_20191220_170832.mp4"
node -e 'process.exit(0)' 2>/dev/null || fail "node does not run"
# The detector's packages come from the npm registry, pinned by the lock
# file; their install scripts are not run.
(cd "$root/scripts/bodies" && npm ci --ignore-scripts --no-audit --no-fund) ||
  fail "npm ci in scripts/bodies failed (the body detector's packages)"
[ -f "$root/scripts/bodies/node_modules/@vladmandic/human/models/centernet.json" ] ||
  fail "scripts/bodies/node_modules lacks @vladmandic/human's models/centernet.json"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMULTITRACK_CONFIG_PATH="$build/etc/MultiTrackingConfig.xml" -DMULTITRACK_BUILD_BENCH=OFF
cmake --build "$build"
cd "$root"
# The control files' paths, as the build names them.
. "$build/control-files.sh"
# The revision measured, taken once before either run writes its report into
# the tree, so that the tuned run does not see the first run's report as an
# uncommitted change.
# scripts/figures.sh, which measures more in the same run, hands its own in
# MULTITRACK_REVISION, so that all the figures of the run name one.
revision=${MULTITRACK_REVISION:-}
if [ -z "$revision" ]; then
  revision=$(git -C "$root" rev-parse --short HEAD)
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
    revision="$revision with uncommitted changes"
fi
"$build/tools/multitrack" report --out docs/report --work "$build/report-work" \
  --revision "$revision"
# The same with the tuned control file: holds that cover the generated
# clips' detector gaps, and a box that stays put at low confidence.
"$build/tools/multitrack" report --out docs/report-tuned --work "$build/report-work-tuned" \
  --revision "$revision" --control "$MULTITRACK_TUNED_CONTROL_FILE"
