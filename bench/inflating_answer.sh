#!/usr/bin/env bash
# Peak memory of `velmora mail get` when Graph's answer is a gzip stream of about
# 1 MB that inflates to INFLATED_MB megabytes (default 1024, so 1 GiB) of zeros,
# against a stand-in on 127.0.0.1. The program must end with one error object
# once the decoded answer passes its bound (256 MiB); the report gives the peak
# RSS of that run (median of 3, measured by /usr/bin/time, so that the server
# does not count), its ratio to the bound, and the peak RSS of an ordinary small
# answer (what the program costs at all).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
source "$root/bench/signed_in.sh"
inflated_mb="${INFLATED_MB:-1024}"

python3 - "$velmora" "$inflated_mb" "$work" <<'PY'
import http.server, json, os, subprocess, sys, threading, zlib

binary, inflated_mb, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
bound = 256 << 20
packer = zlib.compressobj(9, zlib.DEFLATED, 31)
zeros = bytes(1 << 20)
bomb = b"".join([packer.compress(zeros) for _ in range(inflated_mb)] + [packer.flush()])
small = json.dumps({"id": "m1", "subject": "Quarterly report"}).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        big = self.path.startswith("/v1.0/me/messages/bomb")
        body = bomb if big else small
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if big:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # the program drops the connection once the answer passes its bound


server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
env = dict(os.environ, GRAPH_API_URL="http://127.0.0.1:%d/v1.0" % server.server_address[1])


def peak(message_id, want_status):
    report = os.path.join(work, "time.txt")
    run = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, binary, "mail", "get", message_id], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != want_status:
        sys.exit("mail get %s: exit %d, %s" % (message_id, run.returncode, run.stderr.decode(errors="replace")))
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024, run.stderr.decode(errors="replace").strip()


base, _ = peak("m1", 0)
runs = sorted(peak("bomb", 1) for _ in range(3))
rss, error = runs[1]
print("answer %.2f MB inflating to %d MiB; bound %d MiB; peak RSS, median of 3: %.1f MiB = %.2f x the bound; "
      "a small answer: %.1f MiB" % (len(bomb) / 1e6, inflated_mb, bound >> 20, rss / 2**20, rss / bound, base / 2**20))
print("error: " + " ".join(error.split()))
PY
