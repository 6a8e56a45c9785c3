#!/usr/bin/env bash
# Listing throughput against curl. For each scenario a Graph stand-in on
# 127.0.0.1 serves the pages, and `velmora mail list` runs alternately with one
# curl process fetching the same URLs over one connection (the floor): medians
# of RUNS alternated runs, their ratio, peak memory against the size of what
# velmora prints, and the TCP connections and requests of each run. Every
# scenario's figures come with the load average of its batch.
#
# Scenarios: 1,000 pages of 100 with --all; 100 pages of 100 with --all; one
# page of 25 (the default listing); "delta", a first synchronisation of an inbox
# of 100,000 messages (1,000 pages of 100, `mail delta --folder inbox`); "watch", the baseline
# synchronisation of `mail watch` over the same inbox (no curl: its CPU time and
# peak memory, measured from outside by bench/watch_probe.py); "events", a
# calendar of 10,000 events (100 pages of 100, `calendar list --all`). Standard
# output goes to /dev/null, except in "1000file" (the 1,000 pages with both
# programs' output on a regular file made anew for each run), "deltafile" (the
# delta likewise) and "1000pipe" (on a pipe that the harness drains). "https-file" and "https-pipe" are those two
# over HTTPS: the stand-in serves TLS with a certificate made for this run
# (openssl, in the temporary directory), which velmora trusts through
# SSL_CERT_FILE and curl through --cacert.
#
#   RUNS=15 SCENARIOS="1000 1000file 1000pipe 100 25 delta deltafile watch events https-file https-pipe" bench/paging.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
source "$root/bench/signed_in.sh"
runs="${RUNS:-15}"
scenarios="${SCENARIOS:-1000 1000file 1000pipe 100 25 delta deltafile watch events https-file https-pipe}"
select='%24select=id%2Csubject%2CbodyPreview%2Cfrom%2CtoRecipients%2CccRecipients%2CreceivedDateTime%2CsentDateTime%2CisRead%2ChasAttachments%2CwebLink%2CparentFolderId%2Ccategories%2Cimportance%2CisDraft%2CconversationId%2CbccRecipients'

# A certificate for 127.0.0.1, made only when an https scenario asks.
certificate() {
  [ -f "$work/cert.pem" ] && return
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
}

for scenario in $scenarios; do
  kind=messages path=/v1.0/me/messages extra_header="" output=() tls=() curl_tls=() scheme=http
  first_query="%24orderby=receivedDateTime+desc&$select&%24top=100"
  case "$scenario" in
    25) pages=1; args=(mail list); first_query="%24orderby=receivedDateTime+desc&$select&%24top=25" ;;
    delta | deltafile | watch)
      pages=1000; kind=delta; path=/v1.0/me/mailFolders/inbox/messages/delta; args=(mail delta --folder inbox)
      first_query=""; extra_header="Prefer: odata.maxpagesize=100"
      if [ "$scenario" = deltafile ]; then output=(--stdout-file "$work/run.out"); fi ;;
    events)
      pages=100; kind=events; path=/v1.0/me/events; args=(calendar list --all)
      first_query="%24orderby=start%2FdateTime&%24select=id%2Csubject%2CbodyPreview%2Cstart%2Cend%2Clocation%2Corganizer%2Cattendees%2CisAllDay%2CisCancelled%2CisOnlineMeeting%2ConlineMeeting%2CwebLink&%24top=100" ;;
    1000file | https-file) pages=1000; args=(mail list --all); output=(--stdout-file "$work/run.out") ;;
    1000pipe | https-pipe) pages=1000; args=(mail list --all); output=(--stdout-pipe) ;;
    *) pages="$scenario"; args=(mail list --all) ;;
  esac
  if [[ "$scenario" == https-* ]]; then
    certificate
    scheme=https tls=("$work/cert.pem" "$work/key.pem") curl_tls=(--cacert "$work/cert.pem")
    # CURL_CA_BUNDLE, when set, would come before SSL_CERT_FILE (for curl as for velmora).
    unset CURL_CA_BUNDLE SSL_CERT_DIR
    export SSL_CERT_FILE="$work/cert.pem"
  fi
  start_server paging_server.py "$pages" 100 "$kind" ${tls[@]+"${tls[@]}"}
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
  # One run ahead, which also has the stand-in build its pages.
  "$velmora" "${args[@]}" >"$work/out.json"
  printed="$(stat -c %s "$work/out.json")"
  if [ "$scenario" = watch ]; then
    echo "== watch baseline of ${pages} page(s) of $kind: velmora mail watch --folder inbox --interval 1h"
    python3 "$root/bench/watch_probe.py" --runs "$runs" --stats "$base/__stats" --reset "$base/__reset" \
      --key requests --baseline "$pages" -- "$velmora" mail watch --folder inbox --interval 1h
    echo "(target: peak RSS at most 25 MB)"
  else
    echo "== ${pages} page(s) of $kind over $scheme: velmora ${args[*]} ($((printed / 1000)) kB printed) against curl"
    python3 "$root/bench/compare.py" --runs "$runs" --stats "$base/__stats" --reset "$base/__reset" \
      --output-bytes "$printed" ${output[@]+"${output[@]}"} "velmora=$velmora ${args[*]}" \
      "curl=curl -s ${curl_tls[*]} -K $work/urls"
  fi
  stop_server
done
