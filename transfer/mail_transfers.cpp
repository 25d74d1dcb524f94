#include "transfer/mail_transfers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "transfer/qvrmail.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// An empty prefix matches everything, which is why before_mails tests its code for being empty
// first.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

struct StandIns {
  std::vector<StandInCall> calls;
};

// A free DBF table keeps at most ten characters of a field's name.
int fieldOf(const xb::Cursor& c, std::string_view name) {
  int i = c.fieldIndex(name);
  // The full name is tried first, then its first ten characters: "e_mail_fatt1" is found as
  // "e_mail_fat". New field names must therefore differ within their first ten characters.
  if (i < 0 && name.size() > 10) i = c.fieldIndex(name.substr(0, 10));
  return i;
}

// A missing field and a null both read as empty text, so tables with fewer columns can be used
// without further checks.
std::string text(const xb::Cursor& c, const char* field) {
  int i = fieldOf(c, field);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isNull() ? std::string() : v.str();
}

void closeIfOpen(const std::string& alias) {
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
}

void caption(const std::shared_ptr<xb::Object>& label, const std::string& t) {
  if (label && label->hasProperty("caption")) label->set("caption", Value::character(t));
}

// Sets a property of a member; a value its type cannot hold is left out.
bool put(xb::Object& o, const std::string& name, const Value& v) {
  try {
    o.set(name, v);
    return true;
  } catch (const xb::Error& e) {
    // The error is logged and the property keeps what it had. Callers ignore the result, so one
    // unsuitable setting does not stop the others.
    xb::logMessage(name + ": " + e.text());
    return false;
  }
}

// Reads a memory-variable file into a map with lower-case names, which is how the callers look
// them up. Arrays are left out.
std::map<std::string, Value> memValues(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::map<std::string, Value> out;
  for (auto& e : xb::decodeMem(bytes, path))
    if (!e.array) out[xb::lower(e.name)] = e.value;
  return out;
}

// The type letter used to check optional settings in sendwww. Kinds other than text, logical and
// numeric give 'U', which matches no expected type.
char typeOf(const Value& v) {
  if (v.isText()) return 'C';
  if (v.kind() == xb::Kind::Logical) return 'L';
  if (v.isNumeric()) return 'N';
  return 'U';
}

// ---- stand-ins of subsystems not built yet ----

class wwwzak_standin : public xb::Object {
 public:
  // sendwww fills these members by name from its setting tables, so the registered names below and
  // those tables must agree.
  std::string cadresar, csuborzak, csuborpol, cadrftp, cserver, cuser, cheslo, cprgafter, cproxy, cport;
  std::string cktore = "A";
  bool lpoloz = false, lperm = false, lqvrs = false;
  double nexpsub = 1, npocdni = 0;
  XB_OBJECT_CLASS();
};

class exp_prazdroj_standin : public xb::Object {
 public:
  bool lbatch = false;
  XB_OBJECT_CLASS();
};

}  // namespace

XB_DEFINE_CLASS(wwwzak_standin, xb::Object, b) {
  b.prop("cadresar", &wwwzak_standin::cadresar)
      .prop("csuborzak", &wwwzak_standin::csuborzak)
      .prop("csuborpol", &wwwzak_standin::csuborpol)
      .prop("lpoloz", &wwwzak_standin::lpoloz)
      .prop("nexpsub", &wwwzak_standin::nexpsub)
      .prop("cadrftp", &wwwzak_standin::cadrftp)
      .prop("cserver", &wwwzak_standin::cserver)
      .prop("cuser", &wwwzak_standin::cuser)
      .prop("cheslo", &wwwzak_standin::cheslo)
      .prop("cprgafter", &wwwzak_standin::cprgafter)
      .prop("cproxy", &wwwzak_standin::cproxy)
      .prop("cktore", &wwwzak_standin::cktore)
      .prop("npocdni", &wwwzak_standin::npocdni)
      .prop("cport", &wwwzak_standin::cport)
      .prop("lperm", &wwwzak_standin::lperm)
      .prop("lqvrs", &wwwzak_standin::lqvrs);
  b.method("sendwww", [](wwwzak_standin& o, std::vector<Value>& a) {
    StandInCall c{"wwwzak.sendwww", a, {}};
    // The detail lists the properties as name=value. cheslo, which sendwww fills from v_wwpass, is
    // kept out of the record. Properties that are not text appear with an empty value.
    for (const auto* m : o.classInfo().members())
      if (m->kind == xb::MemberKind::Property && xb::lower(m->name) != "cheslo")
        c.detail.push_back(xb::lower(m->name) + "=" + xb::alltrim(o.get(m->name).isText() ? o.get(m->name).str() : ""));
    mailStandInCalls().push_back(std::move(c));
    logNotInThisBuild("Wwwzak.sendwww", a);
    return Value::logical(true);
  });
}

