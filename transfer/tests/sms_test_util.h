// Helpers of the SMS sender tests: a fixture with a fresh runtime, a scratch
// folder as the current folder, a recording presenter and a fixed clock; the
// loopback peers (a TCP gateway stub, an SMTP server, an HTTP gateway and a
// scripted modem on a pty pair) as one Debian-Python script run as children
// that die with the test; and the service tables as small DBF files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/tests/test_tables.h"
#include "transfer/register.h"
#include "transfer/sms.h"
#include "xbase/data/session.h"
#include "xbase/net/tests/test_support.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace smstest {

using xb::Value;

// The peers. Each prints "ready" once it listens and runs until killed.
//   peers.py gateway PORT DIR   one request per connection, logged as hex to
//                               DIR/requests; the answer per DIR/mode: "reply XX"
//                               (the request with the reply byte XX), "seq XX YY .."
//                               (one reply byte per connection, the last repeated),
//                               "short", "close" or "silent"
//   peers.py smtp PORT DIR      aiosmtpd; DIR/mode "refuse" refuses every
//                               recipient; each mail stored as DIR/NNN.json
//   peers.py http PORT DIR      GET paths appended to DIR/requests; DIR/mode
//                               "body", "empty" or "500"
//   peers.py modem DEV DIR      a modem on the pty DEV: every chunk it reads goes
//                               to DIR/modem.log as "seconds hex"; DIR/pin "yes"
//                               makes it ask for the PIN; DIR/cmgs lists the
//                               answers to sends ("ok", "echo", "error"), one a
//                               line; DIR/cmgl is the listing it answers; at a
//                               delete it logs the record count of
//                               DIR/smsprijem.dbf as "stored N"
inline const char* kPeers = R"PY(
import os, sys, time, json, socket, struct

def ready():
    print("ready", flush=True)

def readmode(d, name="mode", default=""):
    try:
        with open(os.path.join(d, name)) as f:
            return f.read().strip()
    except OSError:
        return default

def gateway(port, d):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", int(port)))
    s.listen(5)
    ready()
    n = 0
    while True:
        c, _ = s.accept()
        n += 1
        c.settimeout(5)
        data = b""
        try:
            while data.count(b"\0", 3) < 2:
                chunk = c.recv(4096)
                if not chunk:
                    break
                data += chunk
        except socket.timeout:
            pass
        with open(os.path.join(d, "requests"), "a") as f:
            f.write(data.hex() + "\n")
        mode = readmode(d).split()
        if mode and mode[0] == "seq":
            mode = ["reply", mode[min(n, len(mode) - 1)]]
        if mode and mode[0] == "reply":
            c.sendall(data[:2] + bytes([int(mode[1], 16)]) + data[3:])
        elif mode and mode[0] == "short":
            c.sendall(data[:2])
        elif mode and mode[0] == "silent":
            time.sleep(30)
        c.close()

def smtp(port, d):
    import email, email.policy
    from aiosmtpd.controller import Controller
    counter = [0]
    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if readmode(d) == "refuse":
                return "550 5.1.1 mailbox unavailable"
            envelope.rcpt_tos.append(address)
            return "250 OK"
        async def handle_DATA(self, server, session, envelope):
            msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
            body = msg.get_body(("plain",))
            counter[0] += 1
            rec = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                   "subject": str(msg["subject"]), "text": body.get_content() if body is not None else None}
            p = os.path.join(d, "%03d.json" % counter[0])
            with open(p + ".tmp", "w", encoding="utf-8") as f:
                json.dump(rec, f, ensure_ascii=False)
            os.rename(p + ".tmp", p)
            return "250 Message accepted"
    ctl = Controller(Handler(), hostname="127.0.0.1", port=int(port), ready_timeout=10)
    ctl.start()
    ready()
    while True:
        time.sleep(3600)

