#!/usr/bin/env bash
# The size of what `velmora mcp` answers to tools/list, which a client puts in
# a model's context on every turn: the whole JSON-RPC answer in bytes and in
# tokens (bytes / 4), for the default tool set and for --read-only, and each
# tool's share. The goal is at most 8,000 tokens for the default set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
velmora="${VELMORA_BENCH_BINARY:-$build/velmora}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" VELMORA_CONFIG="$work/config.json"

python3 - "$velmora" <<'PY'
import json, subprocess, sys

velmora = sys.argv[1]
init = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}
listing = {"jsonrpc": "2.0", "id": 1, "method": "tools/list"}

def answer(flags):
    lines = json.dumps(init) + "\n" + json.dumps(listing) + "\n"
    out = subprocess.run([velmora, "mcp", *flags], input=lines.encode(), stdout=subprocess.PIPE, check=True).stdout
    for line in out.decode().splitlines():
        if json.loads(line).get("id") == 1:
            return line
    raise SystemExit("no tools/list answer")

for name, flags in (("default", []), ("--read-only", ["--read-only"])):
    line = answer(flags)
    tools = json.loads(line)["result"]["tools"]
    size = len(line.encode())
    print(f"{name}: {len(tools)} tools, {size} bytes, {size // 4} tokens (bytes/4)")
    if name == "default":
        print(f"  goal: at most 8000 tokens: {'met' if size // 4 <= 8000 else 'MISSED'}")
        for t in sorted(tools, key=lambda t: -len(json.dumps(t, separators=(',', ':')))):
            whole = len(json.dumps(t, separators=(',', ':')).encode())
            inp = len(json.dumps(t["inputSchema"], separators=(',', ':')).encode())
            out = len(json.dumps(t["outputSchema"], separators=(',', ':')).encode())
            print(f"  {t['name']:28} {whole:6} bytes (input schema {inp}, output schema {out})")
PY
