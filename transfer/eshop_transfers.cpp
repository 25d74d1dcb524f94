/*
 * Carries out the transfers that trav_kom starts by name: sending to e-shops, exchange with the
 * central office, external stock from supplier feeds and Czech prices. registerEshopTransfers ties
 * each function to its name. The stock and price functions collect the new figures in a map,
 * change the table in its buffer and save it with saveForced; the stock ones then copy the column
 * to another database over the second connection. Members and routines are called through
 * callMember and callProgram, which turn a missing one or an xb::Error into a log line and .F.
 * Functions of one run share the form's fields and the time stamp in KradoRun.
 */
#include "transfer/eshop_transfers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/odbc/connection.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

struct StandIns {
  std::vector<EshopStandInCall> calls;
};

// What the tyre transfers share within one run.
struct KradoRun {
  std::string stamp;  // the time of the latest full feed's log lines
};
KradoRun& kradoRun() { return xb::rt().ext<KradoRun>(); }

// substr stops at the end of `s`, so a shorter `s` just does not match. An empty `p` matches every
// string; a caller for whom that is wrong has to test for it first, as isDealerInstallation does.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A missing field and a value that is not text both give "", so tables with differing structure
// can be read. Blanks are kept; the callers trim them where they compare.
std::string text(const xb::Cursor& c, std::string_view field) {
  if (!c.hasField(field)) return {};
  Value v = c.get(field);
  return v.isText() ? v.str() : std::string();
}

// A number kept as text is accepted too: " 21 " gives 21. Text that does not begin with a number
// gives 0, the same as a missing field.
double number(const xb::Cursor& c, std::string_view field) {
  if (!c.hasField(field)) return 0;
  Value v = c.get(field);
  if (v.isNumeric()) return v.toDouble();
  if (v.isText()) return std::atof(xb::alltrim(v.str()).c_str());
  return 0;
}

// Accepts a numeric field as well, where every value but 0 is true.
bool logical(const xb::Cursor& c, std::string_view field) {
  if (!c.hasField(field)) return false;
  Value v = c.get(field);
  if (v.kind() == xb::Kind::Logical) return v.asBool();
  return v.isNumeric() && v.toDouble() != 0;
}

void closeIfOpen(const std::string& alias) {
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
}

// Sets a property by name when the object has it, else adds it; a value the
// property's type cannot hold is left out with a line in the message log.
void put(xb::Object& o, const std::string& name, const Value& v) {
  try {
    if (o.hasProperty(name))
      o.set(name, v);
    else
      o.addProperty(name, v);
  } catch (const xb::Error& e) {
    xb::logMessage(name + ": " + e.text());
  }
}

void caption(const std::shared_ptr<xb::Object>& label, const std::string& t) {
  if (label) put(*label, "caption", Value::character(t));
}

// The passwords these transfers handle, blotted out of a text for the log.
std::string scrub(std::string t, const std::vector<std::string>& secrets) {
  for (const auto& p : secrets)
    if (!p.empty()) t = xb::strtran(t, p, "*****");
  return t;
}

std::vector<std::string> knownSecrets(trav_kom& form) {
  // Collected at the moment of the failure, so the list holds the passwords that sendeshop or
  // sendvydaje has just put on the members. The first entry may be empty; scrub passes over it.
  std::vector<std::string> out = {xb::alltrim(xb::setting<std::string>("e_wftppas", ""))};
  for (const auto& m : {form.Ftp, form.S_sqlproc}) {
    if (!m) continue;
    for (const char* p : {"lcpassword", "web_pass"}) {
      if (!m->hasProperty(p)) continue;
      Value v = m->get(p);
      if (v.isText() && !xb::alltrim(v.str()).empty()) out.push_back(xb::alltrim(v.str()));
    }
  }
  return out;
}

// Calls a method of a member; a member without it (not in this build) or a
// failing one writes its line to the message log. The member's answer, or
// .F.
Value callMember(trav_kom& form, const std::shared_ptr<xb::Object>& m, const char* member, const std::string& method,
                 std::vector<Value> args) {
  // The caller gets .F. for an absent member, an absent method and a raised error alike. Only the
  // log tells them apart from a method that itself answered .F.
  if (!m || !m->hasMethod(method)) {
    logNotInThisBuild(std::string(member) + "." + method, args);
    return Value::logical(false);
  }
  try {
    return m->call(method, std::move(args));
  } catch (const xb::Error& e) {
    xb::logMessage(scrub(std::string(member) + "." + method + ": " + e.text(), knownSecrets(form)));
    return Value::logical(false);
  }
}

// Runs a routine registered by name; an unknown or failing one writes its
// line to the message log. Its answer, or .F.
Value callProgram(trav_kom& form, const std::string& name, std::vector<Value> args = {}) {
  if (!xb::routineRegistered(name)) {
    logNotInThisBuild(name, args);
    return Value::logical(false);
  }
  try {
    return xb::callRoutine(name, std::move(args));
  } catch (const xb::Error& e) {
    xb::logMessage(scrub(name + ": " + e.text(), knownSecrets(form)));
    return Value::logical(false);
  }
}

// The transfer code of the current row of `_autkom` as stored; "" outside a walk.
std::string currentCode() {
  // The code is padded to the field's width, so that it has the same length as in the table.
  xb::Cursor* c = xb::session().cursor("_autkom");
  if (!c || c->eof() || !c->hasField("typprenosu")) return {};
  return xb::padr(c->get("typprenosu").str(), c->fieldWidth("typprenosu"));
}

