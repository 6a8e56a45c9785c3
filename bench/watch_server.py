#!/usr/bin/env python3
"""A stand-in for Graph's message delta of the inbox for the watch benchmark.

The inbox holds MESSAGES messages: a request without a delta token returns
them all, in pages of 100 linked by absolute next links. Every request with a
token returns NEW (default 0, so nothing ever changes) messages that arrived
since, and a delta link.
GET /__stats answers {"baseline_requests": n, "polls": n, "prefer": [...]};
GET /__reset sets them back to nothing. Each connection is served on a thread
of its own, so that the counters can be asked while the watch keeps its
connection open. Prints the port it listens on, then serves until killed.

usage: watch_server.py [MESSAGES [NEW]]
"""
import http.server
import json
import socket
import sys
import urllib.parse

MESSAGES = int(sys.argv[1]) if len(sys.argv) > 1 else 500
NEW = int(sys.argv[2]) if len(sys.argv) > 2 else 0
PER_PAGE = 100
PATH = "/v1.0/me/mailFolders/inbox/messages/delta"


def message(n):
    return {
        "id": "AAMkAGI2TG93AAA%012d" % n,
        "subject": "Quarterly report %d" % n,
        "bodyPreview": "Hello team, please find attached the figures for this quarter.",
        "from": {"emailAddress": {"name": "Ann Example", "address": "ann@example.com"}},
        "receivedDateTime": "2024-06-01T10:%02d:%02dZ" % (n // 60 % 60, n % 60),
        "isRead": n % 3 == 0,
    }


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    baseline = 0
    polls = 0
    prefer = set()

    def get_request(self):
        conn, addr = super().get_request()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return conn, addr


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body):
        body = json.dumps(body, separators=(",", ":")).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/__stats":
            self.send_body({"baseline_requests": Server.baseline, "polls": Server.polls,
                            "prefer": sorted(Server.prefer)})
            return
        if url.path == "/__reset":
            Server.baseline, Server.polls, Server.prefer = 0, 0, set()
            self.send_body({})
            return
        Server.prefer.add(self.headers.get("Prefer", ""))
        root = "http://127.0.0.1:%d" % self.server.server_address[1]
        query = urllib.parse.parse_qs(url.query)
        link = root + PATH + "?%24deltatoken=quiet"
        if "$deltatoken" in query:
            first = MESSAGES + Server.polls * NEW
            Server.polls += 1
            self.send_body({"value": [message(n) for n in range(first, first + NEW)], "@odata.deltaLink": link})
            return
        Server.baseline += 1
        page = int(query.get("$skiptoken", ["0"])[0])
        first = page * PER_PAGE
        body = {"value": [message(n) for n in range(first, min(first + PER_PAGE, MESSAGES))]}
        if first + PER_PAGE < MESSAGES:
            body["@odata.nextLink"] = root + PATH + "?%24skiptoken=" + str(page + 1)
        else:
            body["@odata.deltaLink"] = link
        self.send_body(body)


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
