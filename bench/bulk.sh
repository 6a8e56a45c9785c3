#!/usr/bin/env bash
# Marks 1,000 unread messages read on 127.0.0.1 with
# `velmora mail bulk read --unread --limit 0` (10 listing pages, 50 batches of
# 20) and, as the floor, with one curl process sending the same listing and
# batch requests, byte for byte, over one connection. Runs the two alternately
# (RUNS times each, 13 by default) and reports the median wall times, their
# ratio, the median CPU time of each, and the TCP connections and requests
# each run used.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
source "$root/bench/signed_in.sh"
messages="${MESSAGES:-1000}"
runs="${RUNS:-13}"

start_server bulk_server.py "$messages"
export GRAPH_API_URL="$base/v1.0"

python3 - "$velmora" "$base" "$work" "$runs" "$messages" <<'PY'
import json, os, resource, statistics, subprocess, sys, time, urllib.request

velmora, base, work, runs, messages = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])

def get(path):
    with urllib.request.urlopen(base + path) as answer:
        return json.load(answer)

def cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime

def timed(argv):
    get("/__reset")
    before = cpu()
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed: {done.stderr.decode()}")
    return wall, cpu() - before, get("/__stats"), done.stdout

command = [velmora, "mail", "bulk", "read", "--unread", "--limit", "0"]

# One run to learn velmora's requests, which curl then replays byte for byte.
_, _, _, out = timed(command)
result = json.loads(out)
want = {"action": "read", "matched": messages, "succeeded": messages, "failed": 0}
if result != want:
    sys.exit(f"unexpected result {result}")
log = get("/__log")
config = []
for i, request in enumerate(log):
    if i:
        config.append("next")
    config += ['url = "%s%s"' % (base, request["target"]), 'header = "Authorization: Bearer bench"',
               'header = "Accept: application/json"', 'output = "/dev/null"', "silent", "fail"]
    if request["method"] == "POST":
        body = os.path.join(work, "batch%d.json" % i)
        with open(body, "w") as f:
            f.write(request["body"])
        config += ['header = "Content-Type: application/json"', 'data-binary = "@%s"' % body]
with open(os.path.join(work, "curl.cfg"), "w") as f:
    f.write("\n".join(config) + "\n")
floor = ["curl", "-K", os.path.join(work, "curl.cfg")]

walls = {"velmora": [], "curl": []}
cpus = {"velmora": [], "curl": []}
stats = {}
for _ in range(runs):
    for name, argv in (("velmora", command), ("curl", floor)):
        wall, used, s, _ = timed(argv)
        walls[name].append(wall)
        cpus[name].append(used)
        stats[name] = s

gets = sum(1 for r in log if r["method"] == "GET")
posts = len(log) - gets
print(f"{messages} unread messages: {gets} listing pages, {posts} batches; {runs} alternated runs each")
print(f"{'':8} {'median s':>9} {'min s':>7} {'max s':>7} {'CPU s':>7} {'TCP conns':>10} {'requests':>9}")
for name in ("velmora", "curl"):
    w = walls[name]
    print(f"{name:8} {statistics.median(w):9.3f} {min(w):7.3f} {max(w):7.3f} {statistics.median(cpus[name]):7.3f} "
          f"{stats[name]['connections']:>10} {stats[name]['requests']:>9}")
ratio = statistics.median(walls["velmora"]) / statistics.median(walls["curl"])
print(f"wall time velmora / curl floor = {ratio:.2f}x (target <= 1.5x)")
print(f"CPU time (user + system) velmora / curl = "
      f"{statistics.median(cpus['velmora']) / statistics.median(cpus['curl']):.2f}x; "
      f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
print(f"connections: {stats['velmora']['connections']} (target 1)")
PY