// Appends one line of the tyre B2B log in one write.
void kradoLog(const std::string& region, const std::string& when, const std::string& word) {
  std::string path = kradoLogPath(region);
  std::string line = xb::lower(xb::programName()) + " " + when + " - " + word + " " + currentCode() + "\r\n";
  // The line is converted to code page 1250 before the write, and the success test compares with
  // the length of the converted bytes. A letter with a diacritic takes two bytes in UTF-8 but one
  // here.
  std::string bytes = xb::fromUtf8(line, 1250);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  if (fd >= 0) ::close(fd);
  if (!ok) xb::logMessage("Do súboru " + path + " sa nedá zapisovať: " + std::strerror(errno));
}

double secondHandle() {
  auto app = oapp();
  return app ? app->sqlhndl2 : 0;
}

// One statement on the firm's second connection; false (logged) when there
// is no such connection or the server refused it.
bool runOnSecond(trav_kom& form, const std::string& what, const std::string& sql,
                 xb::odbc::ResultSet* result = nullptr) {
  // A handle of 0 or less means the firm has no second connection; connection() is then not asked
  // at all.
  double h = secondHandle();
  xb::odbc::Connection* c = h > 0 ? xb::odbc::connection(int(h)) : nullptr;
  if (!c) {
    xb::logMessage(what + ": firma nemá spojenie na SQL server.");
    return false;
  }
  std::vector<xb::odbc::Param> none;
  xb::odbc::Outcome o = c->execute(sql, none);
  if (!o.ok) {
    xb::odbc::noteFailure(o, int(h));
    xb::logMessage(scrub(what + ": " + (o.errors.empty() ? std::string("chyba SQL") : o.errors[0].message),
                         knownSecrets(form)));
    return false;
  }
  // Of several result sets only the last one is handed over. When the statement gives none,
  // `result` keeps what it had, so the caller should pass an empty one.
  if (result && !o.results.empty()) *result = std::move(o.results.back());
  return true;
}

// Saves every changed row of `alias` over conflicts; a refused save is
// reverted and logged.
bool saveForced(const std::string& alias) {
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c) return false;
  bool ok = false;
  try {
    // The 1 takes in all changed rows, and `true` writes them even over changes made by others. A
    // raised error and a plain refusal both leave `ok` false and lead to the revert below.
    ok = c->tableUpdate(1, true);
  } catch (const xb::Error& e) {
    xb::logMessage(alias + ": " + e.text());
  }
  if (!ok) {
    if (const xb::Error* e = c->lastUpdateError()) xb::logMessage(alias + ": " + e->text());
    // Dropping the pending changes lets the caller close the table without a half-saved buffer. An
    // error from the revert itself is ignored, because the answer is already false.
    try {
      c->tableRevert(true);
    } catch (const xb::Error&) {
    }
  }
  return ok;
}

// Character fields are padded to their width, so the same number from a C(20) and a C(30) field
// differs only in trailing blanks. Every map key here goes through this function, on the filling
// and on the searching side.
std::string key(const std::string& s) { return xb::rtrim(s); }

// The external stock of the cards (`_mdstavdruh`) and sizes (`_mdstavsize`),
// first row of a key wins.
std::map<std::string, double> stockOf(const std::string& alias, bool withObjcis) {
  std::map<std::string, double> out;
  xb::Cursor* c = xb::session().cursor(alias);
  // An alias that is not open gives an empty map, and with an empty map applyStock sets every
  // stock to 0. zenkstspec and kradopneub2b therefore make sure of the cursor before they call
  // this.
  if (!c) return out;
  for (c->goTop(); !c->eof(); c->skip()) {
    if (c->deleted()) continue;
    std::string k = key(text(*c, "skl_cislo"));
    // The separator keeps pairs apart: "AB" with "C" and "A" with "BC" would otherwise both become
    // "ABC". applyStock has to build its key in the same way.
    if (withObjcis) k += '\x01' + key(text(*c, "objcis"));
    out.emplace(k, number(*c, "stav"));
  }
  return out;
}

// Table buffering for a whole-table change saved at once: with row
// buffering, leaving a row another program changed meanwhile would stop the
// walk with a conflict before the forced save.
xb::Cursor& tableBuffered(const std::string& alias) {
  xb::Cursor& c = xb::session().need(alias);
  // Mode 5 is optimistic table buffering: changes in many rows stay pending until tableUpdate
  // writes them or tableRevert drops them.
  if (c.buffering() != 5) c.setBuffering(5);
  return c;
}

// Sets `field` of every row of `alias` to the map's value, 0 when missing.
void applyStock(const std::string& alias, const char* field, const std::map<std::string, double>& stock,
                bool withObjcis) {
  xb::Cursor& c = tableBuffered(alias);
  // Checked before the walk, so a table without the field raises the error while no row has been
  // changed yet.
  if (!c.hasField(field)) throw xb::Error::of(47, field);
  for (c.goTop(); !c.eof(); c.skip()) {
    if (c.deleted()) continue;
    std::string k = key(text(c, "skl_cislo"));
    if (withObjcis) k += '\x01' + key(text(c, "objcis"));
    auto it = stock.find(k);
    double v = it == stock.end() ? 0 : it->second;
    // Only rows that differ are written, which keeps the later save small. Null is tested apart,
    // because it can read as 0 and would then look unchanged when the new stock is 0.
    if (number(c, field) != v || c.get(field).isNull()) c.replace(field, Value::number(v));
  }
}

