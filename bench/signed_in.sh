# Sourced by the benchmarks that run velmora against a stand-in Graph, after
# release_build.sh: sets velmora (the binary to measure), work (a temporary
# directory, removed on exit), HOME (work) and VELMORA_CONFIG (one signed-in
# account whose token lasts until 2100, so nothing is renewed). start_server
# SCRIPT ARGS... starts a stand-in from bench/ that prints its port, waits for
# the port and sets server_pid and base ("http://127.0.0.1:PORT", or with
# scheme=https "https://..."); stop_server ends it, and so does the exit.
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

start_server() {
  rm -f "$work/port"
  python3 "$root/bench/$1" "${@:2}" >"$work/port" &
  server_pid=$!
  for _ in $(seq 1 600); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || { echo "bench: $1 did not start" >&2; exit 1; }
  base="${scheme:-http}://127.0.0.1:$(cat "$work/port")"
}
