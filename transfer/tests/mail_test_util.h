// Helpers of the mail sender and mail transfer tests: an aiosmtpd server (run
// with Debian's Python as a child killed with its process group) on a chosen
// loopback address that stores each mail it takes as NNN.json, a fixture with
// a fresh runtime, a scratch folder as the current folder, a recording
// presenter and a fixed clock, and small DBF tables.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "transfer/qvrmail.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/net/tests/test_support.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace mailtest {

using xb::Value;
using nlohmann::json;

// smtp.py HOST PORT DIR MODE [USER PASSWORD CERT KEY]
//   MODE "plain" (no TLS, AUTH allowed in clear) or "implicit" (TLS from the
//   start). Recipients whose local part begins with "refuse" get 550. Each
//   mail goes to DIR/NNN.json: envelope, subject, headers, HTML body with its
//   declared charset, plain body, attachments (hex), login and TLS.
inline const char* kSmtpServer = R"PY(
import email, email.policy, json, os, ssl, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

host, port, outdir, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
user = sys.argv[5] if len(sys.argv) > 5 else ""
password = sys.argv[6] if len(sys.argv) > 6 else ""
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
            "html_charset": html.get_content_charset() if html is not None else None,
            "plain": plain.get_content() if plain is not None else None,
            "attachments": atts,
            "login": session.auth_data.login.decode() if session.auth_data else None,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "server": host,
        }
        path = os.path.join(outdir, "%03d.json" % counter[0])
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(rec, f, ensure_ascii=False)
        os.rename(path + ".tmp", path)
        return "250 Message accepted"

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user and auth_data.password.decode() == password
    return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

kw = {"auth_require_tls": False}
if mode == "implicit":
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(sys.argv[7], sys.argv[8])
    kw["ssl_context"] = ctx
controller = Controller(Handler(), hostname=host, port=port, authenticator=authenticator,
                        auth_exclude_mechanism=["CRAM-MD5"], ready_timeout=10, **kw)
controller.start()
print("ready", flush=True)
while True:
    time.sleep(3600)
)PY";

// One server; stopped (with its process group) when the object goes.
class SmtpServer {
 public:
  bool start(const std::string& root, const std::string& host, int port, const std::string& mode = "plain",
             const std::string& user = {}, const std::string& password = {}, const std::string& cert = {},
             const std::string& key = {}) {
    dir_ = root + "/mail-" + host + "-" + std::to_string(port);
    std::filesystem::create_directories(dir_);
    std::string script = root + "/smtp.py";
    if (!std::filesystem::exists(script)) xbtest::writeFile(script, kSmtpServer);
    std::vector<std::string> argv = {xbtest::kPython, script, host, std::to_string(port), dir_, mode, user, password};
    if (!cert.empty()) {
      argv.push_back(cert);
      argv.push_back(key);
    }
    return server_.start(argv, dir_ + ".err");
  }
  std::string log() const { return xbtest::readFile(dir_ + ".err"); }
  // The n-th stored mail (1-based), waiting briefly; null when none came.
  json mail(int n, int waitMs = 3000) const {
    char name[16];
    std::snprintf(name, sizeof name, "/%03d.json", n);
    std::string path = dir_ + name;
    auto t0 = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(waitMs))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::exists(path)) return json();
    return json::parse(xbtest::readFile(path));
  }
  int count() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      n += e.path().extension() == ".json";
    return n;
  }

 private:
  std::string dir_;
  xbtest::Server server_;
};

inline std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A DBF table with `fields` and `rows` (values by field position); the
// rows listed in `deleted` (0-based) are marked deleted.
inline void makeTable(const std::string& path, const std::vector<xb::FieldDef>& fields,
                      const std::vector<std::vector<Value>>& rows, const std::vector<size_t>& deleted = {}) {
  xb::createTableWithRows(path, fields, rows, deleted);
}

class MailFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    xb::rt().clock.setFixed(xb::makeDatetime(2026, 12, 21, 17, 29, 5));
    xb::os::setDefaultFolder(dir.str());
    presenter = std::make_shared<xb::TestPresenter>();
    xb::setPresenter(presenter);
    xb::setProgramName("TRAVMAIL");
    trav::registerMail();
    trav::setMailSpawner([this](const std::vector<std::string>& argv) {
      spawned.push_back(argv);
      return true;
    });
    trav::setMailOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }
  void setText(const char* name, const std::string& v) const { xb::vars().declarePublic(name).value = Value::character(v); }
  void setFlag(const char* name, bool v) const { xb::vars().declarePublic(name).value = Value::logical(v); }
  void setNumber(const char* name, double v) const { xb::vars().declarePublic(name).value = Value::number(v); }
  std::vector<xb::TestPresenter::Shown> boxes() const {
    std::vector<xb::TestPresenter::Shown> out;
    for (const auto& s : presenter->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s);
    return out;
  }
  // Every text the presenter got, one per line.
  std::string allShown() const {
    std::string out;
    for (const auto& s : presenter->shown) out += s.kind + " " + s.title + " " + s.text + "\n";
    return out;
  }

  xb::RuntimeScope scope;
  xbtest::TempDir dir{"xbmail"};
  std::shared_ptr<xb::TestPresenter> presenter;
  std::vector<std::vector<std::string>> spawned;
  std::vector<std::string> opened;
};

}  // namespace mailtest