// Copies `column` into the rows of `target` (a fixed name of another
// database) from the firm's table of the same name in the connection's
// current database, matched by `match` over the source `d`; rows without a
// match keep their value.
std::string copyStatement(const std::string& target, const std::string& column, const std::string& match) {
  // The source is what follows the last dot: "[zenknew].dbo.druh_skl" reads from "dbo.druh_skl".
  // MAX keeps the subquery to one value when several source rows match, and EXISTS keeps rows
  // without a match from becoming null. The parts are joined as plain text, so pass only
  // constants, as the callers here do.
  std::string source = "dbo." + target.substr(target.rfind('.') + 1);
  return "UPDATE " + target + " SET " + column + " = (SELECT MAX(d." + column + ") FROM " + source + " d WHERE " + match +
         ") WHERE EXISTS (SELECT 1 FROM " + source + " d WHERE " + match + ")";
}

bool isDealerInstallation() {
  // An empty setting must answer false, since an empty prefix would fit every registration.
  // Otherwise letter case is ignored and only the beginning of e_regfir has to agree.
  std::string reg = xb::upper(xb::alltrim(xb::setting<std::string>(kDealerInstallationSetting, "")));
  if (reg.empty()) return false;
  return startsWith(xb::upper(xb::alltrim(xb::setting<std::string>("e_regfir", ""))), reg);
}

// ---- stand-ins of the web API clients ----

std::vector<std::string> propertiesOf(xb::Object& o, std::initializer_list<const char*> names) {
  // Takes down the listed properties as they are at this moment, for example "cregion=SK". Names
  // the object lacks are left out; a value that is neither text nor number leaves nothing after
  // the equals sign.
  std::vector<std::string> out;
  for (const char* n : names) {
    if (!o.hasProperty(n)) continue;
    Value v = o.get(n);
    out.push_back(std::string(n) + "=" + (v.isText() ? v.str() : v.isNumeric() ? xb::alltrim(xb::str(v.toDouble(), 20, 2)) : ""));
  }
  return out;
}

// Notes each api_jsoncomm call with its arguments and the two properties sendeshop sets just
// before it, logs the call and answers .F. Nothing is sent.
class qvaro_webapi_standin : public xb::Object {
 public:
  std::string csklady, type_eshop;
  XB_OBJECT_CLASS();
};

XB_DEFINE_CLASS(qvaro_webapi_standin, xb::Object, b) {
  b.prop("csklady", &qvaro_webapi_standin::csklady).prop("type_eshop", &qvaro_webapi_standin::type_eshop);
  b.method("api_jsoncomm", [](qvaro_webapi_standin& o, std::vector<Value>& a) {
    eshopStandInCalls().push_back({"qvaro_webapi.api_jsoncomm", a, propertiesOf(o, {"csklady", "type_eshop"})});
    logNotInThisBuild("qvaro_webapi.api_jsoncomm", a);
    return Value::logical(false);
  });
}

// Does the same for api_xmlcomm. The noted cregion shows for which region kradopneubfull or
// kradopneubce made the call.
class pneub2b_webapi_standin : public xb::Object {
 public:
  std::string cregion = "SK";
  XB_OBJECT_CLASS();
};

XB_DEFINE_CLASS(pneub2b_webapi_standin, xb::Object, b) {
  b.prop("cregion", &pneub2b_webapi_standin::cregion);
  b.method("api_xmlcomm", [](pneub2b_webapi_standin& o, std::vector<Value>& a) {
    eshopStandInCalls().push_back({"pneub2b_webapi.api_xmlcomm", a, propertiesOf(o, {"cregion"})});
    logNotInThisBuild("pneub2b_webapi.api_xmlcomm", a);
    return Value::logical(false);
  });
}

const std::vector<std::string>& connectorRoutines() {
  static const std::vector<std::string> names = {"s_webshop_dxr", "s_webshop_wfk", "s_webshop_horvi",
                                                 "s_webshop_qh",  "s_webshop_kr1", "s_webshop_zfx"};
  return names;
}

}  // namespace

std::vector<EshopStandInCall>& eshopStandInCalls() { return xb::rt().ext<StandIns>().calls; }

const std::vector<std::string>& zenkImportRoutines() {
  static const std::vector<std::string> names = {"s_zenkspst",  "s_zenkprst",  "s_zenkkelst", "s_zenkschst",
                                                 "s_zenkskpst", "s_zenkcrust", "s_zenkndst",  "s_zenkplost"};
  return names;
}

std::string kradoLogPath(const std::string& region) {
  // Region " CZ " gives travkrado_b2bcz.log in the default folder, so each region has a log of its
  // own.
  return xb::os::addBs(xb::os::defaultFolder()) + "travkrado_b2b" + xb::lower(xb::alltrim(region)) + ".log";
}

// ---- e-shop ----