def http(port, d):
    from http.server import BaseHTTPRequestHandler, HTTPServer
    class H(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass
        def do_GET(self):
            with open(os.path.join(d, "requests"), "a") as f:
                f.write(self.path + "\n")
            mode = readmode(d)
            code, body = (500, b"refused") if mode == "500" else (200, b"" if mode == "empty" else b"Message sent")
            self.send_response(code)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
    srv = HTTPServer(("127.0.0.1", int(port)), H)
    ready()
    srv.serve_forever()

def modem(dev, d):
    fd = os.open(dev, os.O_RDWR | os.O_NOCTTY)
    log = open(os.path.join(d, "modem.log"), "a")
    t0 = time.monotonic()
    ready()
    buf = b""
    sends = 0
    def say(b):
        os.write(fd, b)
    while True:
        chunk = os.read(fd, 4096)
        if not chunk:
            continue
        log.write("%.3f %s\n" % (time.monotonic() - t0, chunk.hex()))
        log.flush()
        buf += chunk
        while True:
            if buf.startswith(b"AT+CMGS="):
                end = buf.find(b"\x1a\x1b\r\n")
                if end < 0:
                    break
                buf = buf[end + 4:]
                answers = readmode(d, "cmgs", "ok").split()
                a = answers[sends] if sends < len(answers) else answers[-1]
                sends += 1
                if a == "echo":
                    say(b"\r\n> text\x1a\x1b\r\n")
                elif a == "error":
                    say(b"\r\nERROR\r\n")
                else:
                    say(b"\r\n+CMGS: 7\r\n\r\nOK\r\n")
                continue
            nl = buf.find(b"\r\n")
            if nl < 0:
                break
            line, buf = buf[:nl], buf[nl + 2:]
            if line == b"AT+CPIN?":
                pin = readmode(d, "pin", "no") == "yes"
                say(b"\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n" if pin else b"\r\n+CPIN: READY\r\n\r\nOK\r\n")
            elif line.startswith(b"AT+CMGL="):
                try:
                    with open(os.path.join(d, "cmgl"), "rb") as f:
                        say(f.read())
                except OSError:
                    say(b"\r\nOK\r\n")
            elif line.startswith(b"AT+CMGD="):
                n = -1
                try:
                    with open(os.path.join(d, "smsprijem.dbf"), "rb") as f:
                        n = struct.unpack("<I", f.read(8)[4:8])[0]
                except OSError:
                    pass
                log.write("stored %d\n" % n)
                log.flush()
                say(b"\r\nOK\r\n")
            elif line.startswith(b"AT"):
                say(b"\r\nOK\r\n")

{"gateway": gateway, "smtp": smtp, "http": http, "modem": modem}[sys.argv[1]](*sys.argv[2:])
)PY";

// A peer of the script above, killed with its process group when it goes.
class Peer {
 public:
  bool start(const std::string& dir, const std::string& kind, const std::string& arg) {
    script_ = dir + "/peers.py";
    if (!std::filesystem::exists(script_)) xbtest::writeFile(script_, kPeers);
    return server_.start({xbtest::kPython, script_, kind, arg, dir}, dir + "/" + kind + ".err");
  }
  void stop() { server_.stop(); }

 private:
  std::string script_;
  xbtest::Server server_;
};

// socat with two linked ptys: `a` is the port under test, `b` the modem's end.
struct PtyPair {
  xb::os::ChildProcess socat;
  std::string a, b;
  bool start(const std::string& dir) {
    xb::os::RunOptions o;
    o.stderrFile = dir + "/socat.err";
    if (!socat.start({"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, o)) return false;
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
      std::string err = xbtest::readFile(dir + "/socat.err");
      std::vector<std::string> names;
      for (size_t at = err.find("PTY is "); at != std::string::npos; at = err.find("PTY is ", at + 1)) {
        size_t from = at + 7, to = err.find_first_of(" \r\n", from);
        names.push_back(err.substr(from, to == std::string::npos ? std::string::npos : to - from));
      }
      if (names.size() >= 2 && err.find("starting data transfer loop") != std::string::npos) {
        a = names[0];
        b = names[1];
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// A fresh runtime with the scratch folder as the current folder, the clock at
// 21 December 2026 17:29:05, a recording presenter and the classes registered.
class SmsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    xb::rt().clock.setFixed(xb::makeDatetime(2026, 12, 21, 17, 29, 5));
    xb::os::setDefaultFolder(dir.str());
    presenter = std::make_shared<xb::TestPresenter>();
    xb::setPresenter(presenter);
    xb::setProgramName("TRAVKOM");
    trav::registerSms();
  }

  std::string file(const std::string& name) const { return dir / name; }
  void put(const std::string& name, const std::string& text) const { xbtest::writeFile(dir / name, text); }
  std::string read(const std::string& name) const { return xbtest::readFile(dir / name); }
  void setText(const char* name, const std::string& v) const {
    xb::vars().declarePublic(name).value = Value::character(v);
  }
  void setNumber(const char* name, double v) const { xb::vars().declarePublic(name).value = Value::number(v); }
  // Texts shown of a kind ("MESSAGEBOX", "WAIT").
  std::vector<std::string> shown(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& s : presenter->shown)
      if (s.kind == kind) out.push_back(s.text);
    return out;
  }

  xb::RuntimeScope scope;
  xbtest::TempDir dir{"xbsms"};
  std::shared_ptr<xb::TestPresenter> presenter;
};

// The bytes of a hex line.
inline std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Waits until `path` exists (a peer writes it), at most `ms`.
inline bool waitForFile(const std::string& path, int ms = 5000) {
  auto t0 = std::chrono::steady_clock::now();
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(ms)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace smstest
