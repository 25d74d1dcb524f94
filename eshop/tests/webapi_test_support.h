// Helpers of the web client tests: a firm folder as the current folder with
// the application object and small DBF tables, and the HTTPS peer (a
// certificate made and trusted by the test) whose requests are read back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "eshop/webapi.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/net/tests/test_support.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::webtest {

using xb::Value;
using Fields = std::vector<xb::dbf::FieldDef>;
using Cells = std::map<std::string, Value>;

inline Value C(const std::string& s) { return Value::character(s); }
inline Value L(bool b) { return Value::logical(b); }
inline Value N(double d) { return Value::number(d); }

// Each row names just the cells a test cares about. The rest are filled by field type: empty text
// for C, false for L, a zero datetime for T and 0 for everything else. Values are then passed on
// by position, in the order of `fields`.
inline void makeTable(const std::string& path, const Fields& fields, const std::vector<Cells>& rows) {
  std::vector<std::vector<Value>> r;
  for (const auto& c : rows) {
    std::vector<Value> row;
    for (const auto& f : fields) {
      // The field name is lowered before the lookup, so the keys of a row must be written in lower
      // case. A key that matches no field is ignored without an error, and the field gets its
      // default.
      auto it = c.find(xb::lower(f.name));
      if (it != c.end()) row.push_back(it->second);
      else if (f.type == 'C') row.push_back(C(""));
      else if (f.type == 'L') row.push_back(L(false));
      else if (f.type == 'T') row.push_back(Value::datetime(0));
      else row.push_back(N(0));
    }
    r.push_back(std::move(row));
  }
  xb::createTableWithRows(path, fields, r);
}

inline Fields cardFields() {
  using xb::dbf::field;
  // The third and fourth arguments are width and decimals. The tests compare formatted text: the
  // HRV feed, for instance, shows `p_cdi` as 12.50 and `stav` as 3.000, the same decimals as
  // declared here.
  return {field("skl_cislo", 'C', 10), field("jkpov", 'C', 14),    field("wskupina", 'C', 10),
          field("skupina", 'C', 6),    field("stav", 'N', 12, 3),  field("stav01", 'N', 12, 3),
          field("stav02", 'N', 12, 3), field("stav04", 'N', 12, 3), field("stav05", 'N', 12, 3),
          field("stav1", 'N', 12, 3),  field("stavrrr", 'N', 12, 3), field("stsklext", 'N', 12, 3),
          field("kluc", 'L', 1),       field("praca", 'L', 1),     field("objcis", 'C', 20),
          field("druh", 'C', 40),      field("dopl_nazov", 'C', 40), field("mer_jed", 'C', 3),
          field("p_ci", 'N', 12, 3),   field("p_cdi", 'N', 12, 2), field("p_cii", 'N', 12, 3),
          field("p_cdii", 'N', 12, 2), field("p_ciii", 'N', 12, 3), field("p_cdiii", 'N', 12, 2),
          field("p_ei", 'N', 12, 3),   field("p_eii", 'N', 12, 3), field("p_edi", 'N', 12, 2),
          field("p_edii", 'N', 12, 2), field("wskl_cislo", 'C', 10), field("kp", 'C', 4),
          field("vyrobca", 'C', 20),   field("excludecen", 'L', 1), field("pos_zmena", 'T', 8),
          field("nepouzivat", 'L', 1), field("pos_dod", 'C', 4),   field("textecr", 'C', 20),
          field("rezerva1", 'C', 10),  field("rezerva2", 'C', 10)};
}

inline Fields shopFields() {
  using xb::dbf::field;
  return {field("id_shop", 'C', 10),   field("type_shop", 'C', 3), field("nazov", 'C', 30),
          field("sqldata", 'C', 30),   field("sklad", 'C', 3),     field("sklady", 'C', 40),
          field("lstavy0", 'L', 1),    field("lstavyskl", 'L', 1), field("ftp_server", 'C', 60),
          field("ftp_user", 'C', 30),  field("ftp_heslo", 'C', 30)};
}