Value sendeshop(trav_kom& form, const std::string& code) {
  auto& s = xb::session();
  auto app = oapp();
  std::string type, sklady;
  std::string server, user, password, remdir, subdir, proxy;
  bool passive = true;
  int port = 21;
  bool upload = false;
  {
    xb::SelectGuard keep;
    // the firm's item-number width, with which the shop clients build their cursors
    if (opendbf(Value::character("druh_skl"), Value::number(0))) {
      // The table is opened just to read this width and closed at once. When it or the field is
      // missing, npmsklcis keeps its former value.
      if (xb::Cursor* d = s.cursor("druh_skl"); d && d->hasField("skl_cislo") && app)
        app->npmsklcis = d->fieldWidth("skl_cislo");
      closeIfOpen("druh_skl");
    }
    if (!opendbf(Value::character("s_esh_shops"), Value::number(0))) {
      xb::logMessage("Firma " + (app ? app->caktfirma : std::string()) + " nemá tabuľku s_esh_shops.");
      return Value::logical(false);
    }
    xb::Cursor& sh = s.need("s_esh_shops");
    std::string wanted = key(form.eshop_id);
    bool found = false;
    if (!wanted.empty()) {
      for (sh.goTop(); !sh.eof(); sh.skip())
        if (!sh.deleted() && xb::alltrim(text(sh, "id_shop")) == xb::alltrim(wanted)) {
          found = true;
          break;
        }
    }
    // With no shop asked for, or none of that id, the first row that is not deleted is used. Only
    // a table without such a row ends at eof and stops the transfer below.
    if (!found) {
      sh.goTop();
      while (!sh.eof() && sh.deleted()) sh.skip();
    }
    if (sh.eof()) {
      xb::logMessage("Tabuľka s_esh_shops firmy " + (app ? app->caktfirma : std::string()) + " je prázdna.");
      return Value::logical(false);
    }
    type = xb::upper(xb::alltrim(text(sh, "type_shop")));
    sklady = xb::alltrim(text(sh, "sklady"));
    // Written back because the shop used may be another than the one asked for. The WQV branch
    // passes this id on to S_sqlproc.
    form.eshop_id = xb::alltrim(text(sh, "id_shop"));
    server = xb::alltrim(text(sh, "ftp_server"));
    user = xb::alltrim(text(sh, "ftp_user"));
    password = xb::alltrim(text(sh, "ftp_heslo"));
    remdir = xb::alltrim(text(sh, "ftp_remdir"));
    subdir = xb::alltrim(text(sh, "ftp_adr"));
    passive = logical(sh, "ftp_pasmod");
    // The usual FTP port 21 holds unless the row gives a positive number.
    if (number(sh, "ftp_port") > 0) port = int(number(sh, "ftp_port"));
    proxy = xb::alltrim(text(sh, "ftp_proxy"));

    // stock-key settings of the connectors
    bool dealer = isDealerInstallation();
    setSetting("s_ako", Value::number(dealer ? 2 : 1));
    setSetting("s_klako", Value::number(dealer ? 4 : 1));

    caption(form.Lblpopis, "Komunikácia s e-shopom...");
    caption(form.Lbltepl, "Stavy skladových kariet");

    // The type chooses the connector, and `upload` marks the types whose files then go out by FTP:
    // KR1, ZFX, QHM and NDO. NDO runs no connector. KR2 runs the routine of KR1 with "CZ" and
    // uploads nothing. An unknown type does nothing and ends with .T.
    if (type == "DXR") {
      callProgram(form, "s_webshop_dxr");
    } else if (type == "KR1") {
      callProgram(form, "s_webshop_kr1");
      upload = true;
    } else if (type == "KR2") {
      callProgram(form, "s_webshop_kr1", {Value::character("CZ")});
    } else if (type == "WFK") {
      callProgram(form, "s_webshop_wfk");
    } else if (type == "HRV") {
      callProgram(form, "s_webshop_horvi");
    } else if (type == "ZFX") {
      callProgram(form, "s_webshop_zfx");
      upload = true;
    } else if (type == "QHM") {
      callProgram(form, "s_webshop_qh");
      upload = true;
    } else if (type == "WQV") {
      // These must be set before the call below, because aktualizuj_eshop gets only the kind of
      // transfer as its arguments, not the shop or the warehouses.
      if (auto& p = form.S_sqlproc) {
        put(*p, "web_lbatch", Value::logical(true));
        put(*p, "lnotep", Value::logical(true));
        put(*p, "sklad", Value::character(sklady));
        put(*p, "eshop_id", Value::character(form.eshop_id));
      }
      if (form.Qvaro_webapi) put(*form.Qvaro_webapi, "csklady", Value::character(sklady));
      // `code` is compared exactly, so it has to come in capitals and without blanks. "PRICE", for
      // instance, calls aktualizuj_eshop with "CEN" and "ALL". Any other code, the empty one
      // included, goes to Qvaro_webapi and sends "STA".
      auto eshop = [&](std::vector<Value> a) { return callMember(form, form.S_sqlproc, "S_sqlproc", "aktualizuj_eshop", a); };
      if (code == "ZAK")
        eshop({Value::character("ZAK")});
      else if (code == "CLEAN")
        eshop({Value::character("CIS"), Value::character("CLEAN")});
      else if (code == "PRICE")
        eshop({Value::character("CEN"), Value::character("ALL")});
      else if (code == "ACPRICES")
        eshop({Value::character("ACE"), Value::character("ALL")});
      else
        callMember(form, form.Qvaro_webapi, "Qvaro_webapi", "api_jsoncomm", {Value::character("STA")});
    } else if (type == "DFL") {
      if (form.Qvaro_webapi) put(*form.Qvaro_webapi, "type_eshop", Value::character("DFL"));
      callMember(form, form.Qvaro_webapi, "Qvaro_webapi", "api_jsoncomm", {Value::character("STA")});
    } else if (type == "NDO") {
      upload = true;
    }

    if (upload && (type == "KR1" || type == "ZFX" || type == "QHM")) {
      // the maker's web upload account
      server = xb::alltrim(xb::setting<std::string>("e_wftpsrv", ""));
      // For these three types the settings replace the account read from the shop's row; only the
      // port and the proxy stay from the row. NDO keeps the row's whole account.
      user = xb::alltrim(xb::setting<std::string>("e_wftpusr", ""));
      password = xb::alltrim(xb::setting<std::string>("e_wftppas", ""));
      remdir = xb::alltrim(xb::setting<std::string>(type == "KR1" ? "e_wftpkr1" : type == "ZFX" ? "e_wftpzfx" : "e_wftpqhm", ""));
      subdir.clear();
      passive = true;
    }
    if (upload && form.Ftp) {
      xb::Object& f = *form.Ftp;
      put(f, "lcserver", Value::character(server));
      put(f, "lcusername", Value::character(user));
      put(f, "lcpassword", Value::character(password));
      put(f, "lcadresar", Value::character(remdir));
      put(f, "lcpodadresar", Value::character(subdir));
      put(f, "lpassive", Value::logical(passive));
      put(f, "nftpport", Value::number(port));
      put(f, "lcproxy", Value::character(proxy));
    }
  }
  // Without an upload or a server the answer is .T. whatever the connector answered; its failure
  // is found in the message log.
  if (!upload || server.empty()) return Value::logical(true);
  // The default folder is noted before senddir and set again afterwards, so that a change of
  // folder during the sending does not reach the rest of the walk. The files are taken from
  // TEMP/FTPOUT below it.
  std::string here = xb::os::defaultFolder();
  Value r = callMember(form, form.Ftp, "Ftp", "senddir",
                       {Value::character(xb::os::addBs(here) + "TEMP" + "/" + "FTPOUT")});
  try {
    xb::os::setDefaultFolder(here);
  } catch (const xb::Error&) {
    // the firm's folder is gone: the walk reports it at the next row
  }
  return r;
}

