/*
 * Backs data-entry forms: it saves, reverts and audits cursor rows, hands out primary keys and
 * keeps the VAT working cursors of a document. Calls arrive through the class bindings, which
 * unpack loosely typed arguments. uloz stores one cursor, and ulozsada runs it over the aliases in
 * czoznamdbf inside one transaction, then refreshes the views in czoznamview. The properties carry
 * state between calls, such as the history texts and the aliases xdph and xdphkv, while flags and
 * the record number live on the host form. For VAT, vytvordphdokl must come before ulozdph, and
 * ulozdph before ulozsada, because ulozdph adds pdph to czoznamdbf.
 */
#include "books/data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "books/books_util.h"
#include "frame/login.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "frame/userlog.h"
#include "sqldata/connector.h"
#include "sqldata/sql_cursor.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/data/view_cursor.h"
#include "xbase/odbc/adapter.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// A missing argument or one that is not text reads as an empty string, so the bound methods accept
// short argument lists.
std::string textArg(const std::vector<Value>& a, size_t i) {
  return i < a.size() && a[i].isText() ? a[i].str() : std::string();
}
// Only a Logical value counts: a number 1 or a text reads as false, the same as a missing
// argument.
bool flagArg(const std::vector<Value>& a, size_t i) {
  return i < a.size() && a[i].kind() == xb::Kind::Logical && a[i].asBool();
}
double numArg(const std::vector<Value>& a, size_t i) { return i < a.size() && a[i].isNumeric() ? a[i].toDouble() : 0; }

// Closing sentence shared by the refusal texts of saveRefusalText and NewObject.
const char* kNoApply = "Úpravy záznamu nebudú uplatnené...";

// The comma list split and trimmed, empty names dropped.
std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound includes list.size() so that the last name, which has no comma after it, is still
  // taken. For "a, b" the first pass finds the comma at 1 and sets start to 2; the second takes
  // "b" up to 4 and sets start to 5, which ends the loop.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string name = xb::alltrim(list.substr(start, comma - start));
    if (!name.empty()) out.push_back(name);
    start = comma + 1;
  }
  return out;
}

// True for both kinds of cursor that are fed by a query, local views and server adapters. A null
// pointer gives false, since dynamic_cast of null is null.
bool isView(xb::Cursor* c) {
  return dynamic_cast<xb::ViewCursor*>(c) != nullptr || dynamic_cast<xb::odbc::AdapterCursor*>(c) != nullptr;
}

// Goes to record `n` as RECNO() shows it, else to the first record.
void goBackTo(xb::Cursor& c, const Value& n) {
  // A zero or non-numeric `n`, and a record that can no longer be reached, both fall through to
  // the first record. An error from either move is dropped, so restoring a position never breaks
  // off the caller's work with an xb::Error.
  try {
    if (n.isNumeric() && n.toDouble() != 0) {
      c.goShown(int64_t(n.toDouble()));
      return;
    }
  } catch (const xb::Error&) {
  }
  try {
    c.goTop();
  } catch (const xb::Error&) {
  }
}

// Hands the error to the registered routine e_errhand with its number, text and method name. When
// that routine is not registered, or raises an xb::Error itself, the error goes to the log instead
// and is not lost.
void toErrorHandler(const xb::Error& e, const std::string& method) {
  std::vector<Value> a = {Value::number(e.number()), Value::character(e.text()), Value::character(method)};
  try {
    if (xb::routineRegistered("e_errhand")) {
      xb::callRoutine("e_errhand", a);
      return;
    }
  } catch (const xb::Error&) {
  }
  xb::logMessage("e_errhand: " + std::to_string(e.number()) + " " + e.text());
}

// A text column, as a DBF (C) or a server table (V) has it.
bool textType(char t) { return t == 'C' || t == 'V'; }

int64_t nowDt() { return xb::rt().clock.now(); }

// Rounds half away from zero to two decimals when e_mena is EUR and to one decimal for other
// currencies, so 10.26 stays 10.26 or becomes 10.3. The setting is read on each call, so a change
// of currency acts at once.
double roundVat(double x) {
  std::string mena = xb::upper(xb::alltrim(xb::setting<std::string>("e_mena", "EUR")));
  return xb::roundHalfAway(x, mena == "EUR" ? 2 : 1);
}

// `def` is what the caller already holds, so a rate that has no setting keeps its present value.
double publicRate(const char* name, double def) { return xb::setting<double>(name, def); }

}  // namespace

