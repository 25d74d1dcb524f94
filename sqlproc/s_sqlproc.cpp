/*
 * Runs SQL batches with bound values for the class s_sqlproc, publishes its members to the xb
 * object system and looks after the linked server to the other database. Statements are collected
 * in a sql_batch, and runbatch sends them in one call; runtransaction wraps that call in a commit
 * or rollback. For the link, webUdaje first copies the server, database and login from the public
 * `osqlweb` into the object, then webSpojenie tests the linked server and defines it anew if the
 * test fails. Link work goes through the replaceable service object of the current runtime, and
 * remotePrefix turns the same link fields into table prefixes.
 */
#include "sqlproc/s_sqlproc.h"

#include <memory>

#include "frame/startapp.h"
#include "sqldata/sqlweb.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;

// ---- link services ----

void sqlproc_link::Init(s_sqlproc& o) {
  // The order sets the priority: the public variable overrides the member's default of 1, and the
  // firm check comes last, so it wins over both. A variable of 3 still ends as 1 for a matching
  // firm.
  xb::Variable* v = xb::vars().find("s_ako");
  if (v && v->value.isNumeric()) o.s_ako = v->value.toDouble();
  if (xb::upper(xb::alltrim(xb::setting<std::string>("e_regfir", ""))).rfind("PELORN", 0) == 0) o.s_ako = 1;
}

void sqlproc_link::Destroy(s_sqlproc&) {
  if (xb::vars().type("osqlweb") == 'O') xb::vars().release("osqlweb");
}

bool sqlproc_link::web_testlink(s_sqlproc& o, double handle) {
  sql_batch b;
  b.add("EXEC sys.sp_testlinkedserver ?", {Value::character(xb::alltrim(o.web_iplink))});
  // sp_testlinkedserver raises an error when the server cannot be reached, so a failed batch is
  // the negative answer. Only success writes `web_link_ok` here; web_droplinkserver is where it is
  // cleared.
  if (!o.runbatch(handle, b)) return false;
  o.web_link_ok = true;
  return true;
}

bool sqlproc_link::web_linkserver(s_sqlproc& o) {
  const double h = o.sqlhndl();
  // The remote login is mapped for the login this program connects with
  // only, never for every login of the firm's server.
  xb::odbc::ResultSet me;
  sql_batch who;
  who.add("SELECT SUSER_SNAME() AS prihlasenie");
  // Without a readable login name there is nobody to map, so the method stops here, before the
  // existing link is dropped. The isText test also turns away a null name.
  if (!o.runbatch(h, who, {}, &me) || me.rows.empty() || me.rows[0].empty() || !me.rows[0][0].isText()) return false;
  const Value self = Value::character(xb::alltrim(me.rows[0][0].str()));
  const Value link = Value::character(xb::alltrim(o.web_iplink));
  sql_batch b;
  // Server id 0 is the local server's own entry in sys.servers, which must not be dropped. The
  // name is bound twice because each ? marker takes its own value.
  b.add("IF EXISTS (SELECT 1 FROM sys.servers WHERE name = ? AND server_id <> 0) EXEC sp_dropserver ?, N'droplogins'", {link, link});
  b.add("EXEC sp_addlinkedserver @server = ?, @srvproduct = N'SQL Server'", {link});
  b.add("EXEC sp_addlinkedsrvlogin @rmtsrvname = ?, @useself = N'false', @locallogin = ?, @rmtuser = ?, @rmtpassword = ?",
        {link, self, Value::character(o.web_user), Value::character(o.web_pass)});
  // Names and values are constants joined into the statement text, with only the link name bound.
  // The values carry their own quoting, since NULL has to arrive as a keyword and not as the text
  // 'NULL'.
  static const std::pair<const char*, const char*> options[] = {
      {"collation compatible", "N'false'"}, {"data access", "N'true'"}, {"dist", "N'false'"},    {"pub", "N'false'"},
      {"rpc", "N'true'"},                   {"rpc out", "N'true'"},     {"sub", "N'false'"},     {"connect timeout", "N'0'"},
      {"collation name", "NULL"},           {"lazy schema validation", "N'false'"},              {"query timeout", "N'0'"},
      {"use remote collation", "N'true'"}};
  for (const auto& [name, value] : options)
    b.add(std::string("EXEC sp_serveroption ?, N'") + name + "', " + value, {link});
  // The batch holds 19 values by now: 2 for the drop, 1 for the server, 4 for the login and 1 for
  // each of the 12 options. A value added to one statement must keep its place among them.
  if (!o.runbatch(h, b)) return false;
  return web_testlink(o, h);
}