// ---- central office and branch ----

Value sendvydaje(trav_kom& form, const std::string& cislo) {
  auto& s = xb::session();
  if (!opendbf(Value::character("terminal"), Value::number(0))) {
    xb::logMessage("Firma " + (oapp() ? oapp()->caktfirma : std::string()) + " nemá tabuľku terminal.");
    return Value::logical(false);
  }
  xb::Cursor& t = s.need("terminal");
  std::string want = xb::alltrim(cislo);
  bool found = false;
  // Only the beginning of the stored number is compared, so the blanks that pad the field do not
  // matter. The first fitting row in table order is taken.
  for (t.goTop(); !t.eof(); t.skip())
    if (!t.deleted() && startsWith(text(t, "cislo"), want)) {
      found = true;
      break;
    }
  if (!found) return Value::logical(false);  // terminal stays open
  // vztah and sklad decide the kind of transfer after the table has been closed, so they are
  // copied out here.
  double vztah = number(t, "vztah");
  std::string sklad = text(t, "sklad");
  if (auto& p = form.S_sqlproc) {
    put(*p, "web_id", Value::character(xb::alltrim(text(t, "sqldata"))));
    put(*p, "web_iplink", Value::character(xb::alltrim(text(t, "sqlserver"))));
    put(*p, "web_user", Value::character(xb::alltrim(text(t, "sqluser"))));
    put(*p, "web_pass", Value::character(xb::alltrim(text(t, "sqlpass"))));
    put(*p, "lnotep", Value::logical(true));
    put(*p, "web_lbatch", Value::logical(true));
    put(*p, "sklad", Value::character(sklad));
  }
  closeIfOpen("terminal");
  if (form.S_sqlproc) put(*form.S_sqlproc, "lvydaje_nocontrol", Value::logical(true));
  auto centrala = [&](std::vector<Value> a) {
    return callMember(form, form.S_sqlproc, "S_sqlproc", "aktualizuj_centrala", std::move(a));
  };
  // A vztah other than 2 sends "SYP". With 2 the warehouse decides: "fop " gives "SFA", since case
  // and blanks are ignored, and any other warehouse gives "VYD".
  if (vztah != 2) return centrala({Value::character("SYP"), Value::logical(true)});
  if (xb::upper(xb::alltrim(sklad)) == "FOP") return centrala({Value::character("SFA")});
  return centrala({Value::character("VYD")});
}

// ---- the bicycle dealer's supplier feeds ----

