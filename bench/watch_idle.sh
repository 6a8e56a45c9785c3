#!/usr/bin/env bash
# The idle cost of a watch: `velmora mail watch --interval 10s` against a
# stand-in inbox of 500 messages where nothing changes. Once the baseline
# synchronisation is over (its 5 requests served and the process quiet),
# bench/watch_probe.py reads the process's CPU time, then again after
# SECONDS_WATCHED (default 60) seconds of idle polling, and reports the
# difference (user + system, against the target of under 50 ms), the wake-ups
# (voluntary context switches) and polls in that time and the resident set; the
# start-up and the baseline are not counted. RUNS runs (default 3), medians.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
source "$root/bench/signed_in.sh"
seconds="${SECONDS_WATCHED:-60}"

start_server watch_server.py 500
export GRAPH_API_URL="$base/v1.0"
python3 "$root/bench/watch_probe.py" --runs "${RUNS:-3}" --stats "$base/__stats" --reset "$base/__reset" \
  --key baseline_requests --baseline 5 --idle "$seconds" -- "$velmora" mail watch --interval 10s
echo "(target: under 50 ms of CPU for the idle time)"