void sqlproc_link::e_pripojwebdb(s_sqlproc&, const std::string& clink) {
  xb::Variable* v = xb::vars().find("osqlweb");
  // A variable that exists but holds no object is treated like a missing one and declared again.
  if (!v || v->value.kind() != xb::Kind::Object) {
    // Public, so the object outlives the call that made it.
    xb::Variable& p = xb::vars().declarePublic("osqlweb");
    p.value = Value::object(xb::createObject("sqlweb"));
    v = &p;
  }
  auto w = std::dynamic_pointer_cast<sqlweb>(v->value.obj());
  // The cast gives null when the variable holds an object of another class, which is then left
  // alone. An open connection is also kept as it is, whatever `clink` asks for.
  if (!w || w->nsqlhndl > 0) return;
  const std::string id = xb::alltrim(clink);
  // The length is taken after trimming: "10001" has five characters and takes the first branch,
  // while "12" takes the second and is connected at once.
  if (id.size() >= 5) {
    // A database of that name on the hosted shop server; nothing is opened.
    w->lservqvaro = true;
    w->pripojwebdir(Value::character(id));
  } else {
    w->pripojwebdir(Value::character(id));
    w->pripojext();
  }
}

namespace {
struct LinkHolder {
  std::shared_ptr<sqlproc_link> link = std::make_shared<sqlproc_link>();
};
}  // namespace

// The holder is kept per runtime and starts with the default services. The reference is good only
// until setLinkServices replaces the object, so fetch it for each use instead of storing it.
sqlproc_link& linkServices() { return *xb::rt().ext<LinkHolder>().link; }
void setLinkServices(std::shared_ptr<sqlproc_link> l) {
  // A null pointer puts the default services back, so the holder is never left empty and
  // linkServices can dereference it unchecked.
  xb::rt().ext<LinkHolder>().link = l ? std::move(l) : std::make_shared<sqlproc_link>();
}

// Values are matched to the ? markers purely by position across the whole batch, and their number
// is not checked here. After one statement with two values, the first value of the next statement
// is the third parameter.
sql_batch& sql_batch::add(const std::string& stmt, std::vector<Value> values) {
  text += stmt;
  text += ";\n";
  for (auto& v : values) params.push_back(std::move(v));
  return *this;
}

// ---- the class ----