bool zenkstspec(trav_kom& form) {
  auto& s = xb::session();
  // A failing import is only logged and the next supplier follows. What decides further on is
  // whether _mdstavdruh is open after the whole loop.
  for (const auto& name : zenkImportRoutines()) {
    // Cuts the six characters "s_zenk" and the final "st": "s_zenkcrust" has 11 characters, so 3
    // are taken from position 6, giving "CRU". A new routine has to keep this pattern, or the
    // caption comes out wrong.
    std::string supplier = xb::upper(name.substr(6, name.size() - 8));
    caption(form.Lblpopis, "Import " + supplier + "...");
    callProgram(form, name);
  }
  closeIfOpen("_mdimages");
  if (!s.used("_mdstavdruh")) {
    // without the suppliers' figures every card would lose its external stock
    xb::logMessage("Importy dodávateľov nevytvorili _mdstavdruh, stavy sa nemenia.");
    return false;
  }
  // Sizes are optional. Without _mdstavsize only the cards are updated, and druh_skl_ean is
  // neither opened nor copied.
  const bool sizes = s.used("_mdstavsize");
  auto cards = stockOf("_mdstavdruh", false);
  auto sizeRows = sizes ? stockOf("_mdstavsize", true) : std::map<std::string, double>();
  bool ok = true;
  {
    xb::SelectGuard keep;
    if (!opendbf(Value::character("druh_skl"), Value::number(0)) ||
        (sizes && !opendbf(Value::character("druh_skl_ean"), Value::number(0)))) {
      xb::logMessage("Tabuľky druh_skl a druh_skl_ean sa nedajú otvoriť.");
      closeIfOpen("druh_skl");
      closeIfOpen("druh_skl_ean");
      return false;
    }
    caption(form.Lblpopis, "Update stavov...");
    try {
      // Both tables are changed in their buffers before either is saved, so an error in the second
      // walk still reverts both with nothing written.
      applyStock("druh_skl", "stsklext", cards, false);
      if (sizes) applyStock("druh_skl_ean", "stav", sizeRows, true);
      ok = saveForced("druh_skl");
      // saveForced stands before `&& ok` so that the sizes are saved even when the cards were
      // refused. The two saves are separate: one may succeed while the function still answers
      // false.
      if (sizes) ok = saveForced("druh_skl_ean") && ok;
    } catch (const xb::Error& e) {
      xb::logMessage("Update stavov: " + e.text());
      for (const char* a : {"druh_skl", "druh_skl_ean"})
        if (xb::Cursor* c = s.cursor(a)) c->tableRevert(true);
      ok = false;
    }
    closeIfOpen("druh_skl");
    closeIfOpen("druh_skl_ean");
  }
  // The copies run only when every save went through, so zenknew does not receive figures of an
  // incomplete update. A refused copy of the cards also stops the copy of the sizes.
  if (!ok) return false;
  if (!runOnSecond(form, "zenknew druh_skl",
                   copyStatement("[zenknew].dbo.druh_skl", "stsklext", "d.skl_cislo = druh_skl.skl_cislo")))
    return false;
  if (sizes && !runOnSecond(form, "zenknew druh_skl_ean",
                            copyStatement("[zenknew].dbo.druh_skl_ean", "stav",
                                          "d.skl_cislo = druh_skl_ean.skl_cislo AND d.objcis = druh_skl_ean.objcis")))
    return false;
  return true;
}

// ---- the tyre B2B portal ----

bool kradopneub2b(trav_kom& form) {
  auto& s = xb::session();
  caption(form.Lblpopis, "Import pneuB2b...");
  if (!s.used("_mdstavdruh")) {
    // the portal import only appends to an open cursor
    xb::SelectGuard keep;
    s.select(s.freeArea());
    auto app = oapp();
    // The item number gets the firm's width, for example C(25). Without the application object, or
    // with a width under 10, it is C(20).
    int w = app ? int(app->npmsklcis) : 20;
    if (w < 10) w = 20;
    s.createCursor("_mdstavdruh", xb::parseFieldList("skl_cislo C(" + std::to_string(w) +
                                                     "), druh C(60), objcis C(30), p_cdi N(14,2), stav N(14,3), "
                                                     "skupina C(10)"));
  }
  Value r = callProgram(form, kPortalImportRoutine);
  // callProgram gives .F. for an unknown or failed import too, and a numeric 0 counts as failure
  // as well. Going on with the empty cursor made above would set the external stock of every card
  // to 0.
  if ((r.kind() == xb::Kind::Logical && !r.asBool()) || (r.isNumeric() && r.toDouble() == 0)) {
    xb::logMessage("Import pneuB2b sa nepodaril, stavy sa nemenia.");
    return false;
  }
  auto cards = stockOf("_mdstavdruh", false);
  {
    xb::SelectGuard keep;
    if (!opendbf(Value::character("druh_skl"), Value::number(0))) {
      xb::logMessage("Tabuľka druh_skl sa nedá otvoriť.");
      return false;
    }
    caption(form.Lblpopis, "Update stavov...");
    // Starts false, so an error raised by applyStock ends in the refusal below, after the buffer
    // has been reverted.
    bool ok = false;
    try {
      applyStock("druh_skl", "stsklext", cards, false);
      ok = saveForced("druh_skl");
    } catch (const xb::Error& e) {
      xb::logMessage("Update stavov: " + e.text());
      if (xb::Cursor* c = s.cursor("druh_skl")) c->tableRevert(true);
    }
    closeIfOpen("druh_skl");
    if (!ok) return false;
  }
  // Here the source is matched by its wskl_cislo, not by skl_cislo as in the zenknew copy.
  return runOnSecond(form, "sqlkrado druh_skl",
                     copyStatement("[sqlkrado].dbo.druh_skl", "stsklext", "d.wskl_cislo = druh_skl.skl_cislo"));
}

Value updatestav(trav_kom& form) {
  if (form.lstavyok) return Value::logical(true);
  Value r = callMember(form, form.S_sqlproc, "S_sqlproc", "sql_aktstav", {});
  // Set whatever the call answered, so the stock update is tried once per form while the flag
  // stays set, and later calls return .T. at once. Resetting lstavyok makes it run again.
  form.lstavyok = true;
  return r;
}

