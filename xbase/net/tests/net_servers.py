#!/usr/bin/python3
"""Test servers for the network layer, bound to 127.0.0.1 only.

  net_servers.py ftp  PORT ROOT USER PASSWORD [CERT KEY [implicit]]
                                                           FTP (explicit TLS with a cert, or implicit)
  net_servers.py smtp PORT OUTDIR USER PASSWORD CERT KEY [implicit]
                                                           SMTP with STARTTLS (or TLS at once) and AUTH
  net_servers.py http PORT [CERT KEY]                      HTTP (HTTPS with a cert)

Each prints "ready" on stdout once it listens, and runs until it is killed.
The SMTP server refuses recipients whose local part starts with "refuse" and
stores each message as NNN.json (envelope, decoded subject, attachments).
"""
import sys


def ready():
    print("ready", flush=True)


def ftp(port, root, user, password, cert=None, key=None, mode="explicit"):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.servers import FTPServer
    if cert:
        from pyftpdlib.handlers import TLS_FTPHandler as Handler
        from OpenSSL import SSL
        ctx = SSL.Context(SSL.TLS_SERVER_METHOD)
        ctx.use_certificate_chain_file(cert)
        ctx.use_privatekey_file(key)
        # Clients resume the control connection's TLS session on data connections.
        ctx.set_session_id(b"xbnet-ftp")
        Handler.ssl_context = ctx

        from pyftpdlib.handlers import TLS_DTPHandler

        class DataHandler(TLS_DTPHandler):
            # Clients may start the data connection's TLS handshake before they
            # send the transfer command; let that handshake run.
            def readable(self):
                if getattr(self, "_ssl_accepting", False):
                    return True
                return super().readable()

        Handler.dtp_handler = DataHandler
        if mode == "implicit":
            class Implicit(Handler):
                # TLS from the first byte: the greeting waits for the handshake.
                def handle(self):
                    self.secure_connection(self.ssl_context)
                    super().handle()

            Handler = Implicit
        Handler.certfile = cert
        Handler.keyfile = key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    else:
        from pyftpdlib.handlers import FTPHandler as Handler
    auth = DummyAuthorizer()
    auth.add_user(user, password, root, perm="elradfmwMT")
    Handler.authorizer = auth
    Handler.auth_failed_timeout = 0.1
    Handler.permit_foreign_addresses = False
    Handler.passive_ports = None
    Handler.masquerade_address = None
    import logging
    logging.basicConfig(level=logging.INFO)  # logins are counted by the tests
    server = FTPServer(("127.0.0.1", int(port)), Handler)
    ready()
    server.serve_forever()


def smtp(port, outdir, user, password, cert, key, mode="starttls"):
    import email, email.policy, json, os, ssl, time
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult, LoginPassword

    counter = [0]

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address.split("@")[0].startswith("refuse"):
                return "550 5.1.1 mailbox unavailable"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
            atts = []
            for part in msg.iter_attachments():
                data = part.get_payload(decode=True) or b""
                atts.append({"name": part.get_filename(), "hex": data.hex()})
            html = msg.get_body(("html",))
            plain = msg.get_body(("plain",))
            counter[0] += 1
            rec = {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "subject": str(msg["subject"]),
                "to": str(msg["to"] or ""),
                "cc": str(msg["cc"] or ""),
                "has_bcc_header": "bcc" in msg,
                "html": html.get_content() if html is not None else None,
                "plain": plain.get_content() if plain is not None else None,
                "attachments": atts,
                "login": session.auth_data.login.decode() if session.auth_data else None,
                "tls": session.ssl is not None,
            }
            path = os.path.join(outdir, "%03d.json" % counter[0])
            with open(path + ".tmp", "w", encoding="utf-8") as f:
                json.dump(rec, f, ensure_ascii=False)
            os.rename(path + ".tmp", path)
            return "250 Message accepted"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user and auth_data.password.decode() == password
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    # With TLS from the start the server cannot tell that AUTH runs inside TLS.
    tls = ({"ssl_context": ctx, "auth_require_tls": False} if mode == "implicit"
           else {"tls_context": ctx, "require_starttls": True, "auth_require_tls": True})
    controller = Controller(Handler(), hostname="127.0.0.1", port=int(port), authenticator=authenticator,
                            auth_exclude_mechanism=["CRAM-MD5"], ready_timeout=10, **tls)
    controller.start()
    ready()
    while True:
        time.sleep(3600)


def http(port, cert=None, key=None):
    import base64, gzip, json, ssl
    from email.parser import BytesParser
    from email import policy
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    big = "".join("riadok %d: Žluťoučký kůň úpěl ďábelské ódy\n" % i for i in range(2000)).encode()

    class H(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def reply(self, code, body, ctype="text/plain; charset=utf-8", extra=()):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            for k, v in extra:
                self.send_header(k, v)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n else b""

        def echo(self):
            data = self.body()
            rec = {"method": self.command, "path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()},
                   "body": data.decode("utf-8", "replace")}
            self.reply(200, json.dumps(rec, ensure_ascii=False).encode(), "application/json")

        def do_GET(self):
            if self.path == "/gzip":
                if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                    self.reply(200, gzip.compress(big), extra=[("Content-Encoding", "gzip")])
                else:
                    self.reply(200, big)
            elif self.path == "/missing":
                self.reply(404, b"not here")
            elif self.path == "/loop":
                self.reply(302, b"", extra=[("Location", "/loop")])
            elif self.path == "/hop":
                self.reply(302, b"", extra=[("Location", "/echo")])
            elif self.path == "/auth":
                want = "Basic " + base64.b64encode(b"shop:heslo").decode()
                if self.headers.get("Authorization") == want:
                    self.reply(200, b"welcome")
                else:
                    self.reply(401, b"who are you", extra=[("WWW-Authenticate", 'Basic realm="t"')])
            else:
                self.echo()

        def do_POST(self):
            if self.path == "/multipart":
                data = self.body()
                head = ("Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type")).encode()
                msg = BytesParser(policy=policy.default).parsebytes(head + data)
                parts = []
                for p in msg.iter_parts():
                    payload = p.get_payload(decode=True) or b""
                    parts.append({"name": p.get_param("name", header="content-disposition"),
                                  "filename": p.get_filename(), "type": p.get_content_type(), "hex": payload.hex()})
                self.reply(200, json.dumps(parts).encode(), "application/json")
            else:
                self.echo()

        do_PUT = do_POST

    server = ThreadingHTTPServer(("127.0.0.1", int(port)), H)
    if cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(cert, key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    ready()
    server.serve_forever()


if __name__ == "__main__":
    kind, args = sys.argv[1], sys.argv[2:]
    {"ftp": ftp, "smtp": smtp, "http": http}[kind](*args)