XB_DEFINE_CLASS(s_sqlproc, xb::Object, b) {
  // These names are bound to the C++ fields themselves, so a value set by name is the one the
  // methods below read.
  b.prop("objdatter", &s_sqlproc::objdatter)
      .prop("objdatkon", &s_sqlproc::objdatkon)
      .prop("web_id", &s_sqlproc::web_id)
      .prop("web_link_ok", &s_sqlproc::web_link_ok)
      .prop("web_iplink", &s_sqlproc::web_iplink)
      .prop("lrustepl", &s_sqlproc::lrustepl)
      .prop("s_ako", &s_sqlproc::s_ako)
      .prop("lweb_linkzak", &s_sqlproc::lweb_linkzak)
      .prop("web_pass", &s_sqlproc::web_pass)
      .prop("web_user", &s_sqlproc::web_user)
      .prop("eshop_type", &s_sqlproc::eshop_type)
      .prop("eshop_id", &s_sqlproc::eshop_id)
      .prop("web_lbatch", &s_sqlproc::web_lbatch)
      .prop("lnotep", &s_sqlproc::lnotep)
      .prop("sklad", &s_sqlproc::sklad)
      .prop("eshop_vobchod", &s_sqlproc::eshop_vobchod)
      .prop("sppripojcent", &s_sqlproc::sppripojcent)
      .prop("leshopmessage", &s_sqlproc::leshopmessage)
      .prop("eshop_conn", &s_sqlproc::eshop_conn)
      .prop("lvydaje_nocontrol", &s_sqlproc::lvydaje_nocontrol)
      .prop("lpartner_del", &s_sqlproc::lpartner_del)
      .prop("popis_chyby", &s_sqlproc::popis_chyby);
  b.prop("aerror_array", &s_sqlproc::aerror_array);
  // Script calls may leave out arguments; a missing one is passed on as an empty Value, which here
  // clears the notice. Methods without a result of their own answer true.
  b.method("oznam_pracujem", [](s_sqlproc& o, std::vector<Value>& a) {
    o.oznam_pracujem(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
  b.method("web_droplinkserver", [](s_sqlproc& o, std::vector<Value>&) {
    o.web_droplinkserver();
    return Value::logical(true);
  });
  // The whole argument list is handed over, because the method tells a call without arguments from
  // one with an empty argument.
  b.method("sql_obj_zakopr", [](s_sqlproc& o, std::vector<Value>& a) {
    o.sql_obj_zakopr(a);
    return Value::logical(true);
  });
  b.method("sql_objautvytv", [](s_sqlproc& o, std::vector<Value>&) {
    o.sql_objautvytv();
    return Value::logical(true);
  });
  b.method("_vzor", [](s_sqlproc&, std::vector<Value>&) { return Value::logical(true); });
  b.method("Destroy", [](s_sqlproc& o, std::vector<Value>&) {
    linkServices().Destroy(o);
    return Value::logical(true);
  });
  b.method("sql_aktstav", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_aktstav(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value()));
  });
  // The result is returned without a logical wrapper, because it is either the stock number or .F.
  // on failure.
  b.method("sql_aktstav_sklcis", [](s_sqlproc& o, std::vector<Value>& a) {
    return o.sql_aktstav_sklcis(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value());
  });
  b.method("update_ncvyd", [](s_sqlproc& o, std::vector<Value>&) { return Value::logical(o.update_ncvyd()); });
  b.method("sql_zapiscien", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_zapiscien(a.empty() ? Value() : a[0]));
  });
  b.method("sql_s_sumdr", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_s_sumdr(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value(), a.size() > 2 ? a[2] : Value()));
  });
  b.method("sql_csumrocny", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_csumrocny(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value(), a.size() > 2 ? a[2] : Value()));
  });
  b.method("udrzba_mdf", [](s_sqlproc& o, std::vector<Value>& a) {
    o.udrzba_mdf(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
  b.method("sql_druhy_stav", [](s_sqlproc& o, std::vector<Value>&) {
    o.sql_druhy_stav();
    return Value::logical(true);
  });
  b.method("sql_popis_stav", [](s_sqlproc& o, std::vector<Value>&) { return Value::logical(o.sql_popis_stav()); });
  b.method("sql_s_invsum", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_s_invsum(a.empty() ? Value() : a[0]));
  });
  b.method("sql_s_vyberkartu", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_s_vyberkartu(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value(), a.size() > 2 ? a[2] : Value()));
  });
  b.method("sql_s_obrsum_tlac", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_s_obrsum_tlac(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value(), a.size() > 2 ? a[2] : Value()));
  });
  b.method("sql_s_obropol", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_s_obropol(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value()));
  });
  b.method("sql_s_obrosum", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_s_obrosum(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value()));
  });
  b.method("sql_s_obrprpol", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_s_obrprpol(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value()));
  });
  b.method("sql_s_vyberdoklad", [](s_sqlproc& o, std::vector<Value>& a) {
    return Value::logical(o.sql_s_vyberdoklad(a.empty() ? Value() : a[0]));
  });
  b.method("aktualizuj_centrala", [](s_sqlproc& o, std::vector<Value>& a) { return Value::logical(o.aktualizuj_centrala(a)); });
  // The direction flag is the presence of an argument, never its value.
  using Flagged = bool (s_sqlproc::*)(bool);
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, Flagged>>{{"cent_aktkarty", &s_sqlproc::cent_aktkarty},
                                                                                {"cent_aktkartynew", &s_sqlproc::cent_aktkartynew},
                                                                                {"cent_aktskup", &s_sqlproc::cent_aktskup},
                                                                                {"cent_aktdirkeys", &s_sqlproc::cent_aktdirkeys},
                                                                                {"cent_akcceny", &s_sqlproc::cent_akcceny},
                                                                                {"cent_aktean", &s_sqlproc::cent_aktean},
                                                                                {"cent_aktpartner", &s_sqlproc::cent_aktpartner},
                                                                                {"cent_vydaje", &s_sqlproc::cent_vydaje},
                                                                                {"cent_vydbyrecord", &s_sqlproc::cent_vydbyrecord},
                                                                                {"cent_vydbyrecnosql", &s_sqlproc::cent_vydbyrecnosql},
                                                                                {"cent_syncfull", &s_sqlproc::cent_syncfull},
                                                                                {"cent_syncpob", &s_sqlproc::cent_syncpob},
                                                                                {"cent_allfull", &s_sqlproc::cent_allfull},
                                                                                {"cent_uct", &s_sqlproc::cent_uct}}) {
    // The member pointer is captured by value, since the loop variable is gone when the method is
    // called. Even a call with .F. as its argument runs with the flag true.
    b.method(name, [fn](s_sqlproc& o, std::vector<Value>& a) { return Value::logical((o.*fn)(!a.empty())); });
  }
  b.method("cent_aktkartyfull", &s_sqlproc::cent_aktkartyfull);
  b.method("cent_aktodb", &s_sqlproc::cent_aktodb);
  b.method("cent_sendobj", &s_sqlproc::cent_sendobj);
}

