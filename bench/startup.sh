#!/usr/bin/env bash
# Times `velmora version` against `curl --version` (a program on the same
# network libraries) and /bin/true, and prints the medians and the ratios.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
"$root/scripts/deps"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora >/dev/null

export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
json="$HOME/startup.json"
hyperfine -N --warmup 20 --runs 300 --export-json "$json" \
  "$build/velmora version" "curl --version" "/bin/true" >/dev/null

python3 - "$json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
names = list(results)
velmora, curl, true = (results[n] for n in names)
for n in names:
    print(f"{n:<40} median {results[n]*1e3:8.3f} ms")
print(f"velmora / curl  = {velmora/curl:.2f}x")
print(f"velmora / true  = {velmora/true:.2f}x")
PY
