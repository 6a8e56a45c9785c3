#!/usr/bin/env bash
# `mail get` through one open `velmora mcp` session (one tools/call after
# another) against `velmora mail get` started as a new process each time, both
# against velmora-sandbox on 127.0.0.1. The two alternate, RUNS times each (101
# by default); prints the medians of the wall times and their ratio (MCP /
# process; the goal is at most 0.5).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
runs="${RUNS:-101}"
velmora="${VELMORA_BENCH_BINARY:-$build/velmora}"
source "$root/bench/sandbox_build.sh"

work="$(mktemp -d)"
sandbox_pid=""
cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$sandbox" --port 0 --quiet >"$work/sandbox.out" 2>"$work/sandbox.err" &
sandbox_pid=$!
for _ in $(seq 1 300); do grep -q "listening on" "$work/sandbox.out" 2>/dev/null && break; sleep 0.1; done
base="$(sed -n 's/^listening on //p' "$work/sandbox.out" | head -1)"
[ -n "$base" ] || { echo "velmora-sandbox did not start: $(cat "$work/sandbox.err")" >&2; exit 1; }

export HOME="$work" VELMORA_CONFIG="$work/config.json" GRAPH_API_URL="$base/v1.0"
python3 - "$velmora" "$base" "$runs" <<'PY'
import base64, hashlib, json, os, secrets, statistics, subprocess, sys, time, urllib.parse, urllib.request

velmora, base, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
client_id = "7d3c6f2e-5a1b-4c8d-9e0f-1a2b3c4d5e6f"
redirect = "http://localhost:8765/callback"
scopes = ("openid profile offline_access User.Read Mail.ReadWrite Mail.Send Calendars.ReadWrite "
          "Contacts.ReadWrite Tasks.ReadWrite MailboxSettings.ReadWrite")

class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None

# Signs in to the sandbox as the demo user, as the sign-in page would.
verifier = base64.urlsafe_b64encode(secrets.token_bytes(48)).rstrip(b"=").decode()
challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
query = urllib.parse.urlencode({"client_id": client_id, "code_challenge": challenge, "code_challenge_method": "S256",
                                "prompt": "select_account", "redirect_uri": redirect, "response_type": "code",
                                "scope": scopes, "state": "st"})
try:
    urllib.request.build_opener(NoRedirect).open(f"{base}/common/oauth2/v2.0/authorize?{query}")
    raise SystemExit("the sandbox's authorize page did not redirect")
except urllib.error.HTTPError as e:
    location = e.headers["Location"]
code = urllib.parse.parse_qs(urllib.parse.urlparse(location).query)["code"][0]
form = urllib.parse.urlencode({"client_id": client_id, "code": code, "code_verifier": verifier,
                               "grant_type": "authorization_code", "redirect_uri": redirect, "scope": scopes}).encode()
tokens = json.load(urllib.request.urlopen(f"{base}/common/oauth2/v2.0/token", form))

def graph(path):
    request = urllib.request.Request(f"{base}/v1.0{path}", headers={"Authorization": "Bearer " + tokens["access_token"]})
    return json.load(urllib.request.urlopen(request))

me = graph("/me")
with open(os.environ["VELMORA_CONFIG"], "w") as f:
    json.dump({"client_id": client_id, "accounts": [{"id": me["id"], "username": me["userPrincipalName"],
               "access_token": tokens["access_token"], "refresh_token": tokens["refresh_token"],
               "token_expiry": int(time.time()) + 3000}], "active_account": me["id"]}, f)
ids = [m["id"] for m in graph("/me/messages?%24top=50&%24select=id")["value"]]

session = subprocess.Popen([velmora, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
def ask(message):
    session.stdin.write((json.dumps(message) + "\n").encode())
    session.stdin.flush()
    while True:
        answer = json.loads(session.stdout.readline())
        if answer.get("id") == message["id"]:
            return answer
ask({"jsonrpc": "2.0", "id": 0, "method": "initialize",
     "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}})

def through_session(n, message_id):
    start = time.perf_counter()
    answer = ask({"jsonrpc": "2.0", "id": n, "method": "tools/call",
                  "params": {"name": "mail_get", "arguments": {"message-id": message_id}}})
    elapsed = time.perf_counter() - start
    if answer["result"]["isError"]:
        raise SystemExit(f"mail_get failed: {answer}")
    return elapsed

def as_process(message_id):
    start = time.perf_counter()
    subprocess.run([velmora, "mail", "get", message_id], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start

for warm in range(5):
    through_session(10000 + warm, ids[0])
    as_process(ids[0])
mcp, process = [], []
for n in range(runs):
    message_id = ids[n % len(ids)]
    mcp.append(through_session(n + 1, message_id))
    process.append(as_process(message_id))
session.stdin.close()
session.wait()
m, p = statistics.median(mcp), statistics.median(process)
print(f"mail get, {runs} alternated runs each, against velmora-sandbox on 127.0.0.1")
print(f"  through one MCP session: median {m * 1000:.2f} ms")
print(f"  a new process each time: median {p * 1000:.2f} ms")
print(f"  ratio MCP / process: {m / p:.3f} (goal at most 0.5: {'met' if m / p <= 0.5 else 'MISSED'})")
PY
