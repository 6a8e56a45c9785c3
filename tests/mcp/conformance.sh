#!/usr/bin/env bash
# Runs the MCP conformance suite's server scenarios against `velmora mcp --http`
# of the test-only build that has the suite's fixture tools, through a proxy that
# holds the bearer token. Scenarios known to fail are listed, with their reasons,
# in the baseline file; any other failure, or a listed scenario that passes, fails.
# Usage: conformance.sh NODE CONFORMANCE_PREFIX VELMORA_FIXTURES BASELINE PROXY
set -euo pipefail
node="$1" prefix="$2" velmora="$3" baseline="$4" proxy="$5"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP_RESULTS:-}" ] && cp -r "$work/results" "$KEEP_RESULTS" 2>/dev/null; rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" VELMORA_CONFIG="$work/home/.config/velmora/config.json"
mkdir -p "$HOME"

"$velmora" mcp --http 0 2>"$work/server.err" &
pids+=($!)
for _ in $(seq 100); do
  grep -q 'bearer token is in' "$work/server.err" 2>/dev/null && break
  sleep 0.1
done
port="$(sed -n 's|.*serving http://127.0.0.1:\([0-9]*\)/mcp.*|\1|p' "$work/server.err")"
token_file="$(sed -n 's|.*the bearer token is in ||p' "$work/server.err")"
[ -n "$port" ] && [ -f "$token_file" ] || { cat "$work/server.err" >&2; exit 1; }

"$node" "$proxy" "$port" "$token_file" >"$work/proxy.out" &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/proxy.out" ] && break
  sleep 0.1
done
proxy_port="$(head -1 "$work/proxy.out")"

cd "$work"
"$node" "$prefix/node_modules/@modelcontextprotocol/conformance/dist/index.js" server --suite all \
  --url "http://127.0.0.1:$proxy_port/mcp" --expected-failures "$baseline" -o "$work/results"
