#!/usr/bin/env python3
"""A stand-in for Graph for the bulk benchmark.

Serves MESSAGES unread messages under /v1.0/me/messages in pages of the
request's $top (100 at most), each page but the last with an absolute
@odata.nextLink that keeps the first request's query and adds $skip, and
answers POST /v1.0/$batch with status 200 and the updated message for every
inner request, over HTTP/1.1 keep-alive with TCP_NODELAY. Answers are built
once per distinct request and then served from memory, so the server costs
the same for every client.

GET /__stats answers {"connections": n, "requests": n}; GET /__reset sets
both to zero and forgets the log; GET /__log answers the requests since the
last reset as [{"method", "target", "body"}]. Prints the port it listens on,
then serves until killed.
"""
import http.server
import json
import socket
import sys
import urllib.parse

MESSAGES = int(sys.argv[1]) if len(sys.argv) > 1 else 1000


def message(n, read=False):
    return {
        "@odata.etag": 'W/"CQAAABYAAAC%08d"' % n,
        "id": "AAMkAGI2TG93AAA%012d" % n,
        "subject": "Quarterly report %d" % n,
        "bodyPreview": ("Hello team, please find attached the figures for this quarter. " * 3)[:190],
        "from": {"emailAddress": {"name": "Ann Example", "address": "ann@example.com"}},
        "toRecipients": [{"emailAddress": {"name": "Bob Example", "address": "bob@example.com"}}],
        "ccRecipients": [],
        "receivedDateTime": "2024-06-01T10:%02d:%02dZ" % (n // 60 % 60, n % 60),
        "sentDateTime": "2024-06-01T09:59:58Z",
        "isRead": read,
        "hasAttachments": n % 7 == 0,
        "webLink": "https://outlook.office365.com/owa/?ItemID=AAMkAGI2TG93AAA%012d&exvsurl=1&viewmodel=ReadMessageItem" % n,
        "parentFolderId": "AQMkADAwATNiZmYAZC1hZDE2LWE0ZTMtMDACLTAwCgAuAAAD",
        "categories": [],
        "importance": "normal",
        "isDraft": False,
        "conversationId": "AAQkAGI2TG93AAAQ%012d" % (n // 2),
        "bccRecipients": [],
    }


class Server(http.server.HTTPServer):
    connections = 0
    requests = 0
    log = []
    answers = {}

    def get_request(self):
        conn, addr = super().get_request()
        Server.connections += 1
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return conn, addr


def page(port, path, query):
    params = urllib.parse.parse_qs(query, keep_blank_values=True)
    top = max(1, min(100, int(params.get("$top", ["100"])[0])))
    skip = int(params.get("$skip", ["0"])[0])
    end = min(MESSAGES, skip + top)
    body = {"@odata.context": "http://127.0.0.1:%d/v1.0/$metadata#users('me')/messages" % port,
            "value": [message(n) for n in range(skip, end)]}
    if end < MESSAGES:
        kept = "&".join(p for p in query.split("&") if p and not p.startswith("%24skip="))
        body["@odata.nextLink"] = "http://127.0.0.1:%d%s?%s&%%24skip=%d" % (port, path, kept, end)
    return json.dumps(body, separators=(",", ":")).encode()


def batch(raw):
    responses = []
    for request in json.loads(raw)["requests"]:
        n = int(request["url"].rsplit("AAA", 1)[1])
        responses.append({"id": request["id"], "status": 200,
                          "headers": {"Content-Type": "application/json"},
                          "body": message(n, read=request.get("body", {}).get("isRead", False))})
    return json.dumps({"responses": responses}, separators=(",", ":")).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/__stats":
            # Not counting the connection that asks.
            self.send_body(json.dumps({"connections": Server.connections - 1, "requests": Server.requests}).encode())
            return
        if url.path == "/__reset":
            Server.connections = 0
            Server.requests = 0
            Server.log = []
            self.send_body(b"{}")
            return
        if url.path == "/__log":
            self.send_body(json.dumps(Server.log).encode())
            return
        Server.requests += 1
        Server.log.append({"method": "GET", "target": self.path, "body": ""})
        key = ("GET", self.path)
        if key not in Server.answers:
            Server.answers[key] = page(self.server.server_address[1], url.path, url.query)
        self.send_body(Server.answers[key])

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        Server.requests += 1
        Server.log.append({"method": "POST", "target": self.path, "body": raw.decode()})
        key = ("POST", raw)
        if key not in Server.answers:
            Server.answers[key] = batch(raw)
        self.send_body(Server.answers[key])


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