// Binds the properties and methods under the names by which the runtime calls them. Each wrapper
// turns the argument vector into typed parameters, and methods without a result report true. The
// width and decimals given to Value::number set the shape of the returned amount, not the
// calculation.
XB_DEFINE_CLASS(data, xb::Object, b) {
  b.prop("lvysltableupdate", &data::lvysltableupdate).prop("lvysltransaction", &data::lvysltransaction);
  b.prop("cucetdph1", &data::cucetdph1).prop("cucetdph2", &data::cucetdph2).prop("cucetdph3", &data::cucetdph3);
  b.prop("cucetdphd1", &data::cucetdphd1).prop("cucetdphd2", &data::cucetdphd2);
  b.prop("nprimkeydennik", &data::nprimkeydennik).prop("nprimkeydf", &data::nprimkeydf);
  b.prop("nprimkeyof", &data::nprimkeyof).prop("ksucetdph", &data::ksucetdph);
  b.prop("ksucetdan1", &data::ksucetdan1).prop("ksucetdan2", &data::ksucetdan2).prop("ksucetdan3", &data::ksucetdan3);
  b.prop("czoznamdbf", &data::czoznamdbf).prop("cdbfhistory", &data::cdbfhistory).prop("cklhodnota", &data::cklhodnota);
  b.prop("celmd", &data::celmd).prop("celd", &data::celd).prop("cdbfudaje", &data::cdbfudaje);
  b.prop("cklhodnudaje", &data::cklhodnudaje).prop("xdph", &data::xdph).prop("xdphkv", &data::xdphkv);
  b.prop("xdennik", &data::xdennik).prop("xdoklady", &data::xdoklady).prop("xfakt", &data::xfakt);
  b.prop("czoznamview", &data::czoznamview).prop("czoznampakdbf", &data::czoznampakdbf);
  b.prop("nkurzrozdiel", &data::nkurzrozdiel).prop("nuhradask", &data::nuhradask).prop("nuhradadev", &data::nuhradadev);
  b.prop("pdennik", &data::pdennik).prop("pdoklady", &data::pdoklady).prop("caktpdoklad", &data::caktpdoklad);
  b.prop("cstredisko", &data::cstredisko).prop("czakazka", &data::czakazka).prop("ctextzmeny", &data::ctextzmeny);
  b.prop("cpopiszmeny", &data::cpopiszmeny).prop("cdovodyzmeny", &data::cdovodyzmeny);
  b.prop("lzapishistvytv", &data::lzapishistvytv).prop("ndphzakl", &data::ndphzakl).prop("ndphdan", &data::ndphdan);
  b.prop("dph1", &data::dph1).prop("dph2", &data::dph2).prop("dph3", &data::dph3);
  b.prop("cjazyk1", &data::cjazyk1).prop("cjazyk2", &data::cjazyk2).prop("lzakulozview", &data::lzakulozview);
  b.prop("cucetsaldo", &data::cucetsaldo).prop("ldf_splat", &data::ldf_splat).prop("lof_splat", &data::lof_splat);
  b.prop("ntolerspl", &data::ntolerspl).prop("npohlpospl", &data::npohlpospl).prop("ldphtp", &data::ldphtp);
  b.prop("ndphdf5", &data::ndphdf5).prop("ndphdf23", &data::ndphdf23).prop("nuluj_0", &data::nuluj_0);
  b.prop("ncentvyr", &data::ncentvyr).prop("ldphdfopr", &data::ldphdfopr);
  b.prop("lulozlenjeden", &data::lulozlenjeden).prop("lhistorypolozky", &data::lhistorypolozky);
  b.prop("lprevoddph", &data::lprevoddph).prop("ldovoz", &data::ldovoz).prop("ldpheu", &data::ldpheu);
  b.prop("llendph", &data::llendph).prop("lsumvydaj", &data::lsumvydaj);
  b.prop("ncenafak", &data::ncenafak).prop("ncenadev", &data::ncenadev).prop("celplatba", &data::celplatba);
  b.prop("celplatbadev", &data::celplatbadev).prop("xknihafa", &data::xknihafa).prop("cpartner", &data::cpartner);
  b.prop("pfaktura", &data::pfaktura);

  b.method("Init", [](data& o, std::vector<Value>& a) {
    o.Init(!a.empty() && a[0].kind() == xb::Kind::Object ? a[0].obj() : nullptr);
    return Value::logical(true);
  });
  // The transaction flag is the third argument; the second one is accepted but not read.
  b.method("uloz", [](data& o, std::vector<Value>& a) { return Value::logical(o.uloz(textArg(a, 0), flagArg(a, 2))); });
  b.method("spat", [](data& o, std::vector<Value>& a) {
    o.spat(textArg(a, 0));
    return Value::logical(true);
  });
  b.method("cijezmenene",
           [](data& o, std::vector<Value>& a) { return Value::logical(o.cijezmenene(textArg(a, 0), flagArg(a, 1))); });
  b.method("ulozsada", &data::ulozsada);
  b.method("spatsada", [](data& o, std::vector<Value>&) {
    o.spatsada();
    return Value::logical(true);
  });
  b.method("ulozview", [](data& o, std::vector<Value>&) {
    o.ulozview();
    return Value::logical(true);
  });
  b.method("zistihistzmeny",
           [](data& o, std::vector<Value>& a) { return Value::character(o.zistihistzmeny(textArg(a, 0))); });
  b.method("zapishistzmeny", [](data& o, std::vector<Value>&) {
    o.zapishistzmeny();
    return Value::logical(true);
  });
  b.method("zapisid_update",
           [](data& o, std::vector<Value>& a) { return Value::logical(o.zapisid_update(textArg(a, 0))); });
  b.method("zistiprimarnykluc", [](data& o, std::vector<Value>& a) { return o.zistiprimarnykluc(textArg(a, 0)); });
  b.method("NewObject", [](data& o, std::vector<Value>& a) {
    o.NewObject(int(numArg(a, 0)), textArg(a, 1), int(numArg(a, 2)));
    return Value::logical(true);
  });
  b.method("vytvorxdph", [](data& o, std::vector<Value>&) {
    o.vytvorxdph();
    return Value::logical(true);
  });
  b.method("vytvordphdokl", [](data& o, std::vector<Value>& a) {
    return Value::logical(o.vytvordphdokl(textArg(a, 0), textArg(a, 1)));
  });
  b.method("ulozdph", [](data& o, std::vector<Value>&) {
    o.ulozdph();
    return Value::logical(true);
  });
  b.method("vypdphzozakladu", [](data& o, std::vector<Value>& a) {
    return Value::number(o.vypdphzozakladu(numArg(a, 0), numArg(a, 1)), 14, 2);
  });
  b.method("vypdphzosumy", [](data& o, std::vector<Value>& a) {
    o.vypdphzosumy(numArg(a, 0), numArg(a, 1));
    return Value::logical(true);
  });
  b.method("vypdphvstzaznam", [](data& o, std::vector<Value>&) {
    o.vypdphvstzaznam();
    return Value::logical(true);
  });
  b.method("vypdphvystzaznam", [](data& o, std::vector<Value>&) {
    o.vypdphvystzaznam();
    return Value::logical(true);
  });
  b.method("kurzrozdiel", [](data& o, std::vector<Value>&) {
    o.kurzrozdiel();
    return Value::logical(true);
  });
  // Wraps a void method without parameters as a binding that ignores its arguments and returns
  // true.
  auto plain = [](void (data::*fn)()) {
    return [fn](data& o, std::vector<Value>&) {
      (o.*fn)();
      return Value::logical(true);
    };
  };
  b.method("vytvorxden", plain(&data::vytvorxden)).method("vytvorxdokl", plain(&data::vytvorxdokl));
  b.method("vytvordennik", plain(&data::vytvordennik)).method("ulozpdennik", plain(&data::ulozpdennik));
  b.method("vytvorjdennik", [](data& o, std::vector<Value>& a) {
    o.vytvorjdennik(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
  b.method("vytvordenndokl", [](data& o, std::vector<Value>& a) {
    o.vytvordenndokl(textArg(a, 0));
    return Value::logical(true);
  });
  b.method("vytvordenine", &data::vytvordenine);
  b.method("vytvorfadokl", [](data& o, std::vector<Value>& a) {
    o.vytvorfadokl(textArg(a, 0));
    return Value::logical(true);
  });
  b.method("summadat", [](data& o, std::vector<Value>&) { return Value::number(o.summadat(), 14, 2); });
  b.method("sumdal", [](data& o, std::vector<Value>&) { return Value::number(o.sumdal(), 14, 2); });
  b.method("kontrolauhrady", [](data& o, std::vector<Value>&) { return o.kontrolauhrady(); });
  // The flag depends on whether a second argument was passed at all, not on its value, so passing
  // false there still turns it on.
  b.method("vypsaldo", [](data& o, std::vector<Value>& a) {
    return Value::number(o.vypsaldo(textArg(a, 0), a.size() > 1), 14, 2);
  });
  b.method("vypnfdod", [](data& o, std::vector<Value>& a) {
    return Value::number(o.vypnfdod(textArg(a, 0), textArg(a, 1)), 14, 2);
  });
  b.method("vypnfpri", [](data& o, std::vector<Value>& a) {
    return Value::number(o.vypnfpri(textArg(a, 0), textArg(a, 1)), 14, 2);
  });
  b.method("vypnrobj", [](data& o, std::vector<Value>& a) {
    return Value::number(o.vypnrobj(textArg(a, 0), textArg(a, 1)), 14, 2);
  });
  b.method("kontrolaarchivu", [](data& o, std::vector<Value>& a) {
    return Value::logical(
        o.kontrolaarchivu(textArg(a, 0), a.size() > 1 && a[1].isNumeric() ? int(a[1].toDouble()) : -1));
  });
  b.method("pakuj", [](data& o, std::vector<Value>& a) {
    o.pakuj(textArg(a, 0));
    return Value::logical(true);
  });
  b.method("paktable", [](data& o, std::vector<Value>& a) {
    o.paktable(textArg(a, 0));
    return Value::logical(true);
  });
  b.method("pakreltables", [](data& o, std::vector<Value>& a) {
    o.pakreltables(textArg(a, 0));
    return Value::logical(true);
  });
}

// Layout of the table in which zapisid_update keeps one row per alias with its latest mark.
std::vector<xb::dbf::FieldDef> updatetableFields() {
  return {xb::dbf::field("ctable", 'C', 20), xb::dbf::field("id_update", 'C', 10)};
}

// ---- host members ----

std::shared_ptr<xb::Object> data::host() const {
  // The host is held weakly, so a closed form is not kept alive by this object. Once it is gone,
  // or when none was set, the active form takes its place, and that can be null too.
  if (auto h = host_.lock()) return h;
  return xb::forms().active();
}

// Gives `def` when there is no host, when the host lacks the property, or when the property does
// not hold a Logical.
bool data::hostFlag(const std::string& name, bool def) const {
  auto h = host();
  if (!h || !h->hasProperty(name)) return def;
  Value v = h->get(name);
  return v.kind() == xb::Kind::Logical ? v.asBool() : def;
}

// Writes only to a property the host already has, so forms that lack it need no special case. An
// xb::Error from the assignment is dropped.
void data::hostSet(const std::string& name, const Value& v) const {
  auto h = host();
  if (!h || !h->hasProperty(name)) return;
  try {
    h->set(name, v);
  } catch (const xb::Error&) {
  }
}

// A null `h` leaves an earlier host in place. The three rates come from the settings, with the
// current member values as fallback; vypdphzozakladu later uses these members and does not read
// the settings again.
void data::Init(const std::shared_ptr<xb::Object>& h) {
  if (h) host_ = h;
  cucetdph1 = cucetdph2 = "343";
  dph1 = publicRate("dph1", dph1);
  dph2 = publicRate("dph2", dph2);
  dph3 = publicRate("dph3", dph3);
  auto& v = xb::vars();
  // The type test comes first because asBool is meant for a Logical; a variable of another type
  // leaves cjazyk1 unchanged.
  if (v.type("u_cjazyk") == 'L' && v.get("u_cjazyk").asBool() &&
      !xb::alltrim(xb::setting<std::string>("u_jazyky", "")).empty())
    cjazyk1 = xb::setting<std::string>("u_cjdefa", "");
  if (v.type("u_roznul") == 'L') nuluj_0 = v.get("u_roznul").asBool();
}

// ---- save ----

bool data::sqlCursor(const std::string& alias) const {
  // Tells uloz and ulozsada whether an alias is stored on the server. Without SQL mode the answer
  // is no; with it, either an adapter cursor or a member of the data environment counts.
  auto app = oapp();
  if (!app || !app->lsql) return false;
  xb::Cursor* c = xb::session().cursor(alias);
  if (dynamic_cast<xb::odbc::AdapterCursor*>(c)) return true;
  return dataEnvironment().member(alias) != nullptr;
}

// An empty result is a signal, not a text: it tells saveFailed that the error is no refusal by a
// data rule and belongs to the error handler. A connectivity error shares the wording for a broken
// unique key.
std::string saveRefusalText(int number, const std::string& alias) {
  if (number == xb::err::UniquenessViolated || number == xb::err::Connectivity) {
    if (xb::upper(xb::alltrim(xb::setting<std::string>("e_jazyk", ""))) == "EN")
      return "Problem with unique ID, record won't saved !";
    return "Zápisom údajov by sa narušila jedinečnosť údajov v tabuľke (" + alias + ") !\r\r" + kNoApply;
  }
  if (number == xb::err::TriggerFailed)
    return std::string("Zápisom úprav by bola narušená referenčná integrita systému !\r\r") + kNoApply;
  return {};
}

// Two ways out: an error without a refusal text goes to the handler and the buffered edits stay as
// they are, while a refusal is shown to the user and the edits are reverted. Afterwards the cursor
// returns to the record number in the host's nzaznam, which spat also maintains.
void data::saveFailed(xb::Cursor& c, const std::string& alias, int number, const std::string& text) {
  const std::string msg = saveRefusalText(number, alias);
  if (msg.empty()) {
    toErrorHandler(xb::Error(number, text), "uloz");
    return;
  }
  qvmessagebox(msg, 16, "Chyba primárneho kľúča");
  try {
    c.tableRevert(true);
  } catch (const xb::Error&) {
  }
  auto h = host();
  goBackTo(c, h && h->hasProperty("nzaznam") ? h->get("nzaznam") : Value());
}

// Saves one cursor in fixed steps: audit stamps, history texts, the store itself, then the
// follow-up work that needs a stored row. An empty alias falls back to the host's calias. With
// `ltransact` true the caller owns the transaction and the view refresh, as ulozsada does. A
// failure is reported here, and the caller only gets false.
bool data::uloz(const std::string& aliasArg, bool ltransact) {
  auto h = host();
  std::string alias = xb::alltrim(aliasArg);
  if (alias.empty() && h && h->hasProperty("calias")) {
    Value v = h->get("calias");
    if (v.isText()) alias = xb::alltrim(v.str());
  }
  auto& s = xb::session();
  xb::Cursor* c = s.cursor(alias);
  if (!c) {
    toErrorHandler(xb::Error::of(xb::err::AliasNotFound, alias), "uloz");
    return false;
  }
  s.select(alias);
  auto app = oapp();
  // Having the lcipridaj property at all marks a host that takes part in record numbering and
  // history; its value says whether this row is new. Both facts are needed further down.
  const bool hasNew = h && h->hasProperty("lcipridaj");
  const bool novy = hasNew && hostFlag("lcipridaj");

  // audit stamps, one time for all of them
  const Value now = Value::datetime(nowDt());
  const std::string user = app ? app->cusername : std::string();
  try {
    if (!c->eof()) {
      // A new row receives creation stamps and an existing one change stamps. A new row in a table
      // without a date-time casvytvor takes the second branch. The stamps go in before the store
      // so that they are saved with the row.
      if (novy && c->fieldType("casvytvor") == 'T') {
        c->replace("casvytvor", now);
        if (textType(c->fieldType("vytvoril")) && app) c->replace("vytvoril", Value::character(user));
      } else {
        if (c->fieldType("caszmeny") == 'T') c->replace("caszmeny", now);
        if (textType(c->fieldType("uzivatel")) && app) c->replace("uzivatel", Value::character(user));
      }
    }
  } catch (const xb::Error& e) {
    toErrorHandler(e, "uloz");
    return false;
  }

  // history set-up: the change list is taken while the old values are known
  if (auto f = xb::forms().active(); f && f->hasProperty("lcihistoria") &&
                                     f->get("lcihistoria").kind() == xb::Kind::Logical &&
                                     f->get("lcihistoria").asBool()) {
    auto text = [&](const char* n) {
      Value v = f->hasProperty(n) ? f->get(n) : Value();
      return v.isText() ? xb::alltrim(v.str()) : std::string();
    };
    cdbfhistory = text("cdbfhistory");
    // Builds an expression, not a value: alias "adresy" with key field "id" gives "adresy.id".
    // zapishistzmeny evaluates it after the save.
    cklhodnota = alias + "." + text("ckluchistory");
    Value lh = f->hasProperty("lhistorypolozky") ? f->get("lhistorypolozky") : Value();
    lhistorypolozky = lh.kind() == xb::Kind::Logical && lh.asBool();
  }
  // Without a history table both texts are emptied, and that is what later keeps zapishistzmeny
  // from being called.
  if (!xb::alltrim(cdbfhistory).empty()) {
    // A new row gets a fixed description when lzapishistvytv is set. Otherwise the field changes
    // are listed, and this has to happen before the store, because afterwards the old values are
    // no longer there to compare.
    if (novy && lzapishistvytv)
      cpopiszmeny = "Vytvorenie záznamu";
    else
      ctextzmeny = lhistorypolozky ? zistihistzmeny(alias) : std::string();
  } else {
    ctextzmeny.clear();
    cpopiszmeny.clear();
  }

  xb::WaitOptions nowait;
  nowait.nowait = true;
  xb::waitWindow("Uloženie údajov...", nowait);

  const bool sql = sqlCursor(alias);
  bool ok = true;
  std::optional<xb::Error> failure;
  try {
    if (sql) {
      // With lzakulozview set, a server cursor is not sent from here and the save still counts as
      // done.
      if (!lzakulozview) {
        // outside a set save the rows of one save reach the server together
        const double h = app ? app->sqlhndl : 0;
        // The save takes charge of the transaction only when it is not part of a set, the
        // connection exists and its Transactions property is 1. A connection already switched to 2
        // belongs to someone else, whose commit or rollback must decide.
        const bool own = !ltransact && h > 0 && xb::odbc::connection(int(h)) != nullptr &&
                         xb::odbc::getProp(int(h), "Transactions") == 1;
        if (own) xb::odbc::setProp(int(h), "Transactions", 2);
        try {
          if (xb::contains("DENNIK", xb::upper(alias)) || !lulozlenjeden)
            ok = c->tableUpdate(1, false);
          else
            ok = c->tableUpdate(0, true);
        } catch (const xb::Error&) {
          // The exception stops here so that the rollback and the reset of the connection mode
          // below still run. The error itself is fetched from the cursor afterwards.
          ok = false;
        }
        // A commit that fails counts as a failed save and leads to the rollback. The mode goes
        // back to 1 on both outcomes; otherwise later statements on this connection would wait for
        // a commit.
        if (own) {
          if (ok && xb::odbc::commit(int(h)) < 0) ok = false;
          if (!ok) xb::odbc::rollback(int(h));
          xb::odbc::setProp(int(h), "Transactions", 1);
        }
      }
    } else if (c->buffering() > 1) {
      // the rows of one save are stored together or not at all
      const bool own = xb::txnLevel() == 0;
      if (own) xb::beginTransaction();
      try {
        ok = c->tableUpdate(1, true);
      } catch (const xb::Error&) {
        // Rolls back before passing the error on, since the outer catch only records it and would
        // leave the transaction open.
        if (own) xb::rollbackTransaction();
        throw;
      }
      if (own) {
        if (ok)
          xb::endTransaction();
        else
          xb::rollbackTransaction();
      }
    }
    // An update may refuse by returning false without throwing. The cursor then supplies the
    // reason, or a general error stands in, so `failure` holds a value whenever `ok` is false.
    if (!ok) {
      const xb::Error* e = c->lastUpdateError();
      failure = e ? *e : xb::Error(1526, "update failed");
    }
  } catch (const xb::Error& e) {
    ok = false;
    failure = e;
  }

  if (!ok) {
    saveFailed(*c, alias, failure->number(), failure->text());
  } else {
    // Within a set the refresh is left to ulozsada, which does it once after the commit instead of
    // once per cursor.
    if (!ltransact && !czoznamview.empty()) ulozview();
    // Local tables get a new change mark, and its result does not affect the save. A server cursor
    // may have its row read again instead; an error there is dropped because the row is already
    // stored.
    if (!sql) {
      zapisid_update(alias);
    } else if (auto* holder = dynamic_cast<SqlCursorHolder*>(dataEnvironment().member(alias))) {
      if (!holder->adapter().select_fetch) {
        try {
          holder->adapter().recordRefresh();
        } catch (const xb::Error&) {
        }
      }
    }
    if (hasNew) {
      // Called only after a new row is stored, so a refused save does not reach it. An error from
      // it is reported but does not turn the save into a failure.
      if (novy && h->hasMethod("zapiscislo")) {
        try {
          h->call("zapiscislo");
        } catch (const xb::Error& e) {
          toErrorHandler(e, "zapiscislo");
        }
      }
      // At least one text must be filled: an edit that changed no listed field leaves no history
      // row.
      if (!ctextzmeny.empty() || !cpopiszmeny.empty()) zapishistzmeny();
      xb::waitWindow("Dáta boli uložené ", nowait);
    }
    // The view refresh, the host's method and the history may have moved to other work areas, so
    // the saved one is selected again for the caller.
    s.select(alias);
  }
  // Cleared after success and failure alike, so that the texts of this save cannot end up in the
  // history row of the next one.
  ctextzmeny.clear();
  cpopiszmeny.clear();
  xb::waitClear();
  return ok;
}

// Tells whether the current row holds unsaved changes and copies the answer to the host's cuprava.
// With `lnezmencuprava` true a negative answer leaves cuprava alone, so checking one cursor of a
// set does not wipe the mark set by another; a positive answer is written either way.
bool data::cijezmenene(const std::string& aliasArg, bool lnezmencuprava) {
  std::string alias = xb::alltrim(aliasArg);
  if (alias.empty()) {
    auto h = host();
    if (h && h->hasProperty("calias") && h->get("calias").isText()) alias = xb::alltrim(h->get("calias").str());
  }
  xb::Cursor* c = xb::session().cursor(alias);
  bool changed = false;
  // An unbuffered cursor has already written its edits, and at end of file there is no row, so
  // both count as unchanged.
  if (c && c->buffering() > 1 && !c->eof()) {
    // State 1 means untouched, for the deletion mark as for each field. Any other state counts,
    // including those of a freshly added row, and the loop stops at the first hit.
    int st = c->deletionState();
    if (st != 1) changed = true;
    for (int i = 0; !changed && i < c->fieldCount(); ++i)
      if (c->fieldState(i) != 1) changed = true;
  }
  if (changed)
    hostSet("cuprava", Value::logical(true));
  else if (!lnezmencuprava)
    hostSet("cuprava", Value::logical(false));
  return changed;
}

// Abandons the edits of a cursor and returns to the record it was on. An empty alias falls back to
// the host's calias. If the user declines, the edits stay, and while cuprava is still set the
// cursor remains selected.
void data::spat(const std::string& aliasArg) {
  auto h = host();
  std::string alias = xb::alltrim(aliasArg);
  if (alias.empty() && h && h->hasProperty("calias") && h->get("calias").isText())
    alias = xb::alltrim(h->get("calias").str());
  auto& s = xb::session();
  xb::Cursor* c = s.cursor(alias);
  if (!c) return;
  const int before = s.selected();
  s.select(alias);
  // Read before the revert, which may move the record pointer, and stored on the host, where
  // saveFailed and NewObject look it up.
  Value nzaznam = Value::number(double(c->recnoShown()));
  hostSet("nzaznam", nzaznam);
  // cijezmenene sees only the current row, so in buffering mode 5 the revert is offered without
  // asking it.
  if (c->buffering() == 5 || cijezmenene(alias)) {
    bool yes = true;
    // Without the host's lneulozotazka flag the edits are dropped with no question. The box has
    // Yes and No with No preselected, and 6 is the answer Yes.
    if (hostFlag("lneulozotazka"))
      yes = qvmessagebox("Skutočne chcete opustiť formulár bez uloženia zmien ?", 4 + 32 + 256, "Pozor") == 6;
    if (yes) {
      try {
        c->tableRevert(true);
      } catch (const xb::Error&) {
      }
      goBackTo(*c, nzaznam);
      hostSet("cuprava", Value::logical(false));
    }
  } else {
    goBackTo(*c, nzaznam);
    hostSet("cuprava", Value::logical(false));
  }
  if (hostFlag("cuprava")) return;
  // The area selected on entry may have been closed in the meantime, hence the check before
  // returning to it.
  if (s.used(before)) s.select(before);
}

// Requeries the local views named in czoznamview so that they show what was just stored. In SQL
// mode it does nothing. A view that fails to requery is passed over and the others still get their
// turn.
void data::ulozview() {
  if (czoznamview.empty()) return;
  auto app = oapp();
  if (app && app->lsql) return;
  auto& s = xb::session();
  for (const auto& name : splitList(czoznamview)) {
    // Names that are not open, or are open as something other than a local view, are skipped.
    auto* v = dynamic_cast<xb::ViewCursor*>(s.cursor(name));
    if (!v) continue;
    const bool atEnd = v->eof();
    // The position is read before the requery, which rebuilds the rows. A view that stood at its
    // end is not moved back.
    const int64_t rec = v->recnoShown();
    xb::WaitOptions nowait;
    nowait.nowait = true;
    xb::waitWindow("Aktualizácia súvisiacich záznamov - " + name + "...", nowait);
    try {
      v->requery();
      if (!atEnd) goBackTo(*v, Value::number(double(rec)));
    } catch (const xb::Error&) {
    }
  }
  xb::waitClear();
}

// Saves the cursors of czoznamdbf all together. It stops at the first failure, undoes the
// transaction and reverts the buffers of the whole list. An empty list counts as success, and the
// result also stays in lvysltransaction. uloz is called with its transaction flag on, so it
// neither commits nor refreshes views by itself.
bool data::ulozsada() {
  lvysltransaction = true;
  if (xb::alltrim(czoznamdbf).empty()) return true;
  auto& s = xb::session();
  const auto list = splitList(czoznamdbf);
  auto app = oapp();
  // SQL Server cursors of the set save on the firm's connection in one
  // server transaction beside the table engine's own
  const double h = app && app->lsql ? app->sqlhndl : 0;
  // Server handling is switched on only if the connection is valid and at least one alias of the
  // set lives on the server; a purely local set leaves the connection untouched.
  const bool serverTxn = h > 0 && xb::odbc::connection(int(h)) != nullptr &&
                         std::any_of(list.begin(), list.end(), [&](const std::string& a) { return sqlCursor(a); });
  if (serverTxn) xb::odbc::setProp(int(h), "Transactions", 2);
  xb::beginTransaction();
  // Taken after the begin, so it names this method's own level. Starting from 0 it is 1, and the
  // rollback loop runs until the level is back at 0, which also unwinds transactions left open
  // deeper inside.
  const int level = xb::txnLevel();
  for (const auto& alias : list) {
    xb::Cursor* c = s.cursor(alias);
    if (!c) continue;
    // Views go to uloz without a test, while a table is saved only if cijezmenene reports a
    // change. Passing true keeps a negative answer from clearing the host's cuprava.
    bool save = isView(c) || cijezmenene(alias, true);
    if (!save) continue;
    if (!uloz(alias, true)) {
      lvysltransaction = false;
      break;
    }
  }
  if (!lvysltransaction) {
    try {
      while (xb::txnLevel() >= level) xb::rollbackTransaction();
    } catch (const xb::Error&) {
    }
    if (serverTxn) xb::odbc::rollback(int(h));
    // The rollback restores the tables, not the edit buffers, so each open cursor of the list is
    // reverted too, including those the loop did not reach.
    for (const auto& alias : list)
      if (xb::Cursor* c = s.cursor(alias)) {
        try {
          c->tableRevert(true);
        } catch (const xb::Error&) {
        }
      }
  } else {
    try {
      xb::endTransaction();
      if (serverTxn && xb::odbc::commit(int(h)) < 0) lvysltransaction = false;
    } catch (const xb::Error& e) {
      // a failed commit has rolled the tables back
      lvysltransaction = false;
      // When endTransaction throws, the server commit has not run yet, so the server rows can
      // still be undone along with the tables.
      if (serverTxn) xb::odbc::rollback(int(h));
      toErrorHandler(e, "ulozsada");
    }
  }
  // Reached from the success and the failure branch alike, so the connection is not left in manual
  // mode.
  if (serverTxn) xb::odbc::setProp(int(h), "Transactions", 1);
  // The refresh waits for the commit, because a requery before it could pick up rows that are then
  // rolled back.
  if (lvysltransaction && !czoznamview.empty()) ulozview();
  return lvysltransaction;
}

// Drops the edits of the whole set, going through czoznamdbf from last to first, the reverse of
// the order in which ulozsada saves. It asks the user nothing, and an error on one cursor does not
// stop the rest.
void data::spatsada() {
  if (xb::alltrim(czoznamdbf).empty()) return;
  auto list = splitList(czoznamdbf);
  auto& s = xb::session();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    xb::Cursor* c = s.cursor(*it);
    if (!c) continue;
    if (isView(c) || cijezmenene(*it, true)) {
      try {
        c->tableRevert(true);
      } catch (const xb::Error&) {
      }
    }
  }
}

// ---- history ----

std::string data::zistihistzmeny(const std::string& alias) {
  // Compares the buffered current row with its old values and returns one line per changed field
  // as name, old, new. Changing mesto from Brno to Praha gives "Mesto,Brno,Praha" and a line
  // break. It must run before the update, which replaces the old values.
  xb::Cursor* c = xb::session().cursor(xb::alltrim(alias));
  if (!c || c->eof()) return {};
  std::string out;
  const auto& fields = c->fields();
  for (int i = 0; i < int(fields.size()); ++i) {
    const std::string name = xb::lower(fields[i].name);
    // uloz has just stamped these two fields, so they would otherwise turn up in the list of each
    // edit.
    if (name == "caszmeny" || name == "uzivatel") continue;
    int st = c->fieldState(i);
    if (st == 3 || st == 4) continue;  // a new row has no old values
    Value old = c->oldValue(i);
    Value cur = c->fieldValue(i);
    // A field that was null before has no old text to show, so filling it for the first time is
    // not listed.
    if (old.isNull()) continue;
    std::string a, b;
    switch (fields[i].type) {
      case 'C':
      case 'V':
        a = xb::alltrim(old.str());
        b = xb::alltrim(cur.isNull() ? std::string() : cur.str());
        if (old.str() == (cur.isNull() ? std::string() : cur.str())) continue;
        break;
      case 'N':
      case 'F':
      case 'I':
      case 'B':
        if (!cur.isNull() && old.toDouble() == cur.toDouble()) continue;
        a = xb::alltrim(xb::str(old.toDouble(), 10, 0));
        b = cur.isNull() ? std::string() : xb::alltrim(xb::str(cur.toDouble(), 10, 0));
        break;
      case 'D':
        if (!cur.isNull() && old.julian() == cur.julian()) continue;
        a = xb::alltrim(xb::dtoc(old.julian()));
        b = cur.isNull() ? std::string() : xb::alltrim(xb::dtoc(cur.julian()));
        break;
      case 'T':
        if (!cur.isNull() && old.dtMs() == cur.dtMs()) continue;
        // an empty date-time has no text (not the blanks of its shape)
        a = old.dtMs() == 0 ? std::string() : xb::alltrim(xb::ttoc(old.dtMs()));
        b = cur.isNull() || cur.dtMs() == 0 ? std::string() : xb::alltrim(xb::ttoc(cur.dtMs()));
        break;
      case 'L':
        if (!cur.isNull() && old.asBool() == cur.asBool()) continue;
        a = old.asBool() ? "Áno" : "Nie";
        b = cur.isNull() ? std::string() : (cur.asBool() ? "Áno" : "Nie");
        break;
      default:
        // Types without a case above, such as memo, do not appear in the list.
        continue;
    }
    out += xb::upper(xb::left(name, 1)) + xb::substr(name, 2) + "," + a + "," + b + "\r\n";
  }
  return out;
}

// Adds one row to the history table named in cdbfhistory, on the server in SQL mode and in a local
// table otherwise. It returns nothing, because a missing history row must not make the finished
// save look failed.
void data::zapishistzmeny() {
  const std::string table = xb::alltrim(cdbfhistory);
  if (table.empty()) return;
  xb::SelectGuard keep;
  std::string kluc;
  try {
    xb::DataScope scope;
    // Evaluates the expression uloz built, for example "adresy.id", against the current row of
    // that cursor. If it cannot be evaluated the key stays empty and the history row is still
    // written.
    Value k = xb::compileExpr(cklhodnota).eval(scope);
    kluc = k.isText() ? k.str() : xb::alltrim(xb::transform(k));
  } catch (const std::exception&) {
  }
  auto app = oapp();
  const std::string user = app ? app->cusername : std::string();
  if (app && app->lsql) {
    // History goes through sqlhndl2, while the saves and their transactions use sqlhndl.
    const double h = app->sqlhndl2;
    std::string name = sqlCatalogueTable(h, table);
    if (name.empty()) return;
    // The order must match the question marks of the INSERT, which binds them by position. The
    // date is absent because the server supplies it with GETDATE().
    std::vector<xb::odbc::Param> p = {sqlParam("username", Value::character(user)),
                                      sqlParam("kluc", Value::character(kluc)),
                                      sqlParam("zmeny", Value::character(xb::alltrim(ctextzmeny))),
                                      sqlParam("popis", Value::character(xb::alltrim(cpopiszmeny))),
                                      sqlParam("dovody", Value::character(xb::alltrim(cdovodyzmeny)))};
    // a failed insert leaves the save valid and is not reported
    sqlRun(h,
           "INSERT INTO " + xb::odbc::bracket(name) +
               " ([datum], [username], [kluc], [zmeny], [popis], [dovody]) VALUES (GETDATE(), ?, ?, ?, ?, ?)",
           p);
    return;
  }
  try {
    auto& s = xb::session();
    // Opens the history table on first use and leaves it open for later saves; if it cannot be
    // opened, no history is written.
    if (!s.used(table) && !opendbf(Value::character(table), Value::number(0))) return;
    xb::Cursor& c = s.need(table);
    // Rows still waiting in the buffer are stored first, then buffering is turned off so that the
    // append below goes to the table without a separate update.
    if (c.buffering() > 1) {
      if (c.hasPending()) c.tableUpdate(1, true);
      c.setBuffering(1);
    }
    std::vector<std::pair<std::string, Value>> row = {{"datum", Value::datetime(nowDt())}};
    // Each optional column is checked before use, so history tables with fewer columns also work.
    // Only datum is taken for granted.
    if (c.hasField("username")) row.push_back({"username", Value::character(user)});
    if (c.hasField("kluc")) row.push_back({"kluc", Value::character(kluc)});
    if (!ctextzmeny.empty() && c.hasField("zmeny")) row.push_back({"zmeny", Value::character(ctextzmeny)});
    auto textual = [&](const char* n) {
      char t = c.fieldType(n);
      return t == 'C' || t == 'M' || t == 'V';
    };
    if (!xb::alltrim(cpopiszmeny).empty() && textual("popis")) row.push_back({"popis", Value::character(cpopiszmeny)});
    if (!xb::alltrim(cdovodyzmeny).empty() && textual("dovody"))
      row.push_back({"dovody", Value::character(cdovodyzmeny)});
    std::vector<std::pair<int, Value>> values;
    for (auto& [n, v] : row) values.push_back({c.fieldIndex(n), v});
    c.append(values);
    c.flush();
  } catch (const xb::Error&) {
    // the save stays valid without its history row
  }
}

// ---- change mark ----

bool data::zapisid_update(const std::string& aliasArg) {
  // Gives the alias a fresh unique mark in updatetable.dbf, replacing the earlier one or adding a
  // first row, and passes it to the host as cid_update. It returns false if the table cannot be
  // created, opened, locked or written; uloz ignores that result.
  const std::string alias = xb::alltrim(aliasArg);
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    // Created in the default folder on first use and opened shared, as several workstations write
    // to it.
    if (!s.used("updatetable")) {
      const std::string path = xb::os::addBs(xb::os::defaultFolder()) + "updatetable.dbf";
      if (!createTableOnce(path, updatetableFields())) return false;
      xb::UseOptions o;
      o.table = path;
      o.alias = "updatetable";
      o.newArea = true;
      o.exclusive = false;
      s.use(o);
    }
  } catch (const xb::Error&) {
    return false;
  }
  xb::Cursor* c = s.cursor("updatetable");
  if (!c || !c->table()) return false;
  // The marks are written straight to the table beneath the cursor, so the cursor itself must not
  // hold buffered rows.
  if (c->buffering() > 1) {
    try {
      c->setBuffering(1);
    } catch (const xb::Error&) {
      return false;
    }
  }
  const std::string mark = xb::uniqueName();
  xb::dbf::Table& t = *c->table();
  // the file lock keeps two workstations from adding a row each for one alias
  if (!t.flock()) return false;
  bool ok = true;
  try {
    // Record numbers start at 1, so 0 can stand for "not found". Deleted rows are passed over, and
    // an alias left only in such a row gets a new one.
    uint32_t found = 0;
    const uint32_t n = t.recordCount();
    for (uint32_t r = 1; r <= n && !found; ++r) {
      xb::dbf::Record rec = t.read(r);
      if (!rec.deleted() && xb::alltrim(rec.field("ctable").str()) == alias) found = r;
    }
    if (found) {
      xb::dbf::Record rec = t.read(found);
      rec.set(t.fieldIndex("id_update"), Value::character(mark));
      t.write(rec);
    } else {
      xb::dbf::Record rec = t.blank();
      rec.set(t.fieldIndex("ctable"), Value::character(alias));
      rec.set(t.fieldIndex("id_update"), Value::character(mark));
      t.append(rec);
    }
    t.flush();
  } catch (const xb::Error&) {
    // The error is only noted here, because returning at once would skip the unlock below and keep
    // other stations waiting.
    ok = false;
  }
  t.unlockAll();
  if (!ok) return false;
  // The host learns the mark only after it has reached the file.
  hostSet("cid_update", Value::character(mark));
  return true;
}

// ---- primary keys ----

Value data::zistiprimarnykluc(const std::string& tableArg) {
  // Proposes a key above the highest primkey of the table. If the table cannot be read it shows a
  // message and returns a logical false, not a number, so callers must test the type as ulozdph
  // does. Nothing is reserved: the key counts as used once the caller stores it.
  const std::string table = xb::alltrim(tableArg);
  xb::SelectGuard keep;
  auto app = oapp();
  double maxKey = 0;
  if (app && app->lsql) {
    const double h = app->sqlhndl2;
    std::string name = sqlCatalogueTable(h, table);
    xb::odbc::Outcome o;
    if (!name.empty()) o = sqlRun(h, "SELECT MAX([primkey]) AS maxkey FROM " + xb::odbc::bracket(name));
    if (name.empty() || !o.ok) {
      if (!name.empty()) xb::odbc::noteFailure(o, int(h));
      xb::messageBox("chyba SQL");
      return Value::logical(false);
    }
    // MAX over an empty table gives null, which leaves maxKey at 0.
    if (!o.results.empty() && !o.results[0].rows.empty() && !o.results[0].rows[0].empty()) {
      const Value& v = o.results[0].rows[0][0];
      if (v.isNumeric() && !v.isNull()) maxKey = v.toDouble();
    }
  } else {
    const bool deleted = xb::rt().set.deleted;
    // This is a runtime-wide setting, so the old value is put back after the catch, whether or not
    // the read succeeded.
    xb::rt().set.deleted = false;  // keys of deleted rows count
    bool read = false;
    try {
      xb::Cursor* c = targetCursor(table);
      read = c != nullptr;
      if (c && c->hasField("primkey")) {
        int idx = c->fieldIndex("primkey");
        for (const auto& row : storedRows(*c, {idx}))
          if (!row.empty() && row[0].isNumeric() && !row[0].isNull()) maxKey = std::max(maxKey, row[0].toDouble());
        // Rows still in the edit buffer are not among the stored ones, so their keys are looked at
        // separately; otherwise two new rows in one edit could miss each other's key.
        if (auto* d = dynamic_cast<xb::DbfCursor*>(c))
          d->forEachPending([&](uint32_t, const xb::dbf::Record& r) {
            Value v = r.field(idx);
            if (v.isNumeric() && !v.isNull()) maxKey = std::max(maxKey, v.toDouble());
          });
      }
    } catch (const xb::Error&) {
      read = false;
    }
    xb::rt().set.deleted = deleted;
    // A key from an unread table could repeat one that it holds.
    if (!read) {
      xb::messageBox("Tabuľka " + table + " sa nedá otvoriť, primárny kľúč sa nedá zistiť.");
      return Value::logical(false);
    }
  }
  // Moves to the next block of a thousand and fills the last three digits from the clock. A
  // highest key of 1234567 gives block 1234, then 1235, and at 42 milliseconds the key 1235042. An
  // empty table starts in block 1001, so its first key lies between 1001000 and 1001999. The
  // result is above maxKey because the block is.
  double block = std::floor(maxKey / 1000);
  if (block < 1000) block = 1000;
  block += 1;
  // Adding 1000 before the second remainder keeps the value within 0 to 999 even for a negative
  // time, where C++ gives a negative remainder: -3 becomes 997.
  const int64_t ms = ((nowDt() % 1000) + 1000) % 1000;
  return Value::number(block * 1000 + double(ms), 20, 0);
}

// ---- error routine ----

void data::NewObject(int nerror, const std::string& cmethod, int nline) {
  // Error routine that receives number, method and line. A broken unique key or refused trigger is
  // explained to the user and the edit in the selected cursor reverted. Other errors are passed on
  // only when the setting lerror is on. The host is refreshed in each case, so its controls match
  // the data again.
  std::string msg;
  if (nerror == xb::err::UniquenessViolated)
    msg = std::string("Zápisom údajov by sa narušila jedinečnosť údajov v tabuľke !\r\r") + kNoApply;
  else if (nerror == xb::err::TriggerFailed)
    msg = std::string("Zápisom úprav by bola narušená referenčná integrita systému !\r\r") + kNoApply;
  auto h = host();
  if (!msg.empty()) {
    xb::messageBox(msg, 16, "Chyba primárneho kľúča");
    if (xb::Cursor* c = xb::session().current()) {
      try {
        c->tableRevert(false);
      } catch (const xb::Error&) {
      }
      goBackTo(*c, h && h->hasProperty("nzaznam") ? h->get("nzaznam") : Value());
    }
  } else if (xb::setting<bool>("lerror", false)) {
    toErrorHandler(xb::Error(nerror, cmethod + " " + std::to_string(nline)), cmethod);
  }
  if (h && h->hasMethod("refresh")) {
    try {
      h->call("refresh");
    } catch (const xb::Error&) {
    }
  }
}

// ---- VAT ----

std::vector<xb::dbf::FieldDef> dphFields() {
  using xb::dbf::field;
  // Columns of the xdph working cursor. Values travel to and from pdph by column name through
  // rowFor, so a column missing here is not loaded, and its value in an existing pdph row stays as
  // it was when the document is saved.
  std::vector<xb::dbf::FieldDef> f = {field("pdoklad", 'C', 14), field("suma", 'N', 14, 2)};
  for (const char* n :
       {"psum5t",  "psum23t", "psum3t",   "psum5d",  "psum23d", "psum0",   "pdan5t", "pdan23t",  "pdan3t",
        "pdan5d",  "pdan23d", "pvrzahra", "p1odbto", "vsum5t",  "vsum23t", "vsum3t", "vdan5t",   "vdan23t",
        "vdan3t",  "vdan23p", "vdan23d",  "vdan23s", "vsumos",  "vyvoz",   "vzahra", "vzahraos", "vprpod",
        "vnad23t", "vpodb23", "vdodb23",  "vsodb23", "vssv",    "vsum0k",  "vsum0bk"})
    f.push_back(field(n, 'N', 14, 2));
  f.push_back(field("f_doklad", 'C', 10, 0, true));
  f.push_back(field("f_datum", 'D', 8, 0, true));
  for (const char* n : {"druh", "typ", "urc", "katdph"}) f.push_back(field(n, 'C', 1));
  f.push_back(field("kv", 'C', 2));
  f.push_back(field("oss", 'L', 1));
  f.push_back(field("onp", 'C', 1));
  f.push_back(field("loprava", 'L', 1));
  f.push_back(field("primkey", 'I', 4));
  return f;
}

std::vector<xb::dbf::FieldDef> dphkvFields() {
  using xb::dbf::field;
  // Columns of the detail cursor xdphkv; pdoklad ties each row to its VAT document.
  return {field("zd", 'N', 12, 2),       field("ctk", 'C', 14),    field("ctd", 'C', 2),
          field("mnozstvo", 'N', 10, 2), field("mer_jed", 'C', 3), field("pdoklad", 'C', 14)};
}

namespace {

// The fields of the current row of `from` that `to` has, by name.
std::vector<std::pair<int, Value>> rowFor(xb::Cursor& from, xb::Cursor& to, const std::vector<std::string>& skip = {}) {
  // Returns pairs of target column index and value, for append or replaceRow. Names in `skip` must
  // be lower case, because the source name is lowered before the comparison.
  std::vector<std::pair<int, Value>> out;
  for (int i = 0; i < from.fieldCount(); ++i) {
    const std::string& n = from.fields()[i].name;
    if (std::find(skip.begin(), skip.end(), xb::lower(n)) != skip.end()) continue;
    int j = to.fieldIndex(n);
    if (j < 0) continue;
    Value v = from.fieldValue(i);
    // A null cannot go into a column that does not allow it, so the pair is left out and the
    // target keeps its own value.
    if (v.isNull() && !to.fields()[j].nullable) continue;
    out.push_back({j, v});
  }
  return out;
}

// REPLACE of the named fields of the current row.
void replaceRow(xb::Cursor& c, const std::vector<std::pair<int, Value>>& row) {
  // The indexes belong to `c` itself, as rowFor delivers them for its target, and are turned back
  // into names for a single replace of the whole row.
  std::vector<std::pair<std::string, Value>> named;
  for (const auto& [i, v] : row) named.push_back({c.fields()[i].name, v});
  c.replace(named);
}

// Positions `c` on the first row whose trimmed `pdoklad` equals `key`
// exactly; false (at end of file) when there is none.
bool findDoc(xb::Cursor& c, const std::string& key) {
  // A cursor already on the right row stays there without a scan. Otherwise the search runs row by
  // row from the top and moves the record pointer.
  if (!c.eof() && xb::alltrim(c.get("pdoklad").str()) == key) return true;
  c.goTop();
  while (!c.eof()) {
    if (xb::alltrim(c.get("pdoklad").str()) == key) return true;
    c.skip(1);
  }
  return false;
}

}  // namespace

void data::vytvorxdph() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    // xdph keeps its alias from one call to the next, so users of that name find the new, empty
    // cursor under it.
    if (xb::alltrim(xdph).empty()) xdph = xb::uniqueName();
    if (s.used(xdph)) s.closeAlias(xdph);
    s.createCursor(xdph, dphFields());
    // The old detail cursor is closed before its alias is overwritten, since after that nothing
    // here would remember its name.
    if (!xb::alltrim(xdphkv).empty() && s.used(xdphkv)) s.closeAlias(xdphkv);
    xdphkv = xb::uniqueName();
    s.createCursor(xdphkv, dphkvFields());
  } catch (const xb::Error& e) {
    toErrorHandler(e, "vytvorxdph");
  }
}