XB_DEFINE_CLASS(exp_prazdroj_standin, xb::Object, b) {
  b.prop("lbatch", &exp_prazdroj_standin::lbatch);
  for (const char* name : {"export_inv_pra", "export_obr_pra"}) {
    // Each handler gets its own copy of the name, because it is called long after this loop has
    // ended.
    std::string n = name;
    b.method(n, [n](exp_prazdroj_standin&, std::vector<Value>& a) {
      mailStandInCalls().push_back({"exp_prazdroj." + n, a, {}});
      logNotInThisBuild("Exp_prazdroj." + n, a);
      return Value::logical(true);
    });
  }
}

std::vector<StandInCall>& mailStandInCalls() { return xb::rt().ext<StandIns>().calls; }

// ---- the mail transfer ----

Value before_mails(trav_kom& form) {
  std::string code = xb::upper(xb::alltrim(xb::setting<std::string>(kBreweryInstallationSetting, "")));
  std::string regfir = xb::upper(xb::alltrim(xb::setting<std::string>("e_regfir", "")));
  // The firm's registration has to begin with the installation's code, compared in upper case
  // without outer blanks. Otherwise nothing below is done and the result is false.
  if (code.empty() || !startsWith(regfir, code)) return Value::logical(false);
  if (auto app = oapp()) app->setfirma(Value::logical(true));
  if (form.Exp_prazdroj) {
    // The feed reaches the form's sales query through the form itself.
    if (form.Exp_prazdroj->hasMethod("sethost"))
      if (auto self = form.weak_from_this().lock()) form.Exp_prazdroj->call("sethost", {Value::object(self)});
    // The two exports are independent: one that is missing is skipped, and one that fails is
    // logged before the next is tried.
    for (const char* m : {"export_inv_pra", "export_obr_pra"}) {
      if (!form.Exp_prazdroj->hasMethod(m)) continue;
      try {
        form.Exp_prazdroj->call(m, {Value::character("11")});
      } catch (const xb::Error& e) {
        xb::logMessage(std::string(m) + ": " + e.text());
      }
    }
  }
  // True means that the installation matched, not that the exports succeeded.
  return Value::logical(true);
}

namespace {

void writeHistory(const xb::Cursor& q) {
  auto app = oapp();
  int h = app ? int(app->sqlhndl) : 0;
  // Without an open SQL connection there is nowhere to record the mail, and the step is silently
  // left out.
  if (h <= 0) return;
  std::map<std::string, Value> v = {{"to", Value::character(xb::alltrim(text(q, "e_mail_to")))},
                                    {"cc", Value::character(xb::alltrim(text(q, "e_mail_cc")))},
                                    {"partner", Value::character(xb::alltrim(text(q, "partner")))},
                                    {"faktura", Value::character(xb::alltrim(text(q, "faktura")))},
                                    {"typ", Value::character(xb::alltrim(text(q, "e_mail_type")))},
                                    {"status", Value::character("1")}};
  // Supplies the ?name markers of the statement from the map by lower-case name; an unknown marker
  // becomes null. The map is captured by reference, so it has to live until exec has returned, as
  // it does here.
  xb::odbc::ParamSource source = [&v](const xb::odbc::Marker& m) {
    auto it = v.find(xb::lower(m.name));
    return it == v.end() ? Value::null() : it->second;
  };
  // a failed insert leaves the mail sent and the history without its row
  xb::odbc::exec(h,
                 "INSERT INTO e_email_hist (e_mail_to, e_mail_cc, partner, faktura, send, e_mail_type, statussend) "
                 "VALUES (?to, ?cc, ?partner, ?faktura, GETDATE(), ?typ, ?status)",
                 "", source);
}

// The window is found through the variable otep. An error while releasing it is swallowed, so it
// cannot change the outcome of the mail run.
void closeProgressWindow() {
  auto& v = xb::vars();
  if (v.type("otep") != 'O') return;
  auto o = v.get("otep").obj();
  if (!o) return;
  try {
    if (o->hasMethod("release")) o->call("release");
  } catch (const xb::Error&) {
  }
}

}  // namespace