Value kradopneubfull(trav_kom& form, const std::string& regionArg) {
  // The stock is brought up to date before the feed goes out. When an earlier transfer on this
  // form has already done it, this returns at once.
  updatestav(form);
  std::string region = xb::alltrim(regionArg).empty() ? "SK" : xb::upper(xb::alltrim(regionArg));
  if (form.Pneub2b_webapi) put(*form.Pneub2b_webapi, "cregion", Value::character(region));
  std::string when = logStamp();
  // Kept so that krado_cenycz, when it runs later, writes its log lines with the same time and the
  // lines of one run belong together.
  kradoRun().stamp = when;
  // RESET has to come before FULL. Only the answer of FULL is returned; each log line says that
  // the call was made, not how it ended.
  callMember(form, form.Pneub2b_webapi, "Pneub2b_webapi", "api_xmlcomm", {Value::character("RESET")});
  kradoLog(region, when, "reset");
  Value r = callMember(form, form.Pneub2b_webapi, "Pneub2b_webapi", "api_xmlcomm", {Value::character("FULL")});
  kradoLog(region, when, "full");
  return r;
}

Value kradopneubce(trav_kom& form, const std::string& region) {
  // The region is only trimmed here. Unlike in kradopneubfull, an empty one does not become "SK"
  // and letter case is kept.
  if (form.Pneub2b_webapi) put(*form.Pneub2b_webapi, "cregion", Value::character(xb::alltrim(region)));
  return callMember(form, form.Pneub2b_webapi, "Pneub2b_webapi", "api_xmlcomm", {Value::character("CEN")});
}

