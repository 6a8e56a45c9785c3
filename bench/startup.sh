#!/usr/bin/env bash
# Times `velmora version` against `curl --version` (a program on the same
# network libraries) and /bin/true, alternating their runs, and prints the
# medians and the ratios.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BENCH_BUILD:-$root/build/release}"
runs="${RUNS:-101}"
"$root/scripts/deps"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target velmora -j2 >/dev/null

export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
python3 "$root/bench/compare.py" --runs "$runs" --warmup 10 \
  "velmora=${VELMORA_BENCH_BINARY:-$build/velmora} version" "curl=curl --version" "true=/bin/true"