s_sqlproc::s_sqlproc() {
  // Must come before Init, so that the link services receive an object whose link name is already
  // filled.
  web_iplink = xb::setting<std::string>("e_webserver", "");
  linkServices().Init(*this);
}

// The end's release of `osqlweb` is the method Destroy, which the owner
// calls: a destructor may run while the runtime itself is being torn down.
s_sqlproc::~s_sqlproc() = default;

double s_sqlproc::sqlhndl() const {
  auto a = oapp();
  // The 0 given without an application is not a usable handle; runbatch turns it into an ordinary
  // failure with state 08003.
  return a ? a->sqlhndl : 0;
}
double s_sqlproc::sqlhndl2() const {
  auto a = oapp();
  return a ? a->sqlhndl2 : 0;
}

void s_sqlproc::loguj(const std::string& text) const {
  std::string t = text;
  // An empty password has to be skipped: find would match it at every position and the loop would
  // never end. Moving on by 4 steps over the mask just written, so a password made of asterisks is
  // not found again inside it.
  if (!web_pass.empty())
    for (size_t at = 0; (at = t.find(web_pass, at)) != std::string::npos; at += 4) t.replace(at, web_pass.size(), "****");
  xb::logMessage(t);
}

// `popis_chyby` is written only on failure, so it has a meaning only after a false answer. An
// execution failure leaves `out` untouched, while a batch that succeeds without a result set
// empties it.
bool s_sqlproc::runbatch(double handle, const sql_batch& b, const std::string& cursor, xb::odbc::ResultSet* out) {
  int h = int(handle);
  xb::odbc::Connection* c = h > 0 ? xb::odbc::connection(h) : nullptr;
  Outcome o;
  if (!c) {
    o = Outcome::failure("Connection handle is invalid", "08003");
  } else {
    std::vector<Param> params;
    params.reserve(b.params.size());
    // Parameters are named by their position from 1, so the third value of the batch becomes "p3".
    for (size_t i = 0; i < b.params.size(); ++i) params.push_back({"p" + std::to_string(i + 1), b.params[i]});
    // Without XACT_ABORT the server goes on after a failed statement, and
    // a mark would fall on rows that never arrived.
    o = c->execute("SET NOCOUNT ON;\nSET XACT_ABORT ON;\n" + b.text, params);
  }
  if (!o.ok) {
    xb::odbc::noteFailure(o, h);
    popis_chyby = o.errors.empty() ? std::string() : o.errors.front().message;
    return false;
  }
  if (!o.results.empty()) {
    if (out) *out = o.results.front();
    if (!cursor.empty()) {
      try {
        xb::odbc::openResultCursor(cursor, o.results.front());
      } catch (const xb::Error& e) {
        // The statements have already run on the server at this point; false here says only that
        // the cursor could not be opened. `out` has been filled by then.
        popis_chyby = e.text();
        return false;
      }
    }
  } else if (out) {
    *out = {};
  }
  return true;
}

bool s_sqlproc::runtransaction(double handle, const sql_batch& b) {
  int h = int(handle);
  xb::odbc::Connection* c = h > 0 ? xb::odbc::connection(h) : nullptr;
  // A connection already in manual commits belongs to its caller's
  // transaction, which commits or undoes the batch with the rest.
  if (!c || c->property(xb::odbc::Property::Transactions) == 2) return runbatch(handle, b);
  Outcome err;
  if (!c->setProperty(xb::odbc::Property::Transactions, 2, err)) {
    xb::odbc::noteFailure(err, h);
    return false;
  }
  bool ok = runbatch(handle, b);
  if (ok) {
    ok = c->commit(err);
    if (!ok) xb::odbc::noteFailure(err, h);
  }
  // Covers both a failed batch and a failed commit. The rollback must come before the switch back
  // to automatic commits, so that no open work is left when the mode changes. The original error
  // was noted earlier, so reusing `err` does not lose it.
  if (!ok) c->rollback(err);
  c->setProperty(xb::odbc::Property::Transactions, 1, err);
  return ok;
}

