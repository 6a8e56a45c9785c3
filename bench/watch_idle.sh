#!/usr/bin/env bash
# The idle cost of a watch: `velmora mail watch --interval 10s` runs for 60
# seconds against a stand-in inbox of 500 messages where nothing changes, then
# gets SIGINT. Reports the CPU time (user + system) the process used in all,
# from the rusage of the reaped child, against the target of under 50 ms.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
seconds="${SECONDS_WATCHED:-60}"

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$root/bench/watch_server.py" 500 >"$work/port" &
server_pid=$!
for _ in $(seq 1 600); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"

export HOME="$work" VELMORA_CONFIG="$work/config.json" GRAPH_API_URL="$base/v1.0"
cat >"$VELMORA_CONFIG" <<JSON
{"client_id":"","accounts":[{"id":"u1","username":"bench@example.com","access_token":"bench","refresh_token":"r","token_expiry":4102444800}],"active_account":"u1"}
JSON

python3 - "${VELMORA_BENCH_BINARY:-$build/velmora}" "$seconds" "$base" <<'PY'
import json, os, signal, subprocess, sys, time, urllib.request
binary, seconds, base = sys.argv[1], float(sys.argv[2]), sys.argv[3]
child = subprocess.Popen([binary, "mail", "watch", "--interval", "10s"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
time.sleep(seconds)
child.send_signal(signal.SIGINT)
_, status, usage = os.wait4(child.pid, 0)
out, err = child.stdout.read(), child.stderr.read()
stats = json.load(urllib.request.urlopen(base + "/__stats"))
cpu_ms = (usage.ru_utime + usage.ru_stime) * 1e3
print(f"watched {seconds:.0f} s at a 10 s interval: baseline requests {stats['baseline_requests']}, "
      f"polls {stats['polls']}, Prefer headers {stats['prefer']}")
print(f"exit status {os.waitstatus_to_exitcode(status)}, stdout {len(out)} bytes, stderr {len(err)} bytes")
print(f"CPU user {usage.ru_utime * 1e3:.1f} ms + system {usage.ru_stime * 1e3:.1f} ms = {cpu_ms:.1f} ms "
      f"(target < 50 ms), peak RSS {usage.ru_maxrss / 1024:.1f} MB")
PY
