#!/usr/bin/python3
"""HTTPS peer of the web client tests, bound to 127.0.0.1.

  web_peer.py PORT FOLDER CERT KEY

Every request is appended to FOLDER/requests.jsonl (method, path, headers,
body, multipart parts). The answer comes from FOLDER/routes.json, read at
each request: {"/path": {"status": 200, "body": "...", "gzip": true}}, "*"
for any other path; without a route 200 "OK". Prints "ready" once it
listens and ends by itself after two minutes.
"""
import gzip
import json
import os
import ssl
import sys
import threading
from email import policy
from email.parser import BytesParser
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, folder, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]


class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def any(self):
        n = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(n) if n else b""
        rec = {"method": self.command, "path": self.path,
               "headers": {k.lower(): v for k, v in self.headers.items()},
               "body": data.decode("utf-8", "replace")}
        ctype = self.headers.get("Content-Type") or ""
        if ctype.startswith("multipart/"):
            head = ("Content-Type: %s\r\n\r\n" % ctype).encode()
            msg = BytesParser(policy=policy.default).parsebytes(head + data)
            rec["parts"] = [{"name": p.get_param("name", header="content-disposition"),
                             "filename": p.get_filename(),
                             "data": (p.get_payload(decode=True) or b"").decode("utf-8", "replace")}
                            for p in msg.iter_parts()]
        with open(os.path.join(folder, "requests.jsonl"), "a") as f:
            f.write(json.dumps(rec) + "\n")
        try:
            with open(os.path.join(folder, "routes.json")) as f:
                routes = json.load(f)
        except Exception:
            routes = {}
        r = routes.get(self.path.split("?")[0], routes.get("*", {"status": 200, "body": "OK"}))
        body = r.get("body", "").encode("utf-8")
        extra = []
        if r.get("gzip") and "gzip" in (self.headers.get("Accept-Encoding") or ""):
            body = gzip.compress(body)
            extra.append(("Content-Encoding", "gzip"))
        self.send_response(int(r.get("status", 200)))
        self.send_header("Content-Type", r.get("type", "text/plain; charset=utf-8"))
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    do_GET = any
    do_POST = any


server = ThreadingHTTPServer(("127.0.0.1", port), H)
ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
threading.Timer(120, lambda: os._exit(0)).start()
print("ready", flush=True)
server.serve_forever()