void s_sqlproc::oznam_pracujem(const Value& ci_hej) {
  std::string text;
  if (ci_hej.isText()) {
    text = ci_hej.str();
  } else if (ci_hej.kind() == xb::Kind::Logical && ci_hej.asBool()) {
    // Trimming and upper-casing let a setting such as " en" match "EN". Any language other than EN
    // and CZ, an empty setting included, gets the Slovak text.
    std::string lang = xb::upper(xb::alltrim(xb::setting<std::string>("e_jazyk", "")));
    text = lang == "EN" ? "Moment, working..." : lang == "CZ" ? "Moment, probíhá spracování..." : "Moment, prebieha spracovanie...";
  } else {
    xb::waitClear();
    return;
  }
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow(text, o);
}

void s_sqlproc::web_droplinkserver() {
  xb::odbc::ResultSet rs;
  sql_batch q;
  q.add(
      "SELECT COUNT(*) AS pocet FROM sys.servers WHERE name = ? AND "
      "server_id <> 0",
      {Value::character(xb::alltrim(web_iplink))});
  // The drop is sent only after the server has listed the link, as sp_dropserver fails for an
  // unknown name. If the query itself fails, nothing is dropped.
  if (runbatch(sqlhndl(), q, {}, &rs) && !rs.rows.empty() && rs.rows[0][0].toDouble() > 0) {
    sql_batch d;
    d.add("EXEC sp_dropserver ?, N'droplogins'", {Value::character(xb::alltrim(web_iplink))});
    runbatch(sqlhndl(), d);
  }
  web_link_ok = false;
}

bool s_sqlproc::remotePrefix(std::string& out) {
  std::string link = xb::alltrim(web_iplink), db = xb::alltrim(web_id);
  // Identifiers cannot be bound as parameters, so both names are checked before they enter the
  // statement text. SHOP and sklad give "[SHOP].[sklad].dbo."; on a refusal `out` keeps its old
  // content.
  if (!xb::odbc::validIdentifier(link) || !xb::odbc::validIdentifier(db)) return false;
  out = xb::odbc::bracket(link) + "." + xb::odbc::bracket(db) + ".dbo.";
  return true;
}

bool s_sqlproc::prefixes(bool flag, strany& s) {
  std::string remote;
  if (!remotePrefix(remote)) return false;
  // With the flag true this database is the centre, so `centre` is "dbo." and `branch` goes over
  // the link; with false the two swap.
  s.centre = flag ? "dbo." : remote;
  s.branch = flag ? remote : "dbo.";
  return true;
}

void registerSqlproc() { xb::registerClass<s_sqlproc>("s_sqlproc"); }

std::shared_ptr<xb::Object> osqlweb() {
  xb::Variable* v = xb::vars().find("osqlweb");
  if (!v || v->value.kind() != xb::Kind::Object) return nullptr;
  return v->value.obj();
}

// A missing property and one that is not text both come back as an empty string, so callers cannot
// tell them from an empty value.
std::string textOf(xb::Object& o, const char* name) {
  try {
    Value v = o.get(name);
    return v.isText() ? v.str() : std::string();
  } catch (const xb::Error&) {
    return {};
  }
}

bool webUdaje(s_sqlproc& o) {
  // An `osqlweb` that already exists is used as it stands, and `eshop_id` matters only when one
  // has to be made. The second lookup is needed because the service returns nothing and leaves its
  // object in the public variable.
  if (!osqlweb()) linkServices().e_pripojwebdb(o, o.eshop_id);
  auto w = osqlweb();
  if (!w) return false;
  o.web_iplink = textOf(*w, "cserver");
  o.web_id = textOf(*w, "cdatabaza");
  o.web_user = textOf(*w, "cuid");
  o.web_pass = textOf(*w, "cpwd");
  return true;
}

bool webSpojenie(s_sqlproc& o) {
  // Call webUdaje first, because web_linkserver needs the login and password it copies. The link
  // is rebuilt only when the test fails, and the rebuild ends with a test of its own, so true
  // means the link has answered.
  if (linkServices().web_testlink(o, o.sqlhndl()) || linkServices().web_linkserver(o)) return true;
  if (o.leshopmessage)
    xb::messageBox("Chyba pri pripojení na web server, aktualizácia sa neuskutoční", xb::mb::IconStop, "Pripojenie k web serveru");
  return false;
}

}  // namespace trav
