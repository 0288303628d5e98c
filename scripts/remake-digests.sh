#!/bin/bash
# Re-makes tests/host_digest/expected_digests.txt from a build's digest
# programs: the comment header is kept, the values are replaced by what the
# build prints now. Run it after a change that alters outputs on purpose and
# commit the file with the change.
#
# Usage: scripts/remake-digests.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
file=$root/tests/host_digest/expected_digests.txt
digests=$build/tests/host_digest

cmake --build "$build" --target host_executor_digest sample_clip_digest
values=$({ "$digests/host_executor_digest"; "$digests/sample_clip_digest"; } |
  sed -n 's/^expect //p')
if [ "$(echo "$values" | wc -l)" -ne 3 ]; then
  echo "expected three digests, got:" >&2
  echo "$values" >&2
  exit 1
fi
{ grep '^#' "$file"; echo "$values"; } >"$file.new"
mv "$file.new" "$file"
echo "$file:"
grep -v '^#' "$file"
