#!/usr/bin/env bash
# Times `velmora schema` (every command's schemas, about 100 kB of JSON) and
# `velmora schema mail list` (one command's) against `velmora version`,
# alternating their runs, and prints the medians and the ratios.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
runs="${RUNS:-101}"
velmora="${VELMORA_BENCH_BINARY:-$build/velmora}"

export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
python3 "$root/bench/compare.py" --runs "$runs" --warmup 10 \
  "schema=$velmora schema" "schema-one=$velmora schema mail list" "version=$velmora version"
