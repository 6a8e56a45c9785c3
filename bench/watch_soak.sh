#!/usr/bin/env bash
# Memory and open descriptors of a long watch: `velmora mail watch --interval
# 10ms --exec 'cat >/dev/null'` against a stand-in inbox of 50 messages where one
# new message arrives at every poll, so that every poll prints a line and runs
# the hook. The resident set (VmRSS) and the number of entries in
# /proc/<pid>/fd are read at polls 10, 100, 500 and POLLS (default 1000); then
# the watch gets SIGINT (while waiting it ends with status 0; during a hook the
# hook is killed and it ends with status 1 and the hook's error, both as specified).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
source "$root/bench/signed_in.sh"
polls="${POLLS:-1000}"

start_server watch_server.py 50 1
export GRAPH_API_URL="$base/v1.0"

python3 - "$velmora" "$polls" "$base" <<'PY'
import json, os, signal, subprocess, sys, threading, time, urllib.request
binary, last, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]
child = subprocess.Popen([binary, "mail", "watch", "--folder", "inbox", "--interval", "10ms", "--exec", "cat >/dev/null"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
# Every poll reports exactly one new message, one line: the lines count the polls.
lines = 0
def count():
    global lines
    for _ in child.stdout:
        lines += 1
threading.Thread(target=count, daemon=True).start()


def sample():
    with open("/proc/%d/status" % child.pid) as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    return rss, len(os.listdir("/proc/%d/fd" % child.pid))


started = time.monotonic()
for mark in sorted({10, 100, 500, last} - {m for m in (100, 500) if m > last}):
    while lines < mark:
        if child.poll() is not None:
            sys.exit("the watch ended early: %s" % child.stderr.read().decode(errors="replace"))
        if time.monotonic() - started > 600:
            sys.exit("no poll %d within 10 minutes" % mark)
        time.sleep(0.002)
    rss, fds = sample()
    print("poll %5d: VmRSS %6d kB, open descriptors %d" % (mark, rss, fds), flush=True)
elapsed = time.monotonic() - started
child.send_signal(signal.SIGINT)
_, status, usage = os.wait4(child.pid, 0)
err = child.stderr.read()
stats = json.load(urllib.request.urlopen(base + "/__stats"))
print("%d polls in %.1f s; peak RSS %.1f MB; after SIGINT: exit status %d %s" %
      (stats["polls"], elapsed, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status),
       err.decode(errors="replace").replace("\n", " ")))
PY