inline void closeTable(const std::string& alias) {
  // Does nothing when the alias is not open, so a test can call it before rewriting a table
  // whether or not the code under test left it open.
  if (xb::session().used(alias)) xb::session().closeAlias(alias);
}

// A firm folder as the current folder, with `oapp` on the computer "PC01".
struct Firm {
  // Declared first, so it is constructed before the other members and destroyed after them.
  std::unique_ptr<xb::RuntimeScope> scope = std::make_unique<xb::RuntimeScope>();
  xbtest::TempDir dir{"webapi"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<startapp> app = std::make_shared<startapp>();

  Firm() {
    app->cwinmachinename = "PC01";
    xb::setPresenter(shown);
    xb::setProgramName("TRAVKOM");
    // Relative names used by the code under test now land in the temporary folder, where `path`,
    // `file` and `exists` look for them.
    xb::os::setDefaultFolder(dir.str());
    // The clock stands still at 25 January 2024, so output holding the date can be compared
    // exactly. A test that needs real time has to switch the clock back itself.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2024, 1, 25), 10 * 3600000));
    xb::vars().declarePublic("oapp").value = Value::object(app);
    registerWebApi();
  }
  // Calling it again with the same name replaces the value, which is how a test changes a setting
  // halfway.
  void setting(const std::string& name, const Value& v) { xb::vars().declarePublic(name).value = v; }
  std::string path(const std::string& name) const { return dir.str(name); }
  std::string file(const std::string& name) const { return xbtest::readFile(path(name)); }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  void cards(const std::vector<Cells>& rows) { makeTable(path("druh_skl.dbf"), cardFields(), rows); }
  void shops(const std::vector<Cells>& rows) { makeTable(path("s_esh_shops.dbf"), shopFields(), rows); }
  // The list covers everything shown since the Firm was made and is not cleared between calls, so
  // a second failure in one test is found at index 1.
  std::vector<xb::TestPresenter::Shown> boxes() const {
    std::vector<xb::TestPresenter::Shown> out;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") out.push_back(s);
    return out;
  }
  // Every file of the folder (and below) as one text, to look for secrets.
  std::string allFiles() const {
    std::string all;
    // DBF files are skipped because the shop table itself holds the password in `ftp_heslo`.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file() && e.path().extension() != ".dbf") all += xbtest::readFile(e.path());
    for (const auto& s : shown->shown) all += s.text + s.title;
    return all;
  }
};

// The HTTPS peer with a certificate the test makes and trusts (`e_webcafile`).
struct Peer {
  xbtest::TempDir dir{"webpeer"};
  xbtest::Server server;
  int port = 0;
  bool started = false;

  // Tests of other folders start it too: the script is found from the
  // source root, and the certificate is trusted through the public setting.
  Peer() {
    // Leaves `started` false and `port` 0, so a test has to assert `started` before it uses the
    // peer.
    if (!xbtest::makeCertificate(dir.path())) return;
    port = xbtest::freePort();
    started = server.start({xbtest::kPython, std::string(XB_SOURCE_DIR) + "/eshop/tests/web_peer.py", std::to_string(port),
                            dir.str(), dir.str("cert.pem"), dir.str("key.pem")},
                           dir.str("peer.log"));
    xb::vars().declarePublic("e_webcafile").value = C(dir.str("cert.pem"));
  }
  // The Firm is not used; asking for it makes the test create the Firm, and with it the runtime
  // scope, before the peer sets its public variable.
  explicit Peer(Firm&) : Peer() {}
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port); }
  // Replaces the whole set of answers, also while the peer is running: the HRV test turns a 500
  // into a 200 between two calls.
  void route(const std::string& routes) { xbtest::writeFile(dir.str("routes.json"), routes); }
  // The requests received, in order.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::string all = xbtest::readFile(dir.str("requests.jsonl"));
    size_t at = 0;
    // Each request is one line of JSON, and text after the last newline is not parsed. The list
    // grows over the whole test, because the file is read from its start each time.
    for (size_t e; (e = all.find('\n', at)) != std::string::npos; at = e + 1)
      out.push_back(nlohmann::json::parse(all.substr(at, e - at)));
    return out;
  }
};

}  // namespace trav::webtest
