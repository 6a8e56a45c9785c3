#!/usr/bin/env bash
# Peak memory of `velmora mail attachments download` for one attachment whose
# answer is SIZE_MB megabytes of JSON (default 50; the base64 of the content
# makes up nearly all of it), against a stand-in on 127.0.0.1 serving it from
# memory. Reports the answer size, the peak RSS of the run (measured by
# /usr/bin/time, so that the large server process that starts it does not
# count) and their ratio, beside the peak RSS of a download of a 4-byte
# attachment (what the program costs at all).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
source "$root/bench/signed_in.sh"
size_mb="${SIZE_MB:-50}"

python3 - "$velmora" "$size_mb" "$work" <<'PY'
import base64, http.server, json, os, random, subprocess, sys, threading

binary, size_mb, work = sys.argv[1], float(sys.argv[2]), sys.argv[3]
raw = random.Random(7).randbytes(int(size_mb * 1e6 * 3 / 4))
answers = {}
for name, content in (("big", raw), ("small", b"plan")):
    answers["/v1.0/me/messages/m1/attachments/" + name] = json.dumps({
        "@odata.type": "#microsoft.graph.fileAttachment", "id": name, "name": name + ".bin",
        "contentType": "application/octet-stream", "size": len(content), "isInline": False,
        "contentBytes": base64.b64encode(content).decode()}).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = answers.get(self.path.split("?")[0])
        self.send_response(200 if body else 404)
        body = body or b'{"error":{"code":"NotFound","message":"no such attachment"}}'
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
env = dict(os.environ, GRAPH_API_URL="http://127.0.0.1:%d/v1.0" % server.server_address[1])


def peak(name):
    out = os.path.join(work, name)
    report = os.path.join(work, "time.txt")
    run = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, binary, "mail", "attachments", "download", "m1",
                          "--attachment", name, "--dir", out], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode != 0:
        sys.exit("download of %s failed: %s" % (name, run.stderr.decode(errors="replace")))
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024


small = peak("small")
runs = sorted(peak("big") for _ in range(3))
answer = len(answers["/v1.0/me/messages/m1/attachments/big"])
print("answer %.1f MB (content %.1f MB); peak RSS, median of 3: %.1f MB = %.2f x the answer; "
      "a 4-byte attachment: %.1f MB" % (answer / 1e6, len(raw) / 1e6, runs[1] / 1e6, runs[1] / answer, small / 1e6))
PY
