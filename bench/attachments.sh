#!/usr/bin/env bash
# Attachments of real size through velmora-sandbox on 127.0.0.1:
#  1. peak memory (/usr/bin/time) of `velmora mail draft --attach FILE` (the
#     file goes up through an upload session) and of `velmora mail attachments
#     download` of that attachment (streamed to its file), for files of 50 and
#     100 MB (10^6 bytes), median of RUNS runs each: the goal is under 40 MB,
#     and the same for both sizes;
#  2. the upload's speed against curl PUTting the same ranges (3,276,800 bytes,
#     the last one shorter) with the same Content-Range headers to an upload URL
#     of the same sandbox: medians of RUNS alternated runs and their ratio. The
#     velmora run also creates its draft and its upload session (two small
#     requests more); curl's URL is made before its run starts.
# Last, the sandbox's own peak memory over the whole run.
# The load average is printed before and after: on a shared machine it tells how
# far the figures can be trusted. VELMORA_BENCH_BINARY names the velmora to
# measure and VELMORA_BENCH_SANDBOX the sandbox (else both are built in
# VELMORA_BENCH_BUILD, default build/release).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/release_build.sh"
sandbox="${VELMORA_BENCH_SANDBOX:-}"
if [ -z "$sandbox" ]; then
  if [ -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -DVELMORA_SANDBOX=ON >/dev/null
  else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_SANDBOX=ON >/dev/null
  fi
  cmake --build "$build" --target velmora-sandbox -j2 >/dev/null
  sandbox="$build/sandbox/velmora-sandbox"
fi

work="$(mktemp -d)"
export HOME="$work" VELMORA_CONFIG="$work/config.json"
trap 'rm -rf "$work"' EXIT

python3 - "${VELMORA_BENCH_BINARY:-$build/velmora}" "$sandbox" "$work" "${RUNS:-5}" <<'PY'
import base64, hashlib, http.client, json, os, secrets, statistics, subprocess, sys, time, urllib.parse

binary, sandbox, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
RANGE = 10 * 320 * 1024
CLIENT = "7d3c6f2e-5a1b-4c8d-9e0f-1a2b3c4d5e6f"
SELF = "dana.whitfield@larkspur.example"

server = subprocess.Popen([sandbox, "--port", "0", "--quiet"], stdout=subprocess.PIPE, text=True)
try:
    port = int(server.stdout.readline().strip().rsplit(":", 1)[1])

    def call(method, path, body=None, headers=None, origin_port=None):
        conn = http.client.HTTPConnection("127.0.0.1", origin_port or port)
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        data = r.read()
        conn.close()
        return r.status, r.getheader("Location"), data

    # Sign in as an application would: PKCE, the authorize redirect's code, the token.
    verifier = base64.urlsafe_b64encode(secrets.token_bytes(48)).rstrip(b"=").decode()
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    redirect = "http://localhost:8765/callback"
    scope = "openid profile offline_access User.Read Mail.ReadWrite Mail.Send"
    query = urllib.parse.urlencode({"client_id": CLIENT, "code_challenge": challenge, "code_challenge_method": "S256",
                                    "redirect_uri": redirect, "response_type": "code", "scope": scope, "state": "s"})
    _, location, _ = call("GET", "/common/oauth2/v2.0/authorize?" + query)
    code = urllib.parse.parse_qs(urllib.parse.urlparse(location).query)["code"][0]
    form = urllib.parse.urlencode({"client_id": CLIENT, "code": code, "code_verifier": verifier,
                                   "grant_type": "authorization_code", "redirect_uri": redirect, "scope": scope})
    _, _, answer = call("POST", "/common/oauth2/v2.0/token", form, {"Content-Type": "application/x-www-form-urlencoded"})
    tokens = json.loads(answer)
    auth = {"Authorization": "Bearer " + tokens["access_token"], "Content-Type": "application/json"}
    _, _, me = call("GET", "/v1.0/me", headers=auth)
    user = json.loads(me)["id"]
    with open(os.environ["VELMORA_CONFIG"], "w") as f:
        json.dump({"client_id": CLIENT, "accounts": [{"id": user, "username": SELF, "access_token": tokens["access_token"],
                   "refresh_token": tokens["refresh_token"], "token_expiry": int(time.time()) + 3000}],
                   "active_account": user}, f)
    env = dict(os.environ, GRAPH_API_URL="http://127.0.0.1:%d/v1.0" % port)

    def graph(method, path, body=None):
        status, _, data = call(method, "/v1.0" + path, json.dumps(body) if body is not None else None, auth)
        if status >= 400:
            sys.exit("%s %s: %d %s" % (method, path, status, data[:300]))
        return json.loads(data) if data else None

    def velmora(args, measure_memory=False):
        argv = [binary] + args
        report = os.path.join(work, "time.txt")
        if measure_memory:
            argv = ["/usr/bin/time", "-f", "%M", "-o", report] + argv
        start = time.perf_counter()
        run = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if run.returncode != 0:
            sys.exit("velmora %s failed: %s" % (" ".join(args[:3]), run.stderr.decode(errors="replace")))
        peak = int(open(report).read().split()[-1]) * 1024 if measure_memory else 0
        return json.loads(run.stdout), wall, peak

    def load():
        return " ".join(open("/proc/loadavg").read().split()[:3])

    files = {}
    for mb in (50, 100):
        path = os.path.join(work, "file-%d.bin" % mb)
        with open(path, "wb") as f:
            for i in range(mb):
                f.write(hashlib.sha256(b"%d" % i).digest() * (1_000_000 // 32) + bytes(1_000_000 % 32))
        files[mb] = path

    print("load average %s before the runs" % load())
    print("%-6s %22s %22s" % ("file", "draft peak MB", "download peak MB"))
    for mb, path in files.items():
        sends, downloads = [], []
        for i in range(runs):
            draft, _, peak = velmora(["mail", "draft", "--to", SELF, "--attach", path], True)
            sends.append(peak)
            out = os.path.join(work, "out")
            got, _, peak = velmora(["mail", "attachments", "download", draft["id"], "--dir", out], True)
            downloads.append(peak)
            if got["attachments"][0]["size"] != os.path.getsize(path):
                sys.exit("the download of %d MB came back with %d bytes" % (mb, got["attachments"][0]["size"]))
            os.remove(os.path.join(out, os.path.basename(path)))
            graph("DELETE", "/me/messages/" + urllib.parse.quote(draft["id"], safe=""))
        print("%-6s %22.1f %22.1f" % ("%d MB" % mb, statistics.median(sends) / 1e6, statistics.median(downloads) / 1e6))
    bare = []
    for i in range(runs):
        draft, _, peak = velmora(["mail", "draft", "--to", SELF, "--subject", "no file"], True)
        bare.append(peak)
        graph("DELETE", "/me/messages/" + urllib.parse.quote(draft["id"], safe=""))
    print("%-6s %22.1f %22s  (what the program costs at all)" % ("none", statistics.median(bare) / 1e6, "-"))

    # Throughput: velmora's draft with its upload against curl's PUTs of the same ranges.
    path, size = files[100], os.path.getsize(files[100])
    chunks = []
    with open(path, "rb") as f:
        for at in range(0, size, RANGE):
            chunk = os.path.join(work, "chunk-%d" % at)
            with open(chunk, "wb") as c:
                c.write(f.read(RANGE))
            chunks.append((at, min(at + RANGE, size) - 1, chunk))

    def curl_upload():
        draft = graph("POST", "/me/messages", {"subject": "curl", "toRecipients": [{"emailAddress": {"address": SELF}}]})
        session = graph("POST", "/me/messages/%s/attachments/createUploadSession" % urllib.parse.quote(draft["id"], safe=""),
                        {"AttachmentItem": {"attachmentType": "file", "name": "file-100.bin", "size": size,
                                            "contentType": "application/octet-stream"}})
        argv = ["curl", "-sS", "--fail", "-o", "/dev/null"]
        for n, (first, last, chunk) in enumerate(chunks):
            if n:
                argv += ["--next", "-sS", "--fail", "-o", "/dev/null"]
            argv += ["-X", "PUT", "-H", "Content-Type: application/octet-stream",
                     "-H", "Content-Range: bytes %d-%d/%d" % (first, last, size), "--data-binary", "@" + chunk,
                     session["uploadUrl"]]
        start = time.perf_counter()
        subprocess.run(argv, check=True)
        wall = time.perf_counter() - start
        graph("DELETE", "/me/messages/" + urllib.parse.quote(draft["id"], safe=""))
        return wall

    def velmora_upload():
        draft, wall, _ = velmora(["mail", "draft", "--to", SELF, "--attach", path])
        graph("DELETE", "/me/messages/" + urllib.parse.quote(draft["id"], safe=""))
        return wall

    curl_upload(), velmora_upload()  # warm-up
    walls = {"velmora": [], "curl": []}
    for i in range(runs):
        order = [("velmora", velmora_upload), ("curl", curl_upload)]
        for name, upload in (order if i % 2 == 0 else order[::-1]):
            walls[name].append(upload())
    print("upload of 100 MB in %d ranges, medians of %d alternated runs: velmora %.3f s (%.0f MB/s), curl %.3f s "
          "(%.0f MB/s); velmora's time / curl's = %.2fx" % (
              len(chunks), runs, statistics.median(walls["velmora"]), size / 1e6 / statistics.median(walls["velmora"]),
              statistics.median(walls["curl"]), size / 1e6 / statistics.median(walls["curl"]),
              statistics.median(walls["velmora"]) / statistics.median(walls["curl"])))
    print("load average %s after the runs" % load())
    with open("/proc/%d/status" % server.pid) as f:
        hwm = [l.split()[1] for l in f if l.startswith("VmHWM:")][0]
    print("the sandbox's own peak RSS over the whole benchmark: %.1f MB (it holds every file stored, "
          "and the drafts deleted lie in Deleted Items)" % (int(hwm) * 1024 / 1e6))
finally:
    server.terminate()
    server.wait()
PY