// Sends the rows of e_email_temp through the form's Qvrmail object and deletes those that went
// out; the others stay for a later run. The result of before_mails is not used, so mails are sent
// whether or not its exports applied.
Value sendemails(trav_kom& form) {
  before_mails(form);
  auto& s = xb::session();
  if (!form.Qvrmail) return Value::logical(false);
  xb::Object& mail = *form.Qvrmail;
  // A firm without this table is an expected case: it is logged and the transfer returns false.
  if (!opendbf(Value::character("e_email_temp"))) {
    xb::logMessage("Firma " + (oapp() ? oapp()->caktfirma : std::string()) +
                   " nemá tabuľku e_email_temp, maily sa neodosielajú.");
    return Value::logical(false);
  }
  // Record numbers of the mails sent. The deletions wait until the scan is over, so the loop's own
  // position in the table is not disturbed by them.
  std::vector<uint32_t> sent;
  try {
    xb::Cursor& q = s.need("e_email_temp");
    const bool withHost = fieldOf(q, "e_mail_host") >= 0;
    const bool withMark = q.hasField("lsended");
    // All three are needed: the form's switch, the application object and its SQL mode.
    const bool history = form.lhistory && oapp() && oapp()->lsql;
    form.set("nteplomercelkom", Value::number(q.reccount()));
    form.set("nteplomer", Value::number(1));
    double done = 1;
    for (q.goTop(); !q.eof(); q.skip()) {
      if (q.deleted()) continue;
      std::string att = xb::alltrim(text(q, "e_mail_att1"));
      mail.set("chtmlstr", Value::character(xb::alltrim(text(q, "e_mail_text"))));
      if (!att.empty()) {
        // Only the test for an attachment uses the trimmed text. The content itself is handed over
        // as stored, since blanks at its ends may belong to the data.
        mail.set("cdataattachment", Value::character(text(q, "e_mail_att1")));
        mail.set("cdataattfilename", Value::character(xb::alltrim(text(q, "e_mail_fatt1"))));
      } else {
        // The same mail object serves all rows, so the attachment of an earlier row has to be
        // cleared or it would go out again with this one.
        mail.set("cdataattachment", Value::character(""));
        mail.set("cdataattfilename", Value::character(""));
        mail.set("cattachment", Value::character(""));
      }
      std::string to = xb::alltrim(text(q, "e_mail_to"));
      mail.set("crecipient", Value::character(to));
      mail.set("ccclist", Value::character(xb::alltrim(text(q, "e_mail_cc"))));
      mail.set("cbcclist", Value::character(xb::alltrim(text(q, "e_mail_bcc"))));
      mail.set("csubject", Value::character(xb::alltrim(text(q, "e_mail_head"))));
      mail.set("csender", Value::character(xb::alltrim(text(q, "e_mail_from"))));
      if (withHost) {
        std::string host = xb::alltrim(text(q, "e_mail_host"));
        if (!host.empty()) mail.set("csmtphost", Value::character(host));
      }
      form.set("cpopis", Value::character(to));
      Value r = mail.call("send");
      // Only a numeric 1 counts as sent. Any other answer leaves the row undeleted.
      if (r.isNumeric() && r.toDouble() == 1) {
        sent.push_back(q.recno());
        // The mark is set row by row as mails go out, ahead of the deletions, which follow only
        // after the whole scan.
        if (withMark) q.replace("lsended", Value::logical(true));
        if (history) writeHistory(q);
      } else if (withMark && q.get("lsended").kind() == xb::Kind::Logical && q.get("lsended").asBool()) {
        // a mark left by an interrupted run must not delete a mail that was not sent now
        q.replace("lsended", Value::logical(false));
      }
      form.set("nteplomer", Value::number(++done));
    }
    for (uint32_t rec : sent) {
      // The pointer is set by record number, and a number that leads to the end of the table is
      // skipped.
      q.go(rec);
      if (!q.eof()) q.deleteCurrent();
    }
    // Writes the buffered marks and deletions together. It has to come before the table is closed
    // below.
    q.tableUpdate(1, true);
  } catch (const xb::Error& e) {
    xb::logMessage("e_email_temp: " + e.text());
  }
  // Reached after an error too, so the table and the progress window do not stay open. The result
  // is then still true, with the error in the log.
  closeIfOpen("e_email_temp");
  closeProgressWindow();
  return Value::logical(true);
}

