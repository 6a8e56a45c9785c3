#!/usr/bin/env bash
# Times `velmora version` against `curl --version` (a program on the same
# network libraries) and /bin/true, alternating their runs, and prints the
# medians and the ratios.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
runs="${RUNS:-101}"

export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
python3 "$root/bench/compare.py" --runs "$runs" --warmup 10 \
  "velmora=${VELMORA_BENCH_BINARY:-$build/velmora} version" "curl=curl --version" "true=/bin/true"