bool data::vytvordphdokl(const std::string& lciddoklad, const std::string& lctypdph) {
  // Loads one VAT document for editing: it finds or creates its row in pdph, copies that row to a
  // fresh xdph and its details to xdphkv. With an empty key it takes the row on which pdph already
  // stands. ulozdph later writes both cursors back.
  auto& s = xb::session();
  xb::SelectGuard keep;
  auto app = oapp();
  const std::string key = xb::alltrim(lciddoklad);
  try {
    if (!key.empty()) {
      if (app && app->lsql) {
        // In SQL mode pdph holds just the rows of one document, so the previous selection is
        // closed and a new one is read for this key. Locally the whole table stays open and is
        // searched.
        if (s.used("pdph")) s.closeAlias("pdph");
        std::string name = sqlCatalogueTable(app->sqlhndl, "pdph");
        if (name.empty()) return false;
        // the document key is a literal of the select: quotes doubled
        opendbf(Value::character("pdph"), Value::character("SELECT * FROM " + xb::odbc::bracket(name) +
                                                           " WHERE [pdoklad] = " + xb::odbc::nLiteral(key)));
      } else if (!s.used("pdph")) {
        opendbf(Value::character("pdph"), Value::number(0));
      }
      xb::Cursor* p = s.cursor("pdph");
      if (!p) return false;
      if (!findDoc(*p, key)) {
        std::string typ;
        // A document not yet in pdph needs a type, which u_dphprid derives from `lctypdph`. If the
        // routine is absent or gives no text, the method returns false and no row is added.
        if (xb::routineRegistered("u_dphprid")) {
          Value r = xb::callRoutine("u_dphprid", {Value::character(lctypdph)});
          if (r.isText()) typ = xb::alltrim(r.str());
        }
        if (typ.empty()) return false;
        p->append({{p->fieldIndex("pdoklad"), Value::character(key)}, {p->fieldIndex("typ"), Value::character(typ)}});
      }
    }
    if (xb::alltrim(xdph).empty()) xdph = xb::uniqueName();
    xb::Cursor* p = s.cursor("pdph");
    // With an empty key and no open pdph there is nothing to load, and that counts as success; the
    // working cursors are not created.
    if (!p) return true;
    // Runs just before copying, so rows of the previous document cannot remain in the working
    // cursors.
    vytvorxdph();
    xb::Cursor& x = s.need(xdph);
    if (!p->eof()) x.append(rowFor(*p, x));
    const std::string doc = x.eof() ? std::string() : xb::alltrim(x.get("pdoklad").str());
    if (s.used("pdphkv")) s.closeAlias("pdphkv");
    if (opendbf(Value::character("pdphkv"), Value::number(0))) {
      xb::Cursor& kv = s.need("pdphkv");
      xb::Cursor& xk = s.need(xdphkv);
      for (kv.goTop(); !kv.eof(); kv.skip(1))
        if (!kv.deleted() && xb::alltrim(kv.get("pdoklad").str()) == doc) xk.append(rowFor(kv, xk));
      xk.goTop();
    }
    x.goTop();
  } catch (const xb::Error& e) {
    toErrorHandler(e, "vytvordphdokl");
    return false;
  }
  return true;
}

