#!/usr/bin/env python3
"""Measures a running `velmora mail watch` from outside, through /proc.

usage: watch_probe.py --stats URL --key NAME --baseline N [--reset URL]
                      [--runs R] [--idle SECONDS] -- COMMAND...

Each of R runs (default 1) starts COMMAND, waits until the stand-in's counter
NAME (in the JSON of GET --stats) reaches N, the requests of the baseline
synchronisation, and then until the process has used no CPU for 0.3 s: the
baseline is over and the watch waits for its first tick. It then reads the
process's CPU time so far (user + system of all its threads, ended ones
included, from /proc/PID/stat, in clock ticks) and its peak resident set
(VmHWM). With --idle it goes on watching for that many seconds and reads again,
and reports what the idle time cost: CPU (also to the microsecond from each
thread's /proc/PID/task/TID/schedstat, when the same threads lived at both
readings), wake-ups (the voluntary context switches of the threads, from their
status files), the polls the stand-in counted, the resident set at the end. Then the watch gets SIGINT and
must end with status 0. Figures are medians of the runs; sizes are in MB
(10^6 bytes). --reset URL is asked before each run.
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import time
import urllib.request

TICK = os.sysconf("SC_CLK_TCK")


def fetch(url):
    with urllib.request.urlopen(url) as r:
        return json.loads(r.read() or b"{}")


def tasks(pid):
    return [os.path.join("/proc/%d/task" % pid, t) for t in os.listdir("/proc/%d/task" % pid)]


def status_fields(path):
    fields = {}
    with open(path) as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value.split()
    return fields


def sample(pid):
    """What the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        # The command name may hold blanks: the fields after it start behind ")".
        after = f.read().rsplit(")", 1)[1].split()
    utime, stime = int(after[11]), int(after[12])
    ns = 0
    wakeups = 0
    threads = set()
    for task in tasks(pid):
        try:
            with open(task + "/schedstat") as f:
                ns += int(f.read().split()[0])
            wakeups += int(status_fields(task + "/status")["voluntary_ctxt_switches"][0])
            threads.add(task)
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    status = status_fields("/proc/%d/status" % pid)
    return {
        "stat_ms": (utime + stime) * 1000 / TICK,
        "threads_ms": ns / 1e6,
        "threads": threads,
        "wakeups": wakeups,
        "hwm_mb": int(status["VmHWM"][0]) * 1024 / 1e6,
        "rss_mb": int(status["VmRSS"][0]) * 1024 / 1e6,
    }


def quiet(pid):
    """Waits until the process has used no CPU for 0.3 s."""
    last = sample(pid)["threads_ms"]
    while True:
        time.sleep(0.3)
        now = sample(pid)["threads_ms"]
        if now == last:
            return
        last = now


def one_run(args, command):
    if args.reset:
        fetch(args.reset)
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 300
    while fetch(args.stats).get(args.key, 0) < args.baseline:
        if child.poll() is not None or time.monotonic() > deadline:
            sys.exit("the watch ended or hung before its baseline: %s" % child.stderr.read().decode(errors="replace"))
        time.sleep(0.02)
    quiet(child.pid)
    baseline = sample(child.pid)
    run = {"baseline": baseline}
    if args.idle:
        polls_before = fetch(args.stats).get("polls", 0)
        time.sleep(args.idle)
        idle = sample(child.pid)
        same = idle["threads"] == baseline["threads"]
        run["idle"] = {
            "threads_ms": idle["threads_ms"] - baseline["threads_ms"] if same else float("nan"),
            "stat_ms": idle["stat_ms"] - baseline["stat_ms"],
            "wakeups": idle["wakeups"] - baseline["wakeups"],
            "polls": fetch(args.stats).get("polls", 0) - polls_before,
            "rss_mb": idle["rss_mb"],
            "hwm_mb": idle["hwm_mb"],
        }
    child.send_signal(signal.SIGINT)
    _, err = child.communicate()
    if child.returncode != 0:
        sys.exit("the watch ended with status %d: %s" % (child.returncode, err.decode(errors="replace")))
    return run


def median(runs, part, key):
    return statistics.median(r[part][key] for r in runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stats", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--baseline", type=int, required=True)
    parser.add_argument("--reset")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--idle", type=float, default=0)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    load_before = " ".join(open("/proc/loadavg").read().split()[:3])
    runs = [one_run(args, args.command) for _ in range(args.runs)]
    load_after = " ".join(open("/proc/loadavg").read().split()[:3])
    print("load average %s before the runs, %s after" % (load_before, load_after))
    print("baseline (%d requests), medians of %d run(s): CPU %.0f ms (in clock ticks of %.0f ms), peak RSS %.1f MB"
          % (args.baseline, args.runs, median(runs, "baseline", "stat_ms"), 1000 / TICK, median(runs, "baseline", "hwm_mb")))
    if args.idle:
        print("idle for %.0f s after the baseline, medians of %d run(s): CPU %.0f ms (%.2f ms by the threads' "
              "schedstat), %d wake-ups (voluntary context switches), %d polls, RSS %.1f MB at the end (peak %.1f MB)"
              % (args.idle, args.runs, median(runs, "idle", "stat_ms"), median(runs, "idle", "threads_ms"),
                 median(runs, "idle", "wakeups"), median(runs, "idle", "polls"), median(runs, "idle", "rss_mb"),
                 median(runs, "idle", "hwm_mb")))


if __name__ == "__main__":
    main()
