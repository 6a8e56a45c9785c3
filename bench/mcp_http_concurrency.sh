#!/usr/bin/env bash
# 100 tool calls at once over `velmora mcp --http`, against the sandbox: every
# call must be answered, with its own id and a result, none lost. For each of
# RUNS alternated runs it times the 100 calls sent at once (one curl process
# each, all started together, on one session) and the same 100 calls sent one
# after another on one curl connection (the floor of one client waiting for
# each answer); it prints the medians, their ratio and the load average before
# and after. The calls are mail_list and folders_list in turn.
# VELMORA_BENCH_BINARY names the velmora to measure and VELMORA_BENCH_SANDBOX
# the sandbox (else velmora is built in VELMORA_BENCH_BUILD, default
# build/release, and the sandbox in build/bench-sandbox).
#
#   RUNS=7 CALLS=100 bench/mcp_http_concurrency.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
runs="${RUNS:-7}"
calls="${CALLS:-100}"
velmora="${VELMORA_BENCH_BINARY:-$build/velmora}"
source "$root/bench/sandbox_build.sh"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work" VELMORA_CONFIG="$work/config.json"
wait_for() { for _ in $(seq 200); do grep -q "$1" "$2" 2>/dev/null && return 0; sleep 0.05; done; cat "$2" >&2; return 1; }

# The sandbox, and the demo account signed in with a code and its PKCE verifier.
client_id="7d3c6f2e-5a1b-4c8d-9e0f-1a2b3c4d5e6f"
"$sandbox" --port 0 --quiet --client-id "$client_id" >"$work/sandbox.out" 2>&1 &
pids+=($!)
wait_for "listening on" "$work/sandbox.out"
sandbox_url="$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$work/sandbox.out" | head -1)"
verifier="$(head -c 48 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=\n')"
challenge="$(printf %s "$verifier" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=\n')"
scopes="openid%20profile%20offline_access%20User.Read%20Mail.ReadWrite%20Mail.Send%20Calendars.ReadWrite"
redirect="http%3A%2F%2Flocalhost%3A8765%2Fcallback"
location="$(curl -s -o /dev/null -w '%{redirect_url}' "$sandbox_url/common/oauth2/v2.0/authorize?client_id=$client_id&code_challenge=$challenge&code_challenge_method=S256&prompt=select_account&redirect_uri=$redirect&response_type=code&scope=$scopes&state=st")"
code="$(printf %s "$location" | sed -n 's/.*[?&]code=\([^&]*\).*/\1/p')"
tokens="$(curl -s "$sandbox_url/common/oauth2/v2.0/token" -d "client_id=$client_id&code=$code&code_verifier=$verifier&grant_type=authorization_code&redirect_uri=$redirect&scope=$scopes")"
field() { python3 -c "import json,sys; print(json.load(sys.stdin)[sys.argv[1]])" "$1"; }
access="$(printf %s "$tokens" | field access_token)"
refresh="$(printf %s "$tokens" | field refresh_token)"
user_id="$(curl -s -H "Authorization: Bearer $access" "$sandbox_url/v1.0/me" | field id)"
cat >"$VELMORA_CONFIG" <<EOF
{"client_id":"$client_id","accounts":[{"id":"$user_id","username":"dana.whitfield@larkspur.example","access_token":"$access","refresh_token":"$refresh","token_expiry":$(( $(date +%s) + 3000 ))}],"active_account":"$user_id"}
EOF
export GRAPH_API_URL="$sandbox_url/v1.0"

"$velmora" mcp --http 0 2>"$work/mcp.err" &
pids+=($!)
wait_for "bearer token is in" "$work/mcp.err"
port="$(sed -n 's|.*serving http://127.0.0.1:\([0-9]*\)/mcp.*|\1|p' "$work/mcp.err")"
token="$(cat "$(sed -n 's|.*the bearer token is in ||p' "$work/mcp.err")")"
url="http://127.0.0.1:$port/mcp"
headers=(-H "Authorization: Bearer $token" -H "Content-Type: application/json" -H "Accept: application/json, text/event-stream")
session="$(curl -s -D - -o /dev/null "${headers[@]}" "$url" \
  -d '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' |
  tr -d '\r' | sed -n 's/^Mcp-Session-Id: //p')"
headers+=(-H "Mcp-Session-Id: $session" -H "MCP-Protocol-Version: 2025-11-25")
for i in $(seq "$calls"); do
  tool=$([ $((i % 2)) -eq 0 ] && echo mail_list || echo folders_list)
  printf '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"%s","arguments":{}}}' "$i" "$tool" >"$work/call$i.json"
done

# Every answer present, each a result with its own id: the count of good answers.
count_answers() {
  python3 - "$1" "$calls" <<'EOF'
import json, sys, pathlib
d, n = pathlib.Path(sys.argv[1]), int(sys.argv[2])
ids = set()
for i in range(1, n + 1):
    try:
        a = json.loads((d / f"answer{i}.json").read_text())
    except Exception:
        continue
    if a.get("id") == i and "result" in a and not a["result"].get("isError"):
        ids.add(i)
print(len(ids))
EOF
}

at_once() {
  rm -f "$work"/answer*.json
  local curls=()
  for i in $(seq "$calls"); do
    curl -s "${headers[@]}" "$url" --data-binary "@$work/call$i.json" -o "$work/answer$i.json" &
    curls+=($!)
  done
  wait "${curls[@]}" || true
}
one_by_one() {
  rm -f "$work"/answer*.json
  local args=()
  for i in $(seq "$calls"); do
    args+=("${headers[@]}" "$url" --data-binary "@$work/call$i.json" -o "$work/answer$i.json")
    [ "$i" -lt "$calls" ] && args+=(--next)
  done
  curl -s "${args[@]}"
}
now() { date +%s.%N; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
concurrent=() sequential=()
for run in $(seq "$runs"); do
  t0="$(now)"; at_once; t1="$(now)"
  got="$(count_answers "$work")"
  [ "$got" -eq "$calls" ] || { echo "run $run: $got of $calls calls answered at once" >&2; exit 1; }
  concurrent+=("$(awk "BEGIN {printf \"%.3f\", $t1 - $t0}")")
  t0="$(now)"; one_by_one; t1="$(now)"
  got="$(count_answers "$work")"
  [ "$got" -eq "$calls" ] || { echo "run $run: $got of $calls calls answered one by one" >&2; exit 1; }
  sequential+=("$(awk "BEGIN {printf \"%.3f\", $t1 - $t0}")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
mc="$(median "${concurrent[@]}")" ms="$(median "${sequential[@]}")"
echo "$calls calls, all answered, none lost, in each of $runs runs"
echo "at once:       median ${mc}s (runs: ${concurrent[*]})"
echo "one by one:    median ${ms}s (runs: ${sequential[*]})"
echo "ratio at once / one by one: $(awk "BEGIN {printf \"%.3f\", $mc / $ms}")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
