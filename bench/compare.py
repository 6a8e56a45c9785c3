#!/usr/bin/env python3
"""Runs two or more commands side by side, alternating their runs, and reports
each one's median wall time and peak memory, and the ratios of the first to the
others.

usage: compare.py [--runs N] [--warmup N] [--stats URL --reset URL] [--output-bytes N]
                  [--stdout-file PATH | --stdout-pipe] NAME=COMMAND NAME=COMMAND ...

Every run's standard output goes to /dev/null; with --stdout-file to a regular
file at PATH made anew for each run; with --stdout-pipe to a pipe that this
script drains (in 1 MiB reads, throwing the bytes away). The commands take turns at running
first: each round runs them in the order of the one before, turned by one. The
load average is printed before and after the runs: on a shared machine it tells
how far the figures can be trusted. Sizes are in MB (10^6 bytes). Peak memory is measured in
three further runs of each command under /usr/bin/time, which forks from a
small process (a child forked from this script would count the script's own
memory as its peak). With --stats and --reset, the
server's counters are reset before each run and read after it, and the TCP
connections and requests of each run are reported. With --output-bytes, the
first command's peak memory is also given as a multiple of that many bytes (the
size of what it prints).
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request


def fetch(url):
    with urllib.request.urlopen(url) as r:
        return json.loads(r.read() or b"{}")


STDOUT_FILE = None
STDOUT_PIPE = False


def call(argv):
    """Runs argv with its standard output where the options say; its exit status."""
    if STDOUT_PIPE:
        child = subprocess.Popen(argv, stdout=subprocess.PIPE)
        while child.stdout.read(1 << 20):
            pass
        child.stdout.close()
        return child.wait()
    with open(STDOUT_FILE, "wb") if STDOUT_FILE else open(os.devnull, "wb") as out:
        return subprocess.call(argv, stdout=out)


def run_once(argv):
    """Wall seconds and exit status of one run."""
    start = time.perf_counter()
    status = call(argv)
    return time.perf_counter() - start, status


def peak_kb(argv):
    """Peak resident KiB of one run (what /usr/bin/time's %M gives)."""
    with tempfile.NamedTemporaryFile("r") as out:
        status = call(["/usr/bin/time", "-f", "%M", "-o", out.name] + argv)
        if status != 0:
            sys.exit("%s failed with status %d" % (argv[0], status))
        return int(out.read().split()[-1])


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--stats")
    parser.add_argument("--reset")
    parser.add_argument("--output-bytes", type=int)
    parser.add_argument("--stdout-file")
    parser.add_argument("--stdout-pipe", action="store_true")
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    global STDOUT_FILE, STDOUT_PIPE
    STDOUT_FILE = args.stdout_file
    STDOUT_PIPE = args.stdout_pipe

    commands = []
    for spec in args.commands:
        name, _, command = spec.partition("=")
        commands.append((name, shlex.split(command)))

    for _ in range(args.warmup):
        for _, argv in commands:
            run_once(argv)

    load_before = load()
    results = {name: {"wall": [], "rss": [], "conns": set(), "reqs": set()} for name, _ in commands}
    for round_ in range(args.runs):
        turn = round_ % len(commands)
        for name, argv in commands[turn:] + commands[:turn]:
            if args.reset:
                fetch(args.reset)
            wall, status = run_once(argv)
            if status != 0:
                sys.exit("%s failed with status %d" % (name, status))
            r = results[name]
            r["wall"].append(wall)
            if args.stats:
                stats = fetch(args.stats)
                r["conns"].add(stats["connections"])
                r["reqs"].add(stats["requests"])

    for name, argv in commands:
        results[name]["rss"] = [peak_kb(argv) for _ in range(3)]

    print("load average %s before the runs, %s after" % (load_before, load()))
    print("%-10s %10s %10s %10s %10s %8s %8s" % ("", "median s", "min s", "max s", "peak MB", "conns", "reqs"))
    for name, _ in commands:
        r = results[name]
        print("%-10s %10.4f %10.4f %10.4f %10.1f %8s %8s" % (
            name, statistics.median(r["wall"]), min(r["wall"]), max(r["wall"]),
            statistics.median(r["rss"]) * 1024 / 1e6,
            ",".join(map(str, sorted(r["conns"]))) or "-", ",".join(map(str, sorted(r["reqs"]))) or "-"))
    first = commands[0][0]
    for name, _ in commands[1:]:
        ratio = statistics.median(results[first]["wall"]) / statistics.median(results[name]["wall"])
        print("%s / %s (medians of %d alternated runs) = %.2fx" % (first, name, args.runs, ratio))
    if args.output_bytes:
        rss = statistics.median(results[first]["rss"]) * 1024
        print("%s peak memory / printed output (%.1f MB) = %.2fx" % (first, args.output_bytes / 1e6, rss / args.output_bytes))


if __name__ == "__main__":
    main()