void data::ulozdph() {
  auto& s = xb::session();
  // Does nothing unless both cursors are open, which is the state vytvordphdokl leaves behind.
  if (xb::alltrim(xdph).empty() || !s.used(xdph) || !s.used("pdph")) return;
  xb::SelectGuard keep;
  try {
    // The number comes from the current document row when there is one; otherwise the value
    // already in caktpdoklad is used. The document may have received its number after the VAT row
    // was loaded.
    if (xb::Cursor* dk = s.cursor(pdoklady); dk && !dk->eof() && dk->hasField("pdoklad"))
      caktpdoklad = xb::alltrim(dk->get("pdoklad").str());
    xb::Cursor& x = s.need(xdph);
    xb::Cursor& p = s.need("pdph");
    // Three cases: pdph already stands on the document, the document is found elsewhere, or it is
    // new. primkey is not copied from xdph in any of them: an existing row keeps its own and a new
    // row asks zistiprimarnykluc.
    if (!x.eof()) {
      if (!p.eof() && xb::alltrim(p.get("pdoklad").str()) == caktpdoklad) {
        replaceRow(p, rowFor(x, p, {"primkey"}));
      } else if (findDoc(p, caktpdoklad)) {
        replaceRow(p, rowFor(x, p, {"primkey"}));
      } else {
        Value k = zistiprimarnykluc("pdph");
        auto row = rowFor(x, p, {"primkey"});
        if (k.isNumeric()) row.push_back({p.fieldIndex("primkey"), Value::integer(int64_t(k.toDouble()))});
        p.append(row);
      }
    }
    // Puts pdph at the end of the set list so that the next ulozsada stores it: "a" becomes
    // "a,pdph". The check ignores case and stops repeated calls from listing it twice.
    bool listed = false;
    for (const auto& a : splitList(czoznamdbf))
      if (xb::lower(a) == "pdph") listed = true;
    if (!listed) czoznamdbf = xb::alltrim(czoznamdbf).empty() ? "pdph" : czoznamdbf + ",pdph";

    xb::Cursor* kv = s.cursor("pdphkv");
    xb::Cursor* xk = xb::alltrim(xdphkv).empty() ? nullptr : s.cursor(xdphkv);
    if (kv && xk && !caktpdoklad.empty()) {
      // The details are replaced as a whole: the old rows of the document are deleted, then the
      // rows of xdphkv are added. Doing it the other way round would delete the new ones as well.
      for (kv->goTop(); !kv->eof(); kv->skip(1))
        if (!kv->deleted() && xb::alltrim(kv->get("pdoklad").str()) == caktpdoklad) kv->deleteCurrent();
      const int doc = kv->fieldIndex("pdoklad");
      for (xk->goTop(); !xk->eof(); xk->skip(1)) {
        if (xk->deleted()) continue;
        // The detail rows may still carry the number they were loaded with, so pdoklad is left out
        // and set to the current document.
        auto row = rowFor(*xk, *kv, {"pdoklad"});
        row.push_back({doc, Value::character(caktpdoklad)});
        kv->append(row);
      }
      // pdphkv is not put on the set list, so its buffered rows are stored here. A refusal is
      // reported and the buffered details are dropped.
      if (kv->buffering() > 1 && !kv->tableUpdate(1, true)) {
        const xb::Error* e = kv->lastUpdateError();
        toErrorHandler(e ? *e : xb::Error(1526, "pdphkv"), "ulozdph");
        kv->tableRevert(true);
      }
    }
  } catch (const xb::Error& e) {
    toErrorHandler(e, "ulozdph");
  }
}

