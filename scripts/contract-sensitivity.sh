#!/usr/bin/env bash
# Rewrites the sensitivity table of docs/executor-contract.md from a fresh
# `multitrack check-executor --sensitivity` run of the build in build/ (or
# the folder named by MULTITRACK_BUILD_DIR): about a minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MULTITRACK_BUILD_DIR:-$root/build}
tool="$build/tools/multitrack"
doc="$root/docs/executor-contract.md"
[ -x "$tool" ] || { echo "contract-sensitivity.sh: no $tool; build the tools first" >&2; exit 1; }
measured=$("$tool" check-executor --sensitivity)
# "spectra (16-18)   1e-07 | a b c d | e f g" -> "| spectra | 1e-7 | a | ... | g |"
rows=$(printf '%s\n' "$measured" | awk -F'|' '
  /^(spectra|features|energy) / {
    n = split($1, head, " "); noise = head[n]; sub(/e-0/, "e-", noise)
    split($2, step, " "); split($3, clip, " ")
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", head[1], noise,
      step[1], step[2], step[3], step[4], clip[1], clip[2], clip[3]
  }')
[ -n "$rows" ] || { echo "contract-sensitivity.sh: the tool printed no table:" >&2; echo "$measured" >&2; exit 1; }
# The table is the header line beginning "| outputs | noise |", its rule and
# the rows up to the first line that is not a table row.
ROWS="$rows" awk '
  /^\| outputs \| noise \|/ { print; getline; print; print ENVIRON["ROWS"]; skip = 1; next }
  skip && /^\|/ { next }
  { skip = 0; print }' "$doc" >"$doc.tmp"
mv "$doc.tmp" "$doc"
echo "contract-sensitivity.sh: $(printf '%s\n' "$rows" | wc -l) rows written to $doc"