// ---- SMS ----

Value sendgsm(trav_kom& form, const Value& codeArg) {
  // Without a text argument the run is for "ZAK". The comparison further down is exact, so a
  // lower-case code goes the other way.
  std::string code = codeArg.isText() ? codeArg.str() : std::string("ZAK");
  caption(form.Lblpopis, "Odosielanie SMS ...");
  xb::WaitOptions w;
  w.timeoutSec = 3;
  xb::waitWindow("...", w);
  if (!form.Smszak) return Value::logical(false);
  xb::Object& z = *form.Smszak;
  // A missing file is reported to the user but does not end the step, because the variables read
  // below can supply the same settings.
  if (auto path = xb::os::findFile("v_gsm.mem")) {
    auto v = memValues(*path);
    if (v.count("v_gsmip")) put(z, "c_ipadresa", v["v_gsmip"]);
    if (v.count("v_gsmpo")) put(z, "c_ipport", v["v_gsmpo"]);
    if (v.count("v_gsmon")) put(z, "n_oneskor", v["v_gsmon"]);
  } else {
    xb::messageBox("Nenašiel sa konfiguračný súbor pre odosielanie SMS", xb::mb::Ok | xb::mb::IconStop, "Export SMS");
  }
  if (auto app = oapp()) app->nacitini("qvaroini", false, 4);
  // the installation's settings win over the firm's file; an empty one does not
  auto& vars = xb::vars();
  // Copies a variable to a property only when it is character and not blank, so a value already
  // taken from v_gsm.mem survives an empty setting.
  auto fromSetting = [&](const char* prop, const char* name) {
    if (vars.type(name) == 'C' && !xb::alltrim(vars.get(name).str()).empty()) put(z, prop, vars.get(name));
  };
  fromSetting("c_ipadresa", "e_smsip");
  fromSetting("c_ipport", "e_smspor");
  // The value is multiplied by 60, so 2 gives 120. It replaces the delay taken from v_gsmon, which
  // is used without conversion.
  if (vars.type("v_smst") == 'N') put(z, "n_oneskor", Value::number(vars.get("v_smst").toDouble() * 60));
  fromSetting("ctypgsm", "e_smstyp");
  fromSetting("c_email", "e_smsmai");
  Value typ = z.hasProperty("ctypgsm") ? z.get("ctypgsm") : Value();
  // Without a modem type no sending is tried, and the step returns false.
  if (!typ.isText() || xb::alltrim(typ.str()).empty()) return Value::logical(false);
  if (code == "ZAK") {
    caption(form.Lblpopis, "Odosielanie SMS (zákazky)...");
    if (z.hasMethod("senddavka")) z.call("senddavka");
  } else if (z.hasMethod("sendbatch")) {
    z.call("sendbatch");
  }
  return Value::logical(true);
}

// ---- web upload ----

