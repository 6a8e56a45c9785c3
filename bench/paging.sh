#!/usr/bin/env bash
# Walks 1,000 pages of 100 messages on 127.0.0.1 with `velmora mail list --all`
# and, as the floor, with one curl process fetching the same 1,000 URLs over one
# connection. Reports wall time, peak memory and TCP connections opened for
# each, and velmora's ratios against the floor and against the size of the
# records it printed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BENCH_BUILD:-$root/build/release}"
pages="${PAGES:-1000}"
"$root/scripts/deps"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target velmora -j2 >/dev/null

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$root/bench/paging_server.py" "$pages" >"$work/port" &
server_pid=$!
for _ in $(seq 1 600); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
base="http://127.0.0.1:$port"

export HOME="$work" VELMORA_CONFIG="$work/config.json" GRAPH_API_URL="$base/v1.0"
cat >"$VELMORA_CONFIG" <<JSON
{"client_id":"","accounts":[{"id":"u1","username":"bench@example.com","access_token":"bench","refresh_token":"r","token_expiry":4102444800}],"active_account":"u1"}
JSON

stats() { curl -s "$base/__stats"; }
field() { python3 -c "import json,sys; print(json.load(sys.stdin)['$1'])"; }
rss_kb() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
wall_s() { awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$1" | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }'; }

# velmora: the timed walk discards its output as curl's does; a second walk
# keeps it to measure the records.
curl -s "$base/__reset" >/dev/null
/usr/bin/time -v "$build/velmora" mail list --all >/dev/null 2>"$work/velmora.time"
v_stats="$(stats)"
"$build/velmora" mail list --all >"$work/out.json"
v_conns="$(echo "$v_stats" | field connections)"
v_reqs="$(echo "$v_stats" | field requests)"
v_wall="$(wall_s "$work/velmora.time")"
v_rss="$(rss_kb "$work/velmora.time")"
records_bytes="$(stat -c %s "$work/out.json")"
messages="$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))))" "$work/out.json")"

# the floor: one curl process, the same URLs, one connection
{
  echo "url = \"$base/v1.0/me/messages?%24top=100\""
  for ((i = 1; i < pages; i++)); do echo "url = \"$base/v1.0/me/messages?%24top=100&%24skip=$((i * 100))\""; done
} >"$work/urls"
curl -s "$base/__reset" >/dev/null
/usr/bin/time -v curl -s -K "$work/urls" -o /dev/null 2>"$work/curl.time" >/dev/null
c_stats="$(stats)"
c_conns="$(echo "$c_stats" | field connections)"
c_reqs="$(echo "$c_stats" | field requests)"
c_wall="$(wall_s "$work/curl.time")"
c_rss="$(rss_kb "$work/curl.time")"

python3 - "$pages" "$messages" "$records_bytes" "$v_wall" "$v_rss" "$v_conns" "$v_reqs" "$c_wall" "$c_rss" "$c_conns" "$c_reqs" <<'PY'
import sys
pages, messages, records, v_wall, v_rss, v_conns, v_reqs, c_wall, c_rss, c_conns, c_reqs = sys.argv[1:]
v_wall, c_wall = float(v_wall), float(c_wall)
v_rss, c_rss, records = int(v_rss) * 1024, int(c_rss) * 1024, int(records)
print(f"pages {pages}, messages printed {messages}, records as JSON {records / 1e6:.1f} MB")
print(f"{'':8} {'wall s':>8} {'peak MB':>9} {'TCP conns':>10} {'requests':>9}")
print(f"{'velmora':8} {v_wall:8.2f} {v_rss / 1e6:9.1f} {v_conns:>10} {v_reqs:>9}")
print(f"{'curl':8} {c_wall:8.2f} {c_rss / 1e6:9.1f} {c_conns:>10} {c_reqs:>9}")
print(f"wall time velmora / curl floor = {v_wall / c_wall:.2f}x (target <= 1.3x)")
print(f"peak memory / records as JSON  = {v_rss / records:.2f}x (target < 3x)")
print(f"connections: {v_conns} (target 1)")
PY
