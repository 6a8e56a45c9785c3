#!/usr/bin/env python3
"""A stand-in for Graph's listings for the listing benchmarks.

Serves PAGES pages of KIND: "messages" under /v1.0/me/messages, "events" under
/v1.0/me/events, or "delta", a first synchronisation of the inbox under
/v1.0/me/mailFolders/inbox/messages/delta whose last page carries an
@odata.deltaLink. A page holds "$top" items (100 when absent) from "$skip" on,
each page but the last with an absolute @odata.nextLink (Graph's $skip) as its
last member, over HTTP/1.1 keep-alive
with TCP_NODELAY, each connection on a thread of its own (so that the counters
can be asked while a client keeps its connection open). With CERT and KEY (PEM
files) it serves HTTPS instead, and the links begin with "https://". Pages are
built once and then served from memory. Counts accepted TCP connections; GET
/__stats answers {"connections": n, "requests": n} and GET /__reset sets both
to zero. Prints the port it listens on, then serves until killed.

usage: paging_server.py PAGES [PER_PAGE [KIND [CERT KEY]]]
"""
import http.server
import json
import socket
import ssl
import sys
import urllib.parse

PAGES = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
PER_PAGE = int(sys.argv[2]) if len(sys.argv) > 2 else 100
KIND = sys.argv[3] if len(sys.argv) > 3 else "messages"
TLS = sys.argv[4:6] if len(sys.argv) > 5 else None
TOTAL = PAGES * PER_PAGE
PATHS = {"messages": "/v1.0/me/messages", "events": "/v1.0/me/events",
         "delta": "/v1.0/me/mailFolders/inbox/messages/delta"}


def message(n):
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
        "isRead": n % 3 == 0,
        "hasAttachments": n % 7 == 0,
        "webLink": "https://outlook.office365.com/owa/?ItemID=AAMkAGI2TG93AAA%012d&exvsurl=1&viewmodel=ReadMessageItem" % n,
        "parentFolderId": "AQMkADAwATNiZmYAZC1hZDE2LWE0ZTMtMDACLTAwCgAuAAAD",
        "categories": ["Blue category"] if n % 5 == 0 else [],
        "importance": "normal",
        "isDraft": False,
        "conversationId": "AAQkAGI2TG93AAAQ%012d" % (n // 2),
        "bccRecipients": [],
    }


def event(n):
    day = 1 + n // 48 % 28
    hour = n // 2 % 24
    return {
        "@odata.etag": 'W/"DwAAABYAAAC%08d"' % n,
        "id": "AAMkAGI2TG93AAE%012d" % n,
        "subject": "Project sync %d" % n,
        "bodyPreview": "Agenda: status, risks, next steps.",
        "start": {"dateTime": "2024-06-%02dT%02d:00:00.0000000" % (day, hour), "timeZone": "UTC"},
        "end": {"dateTime": "2024-06-%02dT%02d:30:00.0000000" % (day, hour), "timeZone": "UTC"},
        "location": {"displayName": "Room %d" % (n % 12)},
        "organizer": {"emailAddress": {"name": "Ann Example", "address": "ann@example.com"}},
        "attendees": [{"emailAddress": {"name": "Bob Example", "address": "bob@example.com"},
                       "type": "required", "status": {"response": "accepted", "time": "2024-05-30T08:00:00Z"}}],
        "isAllDay": False,
        "isCancelled": False,
        "isOnlineMeeting": n % 2 == 0,
        "webLink": "https://outlook.office365.com/owa/?itemid=AAMkAGI2TG93AAE%012d&exvsurl=1&path=/calendar/item" % n,
    }


ITEM = {"messages": message, "delta": message, "events": event}[KIND]


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    connections = 0
    requests = 0
    pages = {}
    base = ""

    def get_request(self):
        conn, addr = super().get_request()
        Server.connections += 1
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return conn, addr


def page(skip, top):
    key = (skip, top)
    if key not in Server.pages:
        end = min(TOTAL, skip + top)
        body = {"@odata.context": Server.base + "/v1.0/$metadata#users('me')/" + KIND,
                "value": [ITEM(n) for n in range(skip, end)]}
        if end < TOTAL:
            body["@odata.nextLink"] = Server.base + PATHS[KIND] + "?%%24top=%d&%%24skip=%d" % (top, end)
        elif KIND == "delta":
            body["@odata.deltaLink"] = Server.base + PATHS[KIND] + "?%24deltatoken=end"
        Server.pages[key] = json.dumps(body, separators=(",", ":")).encode()
    return Server.pages[key]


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
            self.send_body(b"{}")
            return
        Server.requests += 1
        query = urllib.parse.parse_qs(url.query)
        skip = int(query.get("$skip", ["0"])[0])
        top = int(query.get("$top", [str(PER_PAGE)])[0])
        self.send_body(page(skip, top))


def main():
    server = Server(("127.0.0.1", 0), Handler)
    scheme = "http"
    if TLS:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(TLS[0], TLS[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    Server.base = "%s://127.0.0.1:%d" % (scheme, server.server_address[1])
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