Value sendwww(trav_kom& form) {
  caption(form.Lblpopis, "Odosielanie stavu opráv na WWW server...");
  // Only the default folder is looked in, unlike v_gsm.mem, which sendgsm searches for with
  // findFile.
  std::string path = xb::os::addBs(xb::os::defaultFolder()) + "v_wwwzak.mem";
  if (!std::filesystem::exists(path) || !form.Wwwzak) {
    xb::messageBox("Nenašiel sa konfiguračný súbor pre odosielanie opráv", xb::mb::Ok | xb::mb::IconStop,
                   "Export www");
    return Value::logical(false);
  }
  xb::Object& w = *form.Wwwzak;
  auto v = memValues(path);
  // Pairs of file variable and target property. Despite the name, a variable missing from the file
  // is simply skipped and the property keeps its value; a wrong type is caught and logged by put.
  static const std::vector<std::pair<const char*, const char*>> required = {
      {"v_wwdir", "cadresar"},  {"v_wwszak", "csuborzak"}, {"v_wwspol", "csuborpol"}, {"v_wwlpol", "lpoloz"},
      {"v_wwspos", "nexpsub"},  {"v_wwftpd", "cadrftp"},   {"v_wwserv", "cserver"},   {"v_wwuser", "cuser"},
      {"v_wwpass", "cheslo"},   {"v_wwprg", "cprgafter"}};
  for (const auto& [var, prop] : required)
    if (v.count(var)) put(w, prop, v[var]);
  // These also carry the expected type. A v_wwperm stored as text, for example, gives 'C' instead
  // of 'L' and is left out without a log entry.
  static const std::vector<std::tuple<const char*, const char*, char>> optional = {
      {"v_wwprox", "cproxy", 'C'}, {"v_wwport", "cport", 'C'}, {"v_wwperm", "lperm", 'L'}, {"v_wwqvrs", "lqvrs", 'L'}};
  for (const auto& [var, prop, type] : optional)
    if (v.count(var) && typeOf(v[var]) == type) put(w, prop, v[var]);
  // v_wwpocd counts only together with a text v_wwktor; on its own it is ignored.
  if (v.count("v_wwktor") && typeOf(v["v_wwktor"]) == 'C') {
    put(w, "cktore", v["v_wwktor"]);
    if (v.count("v_wwpocd")) put(w, "npocdni", v["v_wwpocd"]);
  }
  // The upload reaches the form's result flag, FTP client and dispatcher
  // through the form itself.
  if (w.hasMethod("sethost"))
    if (auto self = form.weak_from_this().lock()) w.call("sethost", {Value::object(self)});
  // Comes last because the upload works from the properties and the host set above.
  if (w.hasMethod("sendwww")) w.call("sendwww");
  return Value::logical(true);
}

// ---- portal hand-over ----