double data::vypdphzozakladu(double nsuma, double nsadzba) {
  // 1 and 3 select dph1 and dph3, a value above 3 is itself the percentage, and anything else
  // means dph2. With 200 and 20 the tax is 200 * 20 / 100 = 40.
  double rate = nsadzba == 1 ? dph1 : nsadzba == 3 ? dph3 : nsadzba > 3 ? nsadzba : dph2;
  return roundVat(nsuma * rate / 100);
}

void data::vypdphzosumy(double nsuma, double nsadzba) {
  // Splits an amount that includes tax into ndphzakl and ndphdan. The rate is chosen as in
  // vypdphzozakladu, except that the settings are read anew and the members serve as fallback.
  double rate = nsadzba == 1   ? publicRate("dph1", dph1)
                : nsadzba == 3 ? publicRate("dph3", dph3)
                : nsadzba > 3  ? nsadzba
                               : publicRate("dph2", dph2);
  ndphzakl = roundVat(nsuma / (1 + rate / 100));
  // The tax is what remains after the rounded base, so that the two add up to the amount again. In
  // EUR, 100 at 20 percent gives a base of 83.33 and a tax of 16.67; rounding both separately
  // could miss the total by a cent.
  ndphdan = xb::roundHalfAway(nsuma - ndphzakl, 2);
}

