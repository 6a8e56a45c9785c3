#!/usr/bin/env bash
# Listing throughput against curl. For each scenario a Graph stand-in on
# 127.0.0.1 serves the pages, and `velmora mail list` runs alternately with one
# curl process fetching the same URLs over one connection (the floor): medians
# of RUNS alternated runs, their ratio, peak memory against the size of what
# velmora prints, and the TCP connections and requests of each run.
#
# Scenarios: 1,000 pages of 100 with --all; 100 pages of 100 with --all; one
# page of 25 (the default listing).
#
#   RUNS=15 SCENARIOS="1000 100 25" bench/paging.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BENCH_BUILD:-$root/build/release}"
runs="${RUNS:-15}"
scenarios="${SCENARIOS:-1000 100 25}"
"$root/scripts/deps"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target velmora -j2 >/dev/null
velmora="${VELMORA_BENCH_BINARY:-$build/velmora}"

work="$(mktemp -d)"
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=""
}
trap 'stop_server; rm -rf "$work"' EXIT

export HOME="$work" VELMORA_CONFIG="$work/config.json"
cat >"$VELMORA_CONFIG" <<JSON
{"client_id":"","accounts":[{"id":"u1","username":"bench@example.com","access_token":"bench","refresh_token":"r","token_expiry":4102444800}],"active_account":"u1"}
JSON
select='%24select=id%2Csubject%2CbodyPreview%2Cfrom%2CtoRecipients%2CccRecipients%2CreceivedDateTime%2CsentDateTime%2CisRead%2ChasAttachments%2CwebLink%2CparentFolderId%2Ccategories%2Cimportance%2CisDraft%2CconversationId%2CbccRecipients'

for scenario in $scenarios; do
  if [ "$scenario" = 25 ]; then pages=1; top=25; args=(mail list); else pages="$scenario"; top=100; args=(mail list --all); fi
  rm -f "$work/port"
  python3 "$root/bench/paging_server.py" "$pages" 100 >"$work/port" &
  server_pid=$!
  for _ in $(seq 1 600); do [ -s "$work/port" ] && break; sleep 0.1; done
  base="http://127.0.0.1:$(cat "$work/port")"
  export GRAPH_API_URL="$base/v1.0"

  # curl asks for the same URLs as velmora, with the same headers, in one process.
  {
    echo 'header = "Authorization: Bearer bench"'
    echo 'header = "Accept: application/json"'
    echo 'user-agent = "velmora-cli/1.0 (example.org/velmora)"'
    echo 'compressed'
    echo "url = \"$base/v1.0/me/messages?%24orderby=receivedDateTime+desc&$select&%24top=$top\""
    for ((i = 1; i < pages; i++)); do echo "url = \"$base/v1.0/me/messages?%24top=100&%24skip=$((i * 100))\""; done
  } >"$work/urls"
  "$velmora" "${args[@]}" >"$work/out.json"
  printed="$(stat -c %s "$work/out.json")"
  echo "== ${pages} page(s) of ${top}: velmora ${args[*]} ($((printed / 1000)) kB printed) against curl"
  python3 "$root/bench/compare.py" --runs "$runs" --stats "$base/__stats" --reset "$base/__reset" \
    --output-bytes "$printed" "velmora=$velmora ${args[*]}" "curl=curl -s -K $work/urls"
  stop_server
done