Value sendsamsxml(trav_kom& form) {
  caption(form.Lblpopis, "Odosielanie stavu opráv na SAMSUNG GSPN...");
  auto& s = xb::session();
  // Stays 0 when _autkom is not open, is at its end or holds no number. The search below then
  // looks for a terminal with id 0.
  double term = 0;
  if (xb::Cursor* a = s.cursor("_autkom"); a && !a->eof() && a->hasField("id_term")) {
    Value t = a->get("id_term");
    if (t.isNumeric() && !t.isNull()) term = t.toDouble();
  }
  std::string garant;
  {
    xb::SelectGuard keep;
    if (opendbf(Value::character("v_terminal"), Value::number(0))) {
      xb::Cursor& t = s.need("v_terminal");
      for (t.goTop(); !t.eof(); t.skip()) {
        Value id = t.hasField("id_prenos") ? t.get("id_prenos") : Value();
        // The first terminal with this id decides, and the table is closed again in either case.
        if (id.isNumeric() && !id.isNull() && id.toDouble() == term) {
          garant = text(t, "id_garant");
          break;
        }
      }
    }
    closeIfOpen("v_terminal");
  }
  // The form gets the value as stored, while the comparison with the orders below uses a trimmed
  // copy.
  form.id_garant = garant;
  std::vector<xb::FieldDef> fields;
  std::vector<std::vector<Value>> rows;
  {
    xb::SelectGuard keep;
    if (!opendbf(Value::character("zakazka"), Value::number(0))) return Value::logical(false);
    xb::Cursor& z = s.need("zakazka");
    // Definitions and values are copied out, because zakazka is closed before the working cursor
    // is built from them.
    for (const auto& f : z.fields()) fields.push_back(xb::dbf::field(f.name, f.type, f.width, f.decimals));
    const std::string want = xb::alltrim(garant);
    for (z.goTop(); !z.eof(); z.skip()) {
      if (z.deleted()) continue;
      std::string stav = text(z, "stav");
      if (xb::alltrim(text(z, "id_garant")) != want) continue;
      // Orders pass when their state begins with R or P and, by the next test, when intcgar is
      // filled.
      if (!startsWith(stav, "R") && !startsWith(stav, "P")) continue;
      if (xb::alltrim(text(z, "intcgar")).empty()) continue;
      std::vector<Value> r;
      for (size_t i = 0; i < fields.size(); ++i) r.push_back(z.get(int(i)));
      rows.push_back(std::move(r));
    }
    closeIfOpen("zakazka");
  }
  int key = -1;
  for (size_t i = 0; i < fields.size(); ++i)
    if (xb::lower(fields[i].name) == "zakazka") key = int(i);
  // Sorted by the zakazka column as plain text, with values that are not text counting as empty
  // and so coming first. The stable sort keeps equal keys in table order. Without such a column
  // the table order stays.
  if (key >= 0)
    std::stable_sort(rows.begin(), rows.end(), [key](const auto& a, const auto& b) {
      return (a[size_t(key)].isText() ? a[size_t(key)].str() : std::string()) <
             (b[size_t(key)].isText() ? b[size_t(key)].str() : std::string());
    });
  // Index of the first added column: with 20 source fields, sendstat is column 20 and sendreas 21.
  // It has to be taken before the two are appended.
  const int first = int(fields.size());
  fields.push_back(xb::dbf::field("sendstat", 'C', 6));
  fields.push_back(xb::dbf::field("sendreas", 'C', 6));
  {
    xb::SelectGuard keep;
    s.select(s.freeArea());
    xb::Cursor& c = s.createCursor("_zakeacem", fields);
    for (auto& r : rows) {
      std::vector<std::pair<int, Value>> v;
      for (size_t i = 0; i < r.size(); ++i) v.emplace_back(int(i), r[i]);
      // Six blanks fill the full width of the column, so both status columns start out blank
      // instead of null.
      v.emplace_back(first, Value::character("      "));
      v.emplace_back(first + 1, Value::character("      "));
      c.append(v);
    }
    // The appends leave the pointer elsewhere, so the routine is given the cursor at its first
    // row.
    c.goTop();
    try {
      // The cursor is not passed as an argument; the routine finds it by its alias _zakeacem. It
      // must stay open until the call returns and is closed afterwards, even when the routine
      // fails.
      xb::callRoutine("expdirsam3");
    } catch (const xb::Error& e) {
      xb::logMessage("expdirsam3: " + e.text());
    }
  }
  closeIfOpen("_zakeacem");
  return Value::logical(true);
}

void registerMailTransfers() {
  if (!xb::classRegistered("wwwzak")) xb::registerClass<wwwzak_standin>("wwwzak");
  if (!xb::classRegistered("exp_prazdroj")) xb::registerClass<exp_prazdroj_standin>("exp_prazdroj");
  if (!xb::routineRegistered("expdirsam3"))
    xb::registerRoutine("expdirsam3", [](std::vector<Value>& a) {
      StandInCall call{"expdirsam3", a, {}};
      if (xb::Cursor* c = xb::session().cursor("_zakeacem")) {
        // Records a line per order in the form zakazka|sendstat|sendreas. The routine moves the
        // pointer of the shared cursor to its end.
        for (c->goTop(); !c->eof(); c->skip())
          call.detail.push_back(xb::alltrim(text(*c, "zakazka")) + "|" + text(*c, "sendstat") + "|" +
                                text(*c, "sendreas"));
      }
      mailStandInCalls().push_back(std::move(call));
      logNotInThisBuild("expdirsam3", a);
      return Value::logical(true);
    });
  trav_kom::setTransfer("before_mails", [](trav_kom& f, std::vector<Value>&) { return before_mails(f); });
  trav_kom::setTransfer("sendemails", [](trav_kom& f, std::vector<Value>&) { return sendemails(f); });
  // The only step that passes an argument on. With none given, an empty value goes in and sendgsm
  // falls back to "ZAK".
  trav_kom::setTransfer("sendgsm", [](trav_kom& f, std::vector<Value>& a) {
    return sendgsm(f, a.empty() ? Value() : a[0]);
  });
  trav_kom::setTransfer("sendwww", [](trav_kom& f, std::vector<Value>&) { return sendwww(f); });
  trav_kom::setTransfer("sendsamsxml", [](trav_kom& f, std::vector<Value>&) { return sendsamsxml(f); });
}

}  // namespace trav