// Recomputes the Czech prices in three steps: a factor from the exchange rate and the coefficient,
// a map of new prices from the server's cards, and one walk over druh_skl that writes them
// together with the prices including VAT. Each failure before the save leaves the table unchanged.
bool krado_cenycz(trav_kom& form) {
  auto& s = xb::session();
  // Holds unless s_kar2ko.mem gives a numeric variable of that name. A missing file, or one that
  // cannot be decoded, leaves 1.02 in force; the latter is logged.
  double koef = 1.02;
  std::string mem = xb::os::addBs(xb::os::defaultFolder()) + "s_kar2ko.mem";
  if (xb::os::fileExists(mem)) {
    try {
      std::string bytes;
      if (std::FILE* f = std::fopen(mem.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
      }
      for (const auto& e : xb::decodeMem(bytes, mem))
        if (xb::lower(e.name) == "s_kar2ko" && e.value.isNumeric()) koef = e.value.toDouble();
    } catch (const xb::Error& e) {
      xb::logMessage("s_kar2ko.mem: " + e.text());
    }
  }
  // In this function the region only chooses the log file; the prices do not depend on it.
  std::string region = "SK";
  if (form.Pneub2b_webapi && form.Pneub2b_webapi->hasProperty("cregion")) {
    Value v = form.Pneub2b_webapi->get("cregion");
    if (v.isText() && !xb::alltrim(v.str()).empty()) region = xb::alltrim(v.str());
  }
  // the time of the run's full feed, else now
  std::string when = kradoRun().stamp.empty() ? logStamp() : kradoRun().stamp;
  // Written before the checks below. A log with "kurzy" but no "ceny CZ" after it therefore shows
  // a run that stopped on the way.
  kradoLog(region, when, "kurzy");
  // Without a rate or coefficient every Czech price would become 0 or less;
  // the log names which of them is wrong.
  if (!(koef > 0)) {
    xb::logMessage("Koeficient s_kar2ko (" + xb::alltrim(xb::str(koef, 20, 4)) + ") zo súboru " + mem +
                   " nie je kladný, ceny CZ sa neprepočítali.");
    return false;
  }
  // With a rate of 25 and a coefficient of 1.02 the factor is 25.5, so a p_ci of 10 gives 255
  // before rounding. The test is written as a negated comparison so that a NaN is refused too.
  double factor = e_kurzzisti("CZK") * koef;
  if (!(factor > 0)) {
    xb::logMessage("Kurz CZK nie je zadaný, ceny CZ sa neprepočítali.");
    return false;
  }

  xb::odbc::ResultSet cards;
  if (!runOnSecond(form, "ceny CZ",
                   "SELECT skl_cislo, druh, skupina, p_ci, p_ei, p_cii, p_eii, p_ciii, p_eiii, mer_jed, excludecen "
                   "FROM dbo.druh_skl",
                   &cards))
    return false;
  // Holds the groups whose webcen is 1; only their cards get new prices. If skl_skup cannot be
  // opened the set stays empty, and the walk below then only recomputes the prices including VAT
  // from the present ones.
  std::set<std::string> webGroups;
  {
    xb::SelectGuard keep;
    if (opendbf(Value::character("skl_skup"), Value::number(0))) {
      xb::Cursor& g = s.need("skl_skup");
      for (g.goTop(); !g.eof(); g.skip())
        if (!g.deleted() && number(g, "webcen") == 1) webGroups.insert(key(text(g, "skupina")));
      closeIfOpen("skl_skup");
    }
  }
  auto col = [&](const char* n) { return cards.field(n); };
  // A column the result does not have carries a negative index and reads as 0, or as "" in `txt`,
  // so no row is indexed outside its bounds.
  auto num = [](const std::vector<Value>& row, int i) {
    return i >= 0 && row[size_t(i)].isNumeric() ? row[size_t(i)].toDouble() : 0.0;
  };
  auto txt = [](const std::vector<Value>& row, int i) {
    return i >= 0 && row[size_t(i)].isText() ? row[size_t(i)].str() : std::string();
  };
  const int cSkl = col("skl_cislo"), cSkup = col("skupina"), cCi = col("p_ci"), cCii = col("p_cii"),
            cCiii = col("p_ciii"), cEx = col("excludecen");
  struct Prices {
    double ei, eii, eiii;
  };
  std::map<std::string, Prices> nove;
  for (const auto& row : cards.rows) {
    std::string skl = key(txt(row, cSkl));
    if (skl.empty() || !webGroups.count(key(txt(row, cSkup)))) continue;
    // The conditional makes a temporary value, which the const reference keeps alive until the end
    // of this turn. Without the column a card counts as not excluded.
    const Value& ex = cEx >= 0 ? row[size_t(cEx)] : Value();
    bool excluded = ex.kind() == xb::Kind::Logical ? ex.asBool() : ex.isNumeric() && ex.toDouble() != 0;
    if (excluded) continue;
    // Each p_c price gives the p_e price of the same level: p_ci gives p_ei, p_cii gives p_eii and
    // p_ciii gives p_eiii. If a number occurs twice, the later row wins, unlike in stockOf.
    nove[skl] = {zaokhore(num(row, cCi) * factor, 0), zaokhore(num(row, cCii) * factor, 0),
                 zaokhore(num(row, cCiii) * factor, 0)};
  }
  bool ok = false;
  {
    xb::SelectGuard keep;
    if (!opendbf(Value::character("druh_skl"), Value::number(0))) {
      xb::logMessage("Tabuľka druh_skl sa nedá otvoriť.");
      return false;
    }
    try {
      xb::Cursor& d = tableBuffered("druh_skl");
      for (d.goTop(); !d.eof(); d.skip()) {
        if (d.deleted()) continue;
        auto it = nove.find(key(text(d, "skl_cislo")));
        // A card missing from the map, because of its group or its exclusion, keeps its present
        // p_e prices.
        if (it != nove.end())
          d.replace({{"p_ei", Value::number(it->second.ei)},
                     {"p_eii", Value::number(it->second.eii)},
                     {"p_eiii", Value::number(it->second.eiii)}});
        // the fixed Czech VAT factor
        d.replace({{"p_edi", Value::number(std::round(number(d, "p_ei") * 1.21))},
                   {"p_edii", Value::number(std::round(number(d, "p_eii") * 1.21))},
                   {"p_ediii", Value::number(std::round(number(d, "p_eiii") * 1.21))}});
      }
      ok = saveForced("druh_skl");
    } catch (const xb::Error& e) {
      xb::logMessage("ceny CZ: " + e.text());
      if (xb::Cursor* c = s.cursor("druh_skl")) c->tableRevert(true);
    }
    closeIfOpen("druh_skl");
  }
  if (ok) kradoLog(region, when, "ceny CZ");
  return ok;
}

void registerEshopTransfers() {
  // A class that is already registered is kept, and the same holds for the routines below. An
  // implementation meant to take precedence has to be registered before this function runs.
  if (!xb::classRegistered("qvaro_webapi")) xb::registerClass<qvaro_webapi_standin>("qvaro_webapi");
  if (!xb::classRegistered("pneub2b_webapi")) xb::registerClass<pneub2b_webapi_standin>("pneub2b_webapi");
  std::vector<std::string> routines = connectorRoutines();
  routines.insert(routines.end(), zenkImportRoutines().begin(), zenkImportRoutines().end());
  routines.push_back(kPortalImportRoutine);
  for (const auto& name : routines) {
    if (xb::routineRegistered(name)) continue;
    // The name is captured by value, because the routine is called long after `routines` has gone.
    // It notes the call, logs it and answers .F., which kradopneub2b takes as a failed import.
    xb::registerRoutine(name, [name](std::vector<Value>& a) {
      eshopStandInCalls().push_back({name, a, {}});
      logNotInThisBuild(name, a);
      return Value::logical(false);
    });
  }
  // A missing or non-text first argument becomes "". sendeshop then takes its default path, and
  // kradopneubfull falls back to "SK".
  auto arg = [](std::vector<Value>& a) { return !a.empty() && a[0].isText() ? a[0].str() : std::string(); };
  trav_kom::setTransfer("sendeshop", [arg](trav_kom& f, std::vector<Value>& a) { return sendeshop(f, arg(a)); });
  trav_kom::setTransfer("sendvydaje", [arg](trav_kom& f, std::vector<Value>& a) { return sendvydaje(f, arg(a)); });
  trav_kom::setTransfer("zenkstspec", [](trav_kom& f, std::vector<Value>&) { return Value::logical(zenkstspec(f)); });
  trav_kom::setTransfer("kradopneub2b", [](trav_kom& f, std::vector<Value>&) { return Value::logical(kradopneub2b(f)); });
  trav_kom::setTransfer("kradopneubfull",
                        [arg](trav_kom& f, std::vector<Value>& a) { return kradopneubfull(f, arg(a)); });
  trav_kom::setTransfer("kradopneubce", [arg](trav_kom& f, std::vector<Value>& a) { return kradopneubce(f, arg(a)); });
  trav_kom::setTransfer("updatestav", [](trav_kom& f, std::vector<Value>&) { return updatestav(f); });
  trav_kom::setTransfer("krado_cenycz", [](trav_kom& f, std::vector<Value>&) { return Value::logical(krado_cenycz(f)); });
}

}  // namespace trav