namespace {
// A column the cursor does not have counts as zero, so the same list of names serves tables with
// different VAT columns.
double fieldSum(xb::Cursor& c, std::initializer_list<const char*> names) {
  double sum = 0;
  for (const char* n : names)
    if (c.hasField(n)) sum += c.get(n).toDouble();
  return sum;
}
}  // namespace

void data::vypdphvstzaznam() {
  // Works on the current row of whichever cursor is selected and leaves its results in the
  // variables pdan_5, pdan_23 and pcenadph. Without a cursor or at end of file the variables keep
  // their former values.
  xb::Cursor* c = xb::session().current();
  if (!c || c->eof()) return;
  const double d5 = fieldSum(*c, {"pdan5t", "pdan5d"}), d23 = fieldSum(*c, {"pdan23t", "pdan23d"});
  xb::vars().assign("pdan_5", Value::number(d5, 14, 2));
  xb::vars().assign("pdan_23", Value::number(d23, 14, 2));
  double total = fieldSum(*c, {"psum5t", "psum5d", "psum23d", "psum23t", "psum0", "pvrzahra"}) + d5 + d23;
  xb::vars().assign("pcenadph", Value::number(xb::roundHalfAway(total, 2), 14, 2));
}

void data::vypdphvystzaznam() {
  // Counterpart of vypdphvstzaznam for the columns that begin with v. Both write pcenadph, so the
  // value there belongs to whichever ran last.
  xb::Cursor* c = xb::session().current();
  if (!c || c->eof()) return;
  double total = fieldSum(*c, {"vsum5t", "vsum23t", "vsumos", "vdan5t", "vdan23t", "vprpod", "vyvoz", "vzahra",
                               "vzahraos", "vnad23t", "vpodb23", "vdodb23"});
  xb::vars().assign("pcenadph", Value::number(xb::roundHalfAway(total, 2), 14, 2));
}

void data::kurzrozdiel() {
  // A difference is worked out only if nuhradask is zero and celplatbadev equals ncenadev exactly.
  // In other cases nkurzrozdiel keeps its former value.
  if (nuhradask != 0 || celplatbadev != ncenadev) return;
  std::string vstup;
  try {
    Value v = xb::vars().get("vstup");
    if (v.isText()) vstup = xb::upper(xb::alltrim(v.str()));
  } catch (const xb::Error&) {
  }
  // The sign depends on the variable vstup. With ncenafak 100 and celplatba 98 the result is 2 for
  // "DOD" and -2 otherwise; a vstup that cannot be read or is not text counts as otherwise.
  nkurzrozdiel = vstup == "DOD" ? ncenafak - celplatba : celplatba - ncenafak;
}

}  // namespace trav
