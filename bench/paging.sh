#!/usr/bin/env bash
# Listing throughput against curl. For each scenario a Graph stand-in on
# 127.0.0.1 serves the pages, and `velmora mail list` runs alternately with one
# curl process fetching the same URLs over one connection (the floor): medians
# of RUNS alternated runs, their ratio, peak memory against the size of what
# velmora prints, and the TCP connections and requests of each run.
#
# Scenarios: 1,000 pages of 100 with --all; 100 pages of 100 with --all; one
# page of 25 (the default listing); "delta", a first synchronisation of an inbox
# of 100,000 messages (1,000 pages of 100, `mail delta`); "events", a calendar
# of 10,000 events (100 pages of 100, `calendar list --all`); "1000file", the
# 1,000 pages with standard output on a regular file (both programs' output goes
# to a file made anew for each run), the others to /dev/null.
#
#   RUNS=15 SCENARIOS="1000 1000file 100 25 delta events" bench/paging.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
runs="${RUNS:-15}"
scenarios="${SCENARIOS:-1000 1000file 100 25 delta events}"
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
  kind=messages path=/v1.0/me/messages extra_header="" to_file=()
  first_query="%24orderby=receivedDateTime+desc&$select&%24top=100"
  case "$scenario" in
    25) pages=1; args=(mail list); first_query="%24orderby=receivedDateTime+desc&$select&%24top=25" ;;
    delta)
      pages=1000; kind=delta; path=/v1.0/me/mailFolders/inbox/messages/delta; args=(mail delta)
      first_query=""; extra_header="Prefer: odata.maxpagesize=100" ;;
    events)
      pages=100; kind=events; path=/v1.0/me/events; args=(calendar list --all)
      first_query="%24orderby=start%2FdateTime&%24select=id%2Csubject%2CbodyPreview%2Cstart%2Cend%2Clocation%2Corganizer%2Cattendees%2CisAllDay%2CisCancelled%2CisOnlineMeeting%2ConlineMeeting%2CwebLink&%24top=100" ;;
    1000file) pages=1000; args=(mail list --all); to_file=(--stdout-file "$work/run.out") ;;
    *) pages="$scenario"; args=(mail list --all) ;;
  esac
  rm -f "$work/port"
  python3 "$root/bench/paging_server.py" "$pages" 100 "$kind" >"$work/port" &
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
    if [ -n "$extra_header" ]; then echo "header = \"$extra_header\""; fi
    echo "url = \"$base$path${first_query:+?$first_query}\""
    for ((i = 1; i < pages; i++)); do echo "url = \"$base$path?%24top=100&%24skip=$((i * 100))\""; done
  } >"$work/urls"
  "$velmora" "${args[@]}" >"$work/out.json"
  printed="$(stat -c %s "$work/out.json")"
  echo "== ${pages} page(s) of $kind: velmora ${args[*]} ($((printed / 1000)) kB printed) against curl"
  python3 "$root/bench/compare.py" --runs "$runs" --stats "$base/__stats" --reset "$base/__reset" \
    --output-bytes "$printed" ${to_file[@]+"${to_file[@]}"} "velmora=$velmora ${args[*]}" "curl=curl -s -K $work/urls"
  stop_server
done
