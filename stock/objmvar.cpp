// The movement-record object `objmvar`, the card reservations, the small
// line-entry services and the return to a stored row.
#include <cmath>
#include <exception>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_work.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

struct InsertLog {
  int failures = 0;
};

bool identityColumn(const std::string& name) {
  std::string n = xb::lower(name);
  return n == "id_riadok" || n == "f_timestamp";
}

std::shared_ptr<xb::Object> recordObject(skladengine& e) {
  return xb::propertyObject(&e, "objmvar");
}

std::shared_ptr<xb::Object> newRecordObject(skladengine& e) {
  auto o = std::make_shared<xb::EmptyObject>();
  e.addProperty("objmvar", Value::object(o));
  return o;
}

std::string argText(const skladengine::Args& a, size_t i) {
  return i < a.size() && a[i].kind() == xb::Kind::Character ? a[i].str() : std::string();
}

}  // namespace

namespace stock {

int objinsertFailures() { return xb::rt().ext<InsertLog>().failures; }
void resetObjinsertFailures() { xb::rt().ext<InsertLog>().failures = 0; }

bool gorecno(double ref) {
  try {
    xb::Cursor* c = xb::session().current();
    if (!c || !(ref >= 1)) return false;
    const bool atEof = c->eof();
    const uint32_t was = c->recno();
    auto back = [&] {
      if (!atEof && was >= 1 && was <= c->reccount()) c->go(was);
      else if (c->reccount() > 0) c->go(c->reccount()), c->skip(1);
    };
    auto app = oapp();
    if (app && app->lsql && c->hasField("id_riadok")) {
      // The row's identity, found through a tag of its own.
      const std::string order = c->order();
      bool has = false;
      for (const auto& t : c->orderNames()) has = has || xb::lower(t) == "id_riadok";
      if (!has) xb::indexOn(*c, "id_riadok", "id_riadok");
      c->setOrder("id_riadok");
      bool found = c->seek(Value::integer(int64_t(ref)));
      c->setOrder(order);
      if (found && !c->deleted()) return true;
      back();
      return false;
    }
    if (ref != std::floor(ref) || ref > double(c->reccount())) return false;
    c->go(uint32_t(ref));
    if (!c->deleted()) return true;
    back();
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

bool isDeltaStockColumn(const std::string& name) {
  std::string n = xb::lower(xb::alltrim(name));
  return n == "objednane" || n == "rez_obj" || (n.rfind("stav", 0) == 0 && n != "stavobj" && n != "stavloc");
}

namespace {

// Card changes that a write after a commit could not store wait in a table
// of the firm beside the card table, `druh_skl_odloz.dbf`, made on first use:
// one row per card and column (`skl_cislo`, `stlpec`, `zmena`, `caszmeny`,
// `uzivatel`). The next write of that card, by any program of any
// workstation, adds them to the card's row under the card's lock and deletes
// them in the same transaction; a rollback brings them back.
constexpr const char* kPendingFile = "druh_skl_odloz.dbf";

std::string pendingPath(xb::dbf::Table& cards) {
  return (std::filesystem::path(cards.path()).parent_path() / kPendingFile).string();
}

// The pending table of the card table, kept open in this program: rows
// deleted inside a transaction need their table until it ends.
xb::dbf::Table* pendingTable(xb::dbf::Table& cards, bool create) {
  struct Open {
    std::map<std::string, std::unique_ptr<xb::dbf::Table>> byPath;
  };
  auto& open = xb::rt().ext<Open>().byPath;
  const std::string path = pendingPath(cards);
  if (auto it = open.find(path); it != open.end()) return it->second.get();
  for (int attempt = 0; attempt < 50; ++attempt) {
    xb::dbf::Outcome out;
    if (auto t = xb::dbf::Table::tryOpen(path, xb::dbf::OpenMode::Shared, out)) return (open[path] = std::move(t)).get();
    if (out.error == xb::err::FileNotFound) {
      if (!create) return nullptr;
      xb::dbf::TableDef def;
      int width = 0;
      for (const auto& f : cards.fields())
        if (xb::lower(f.name) == "skl_cislo") width = f.width;
      def.fields = {xb::dbf::field("skl_cislo", 'C', width > 0 ? width : 20), xb::dbf::field("stlpec", 'C', 10),
                    xb::dbf::field("zmena", 'N', 18, 4), xb::dbf::field("caszmeny", 'T', 8),
                    xb::dbf::field("uzivatel", 'C', 14)};
      xb::dbf::Outcome made;
      // Not over a table another program made in the meantime.
      xb::dbf::Table::tryCreate(path, def, made, false).reset();
      continue;
    }
    // Being made by another program just now (open exclusive).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// The waiting rows of `card`: the change per column and their records.
struct Waiting {
  std::map<std::string, double> delta;
  std::vector<uint32_t> rows;
};
Waiting waitingFor(xb::dbf::Table& pending, const std::string& card) {
  Waiting w;
  const uint32_t n = pending.recordCount();
  for (uint32_t r = 1; r <= n; ++r) {
    xb::dbf::Record rec = pending.read(r);
    if (rec.deleted() || xb::upper(xb::alltrim(rec.field("skl_cislo").str())) != card) continue;
    w.delta[xb::lower(xb::alltrim(rec.field("stlpec").str()))] += rec.field("zmena").toDouble();
    w.rows.push_back(r);
  }
  return w;
}

std::string cardNumber(xb::Cursor& cards) {
  return cards.hasField("skl_cislo") ? xb::upper(xb::alltrim(cards.get("skl_cislo").str())) : "";
}

// This save's own change of the delta columns of the current card row.
std::map<std::string, double> ownChange(xb::Cursor& cards) {
  std::map<std::string, double> out;
  for (int i = 0; i < cards.fieldCount(); ++i) {
    const auto& f = cards.fields()[size_t(i)];
    if (f.type != 'N' || !isDeltaStockColumn(f.name) || cards.fieldState(i) != 2) continue;
    out[xb::lower(f.name)] = cards.get(i).toDouble() - cards.oldValue(i).toDouble();
  }
  return out;
}

}  // namespace

bool writeCardsByDifference(xb::Cursor& cards) {
  xb::dbf::Table* t = cards.table();
  if (!t) return cards.tableUpdate(1, true);
  std::vector<uint32_t> locked;
  auto release = [&] {
    for (uint32_t r : locked) t->unlock(r);
  };
  try {
    xb::dbf::Table* pending = pendingTable(*t, false);
    std::vector<uint32_t> consumed;
    const uint32_t stored = t->recordCount();
    for (uint32_t r : cards.pendingRecnos()) {
      if (r > stored) continue;  // appended by this save: nothing stored to add to
      if (!t->isLocked(r)) {
        // Another save of the card holds it only while it commits.
        if (!stockwork::lockWaiting(*t, r, 500)) {
          release();
          return false;
        }
        locked.push_back(r);
      }
      cards.go(r);
      std::map<std::string, double> change = ownChange(cards);
      // Changes of this card left waiting by an earlier save go with it; read
      // under the card's lock, so no other save takes them too.
      if (pending) {
        Waiting w = waitingFor(*pending, cardNumber(cards));
        for (const auto& [col, d] : w.delta)
          if (cards.hasField(col)) change[col] += d;
        consumed.insert(consumed.end(), w.rows.begin(), w.rows.end());
      }
      std::vector<std::pair<std::string, Value>> put;
      for (const auto& [col, d] : change) put.emplace_back(col, Value::number(cards.currentValue(cards.fieldIndex(col)).toDouble() + d));
      if (!put.empty()) cards.replace(put);
    }
    // Inside the save's transaction the deletions commit or roll back with it.
    xb::ImplicitTransaction txn;
    bool ok = cards.tableUpdate(1, true);
    if (ok)
      for (uint32_t r : consumed) pending->setDeleted(r, true);
    if (ok) txn.commit();
    release();
    return ok;
  } catch (const std::exception&) {
    release();
    return false;
  }
}

bool writeCardsAfterCommit(xb::Cursor& cards) {
  if (!cards.hasPending()) return true;
  if (!cards.table() || xb::txnLevel() > 0) return writeCardsByDifference(cards);
  // What each stored card row changes, taken before the write adds to it.
  std::map<uint32_t, std::map<std::string, double>> own;
  const uint32_t stored = cards.table()->recordCount();
  for (uint32_t r : cards.pendingRecnos())
    if (r <= stored) {
      cards.go(r);
      own[r] = ownChange(cards);
    }
  if (writeCardsByDifference(cards)) return true;
  // The rows still pending were not stored: their change waits in the firm's
  // table for the next write of the card, and the cursor is left clean for
  // the next save.
  xb::dbf::Table* pending = pendingTable(*cards.table(), true);
  auto app = oapp();
  for (uint32_t r : cards.pendingRecnos()) {
    if (r > stored || !own.count(r)) continue;
    cards.go(r);
    const std::string card = cardNumber(cards);
    bool kept = false;
    try {
      for (const auto& [col, d] : own[r]) {
        if (d == 0 || !pending) continue;
        xb::dbf::Record rec = pending->blank();
        rec.set("skl_cislo", Value::character(card));
        rec.set("stlpec", Value::character(col));
        rec.set("zmena", Value::number(d, 18, 4));
        rec.set("caszmeny", Value::datetime(xb::rt().clock.now()));
        rec.set("uzivatel", Value::character(app ? app->cusername : std::string()));
        pending->append(rec);
        kept = true;
      }
      if (pending) pending->flush();
    } catch (const std::exception&) {
      kept = false;
    }
    if (kept)
      xb::logMessage("Zmena karty " + card + " sa po uložení dokladu nezapísala, zapíše sa pri ďalšom uložení karty.");
    else
      xb::logMessage("Zmena karty " + card + " sa po uložení dokladu nezapísala a nedá sa odložiť do " +
                     std::string(kPendingFile) + ".");
  }
  try {
    cards.tableRevert(true);
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace stock

Value skladengine::objcreate(Args&) {
  try {
    removeProperty("objmvar");
    auto o = newRecordObject(*this);
    auto app = oapp();
    const int s = app && app->npmsklcis >= 1 ? int(app->npmsklcis) : 6;
    const int p = app && app->npmpartner >= 1 ? int(app->npmpartner) : 4;
    auto blanks = [](int n) { return Value::character(std::string(size_t(n), ' ')); };
    auto zero = [](int d) { return Value::number(0, 12, d); };
    const Value f = Value::logical(false), empty = Value::date(0);
    const std::pair<const char*, Value> props[] = {
        {"ID_DL", blanks(14)},   {"SKL_CISLO", blanks(s)}, {"mnozstvo", zero(3)},   {"nmnozstvo", zero(3)},
        {"nak_cena", zero(4)},   {"pos_ncena", zero(4)},   {"pr_cena", zero(0)},    {"pr_cenadph", zero(0)},
        {"mzda", zero(0)},       {"vaha_br", zero(0)},     {"pr_vyd", blanks(1)},   {"sklad", blanks(3)},
        {"csklad", blanks(3)},   {"dan", zero(0)},         {"dph_tp", f},           {"kluc", blanks(14)},
        {"zauct", f},            {"zlavap", zero(0)},      {"nak_cenad", zero(0)},  {"pr_cenadd", zero(0)},
        {"pr_cenabz", zero(0)},  {"rez1", blanks(1)},      {"id_akcia", zero(0)},   {"datum", empty},
        {"dat_spot", empty},     {"zakazka", blanks(10)},  {"mena", blanks(3)},     {"druh_poh", blanks(2)},
        {"partner", blanks(p)},  {"pripoj2", blanks(s)},   {"original", f},         {"odblokobj", zero(0)},
        {"praca", f},            {"export", f}};
    for (const auto& [n, v] : props) o->addProperty(n, v);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
  }
  return Value::logical(true);
}

Value skladengine::objscatter(Args&) {
  try {
    auto o = recordObject(*this);
    if (!o) o = newRecordObject(*this);
    xb::Cursor* c = xb::session().current();
    if (!c) return Value::logical(false);
    for (int i = 0; i < c->fieldCount(); ++i) {
      const std::string& n = c->fields()[size_t(i)].name;
      if (!identityColumn(n)) o->addProperty(n, c->get(i));
    }
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

Value skladengine::objgather(Args&) {
  try {
    auto o = recordObject(*this);
    xb::Cursor* c = xb::session().current();
    if (!o || !c || c->eof()) return Value::logical(false);
    std::vector<std::pair<std::string, Value>> put;
    for (int i = 0; i < c->fieldCount(); ++i) {
      const std::string& n = c->fields()[size_t(i)].name;
      if (o->hasProperty(n)) put.emplace_back(n, o->get(n));
    }
    if (!put.empty()) c->replace(put);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

Value skladengine::objinsert(Args& a) {
  const std::string name = argText(a, 0);
  auto o = recordObject(*this);
  if (!o) return Value::logical(false);
  try {
    xb::Cursor& c = xb::session().need(xb::alltrim(name));
    std::vector<std::pair<int, Value>> values;
    for (int i = 0; i < c.fieldCount(); ++i) {
      const std::string& n = c.fields()[size_t(i)].name;
      if (!identityColumn(n) && o->hasProperty(n)) values.emplace_back(i, o->get(n));
    }
    c.append(values);
  } catch (const std::exception&) {
    // The box as the posting shows it; the failure is kept so that a running
    // save refuses to commit a document with a row missing.
    ++xb::rt().ext<InsertLog>().failures;
    xb::messageBox("Problém so zápisom do tabuľky " + name, 0);
    return Value::logical(false);
  }
  return Value::logical(true);
}

namespace {

// One reservation change: mode '+' add, '-' subtract, '=' set.
void reservation(skladengine::Args& a, char mode) {
  if (a.size() < 3) return;
  if (!xb::setting<bool>("o_rez", false)) return;
  const std::string card = argText(a, 0);
  if (xb::alltrim(card).empty()) return;
  const double qty = a[1].kind() == xb::Kind::Character ? 0 : a[1].toDouble();
  const std::string col = xb::upper(xb::alltrim(argText(a, 2))) == "O" ? "objednane" : "rez_obj";
  if (mode == '+' && a.size() >= 4 && a[3].kind() != xb::Kind::Character && a[3].toDouble() == 1) mode = '=';
  auto app = oapp();
  if (app && app->lsql) {
    // Stock number and quantity go as parameters; the statement's shape is fixed.
    std::string sql = "update druh_skl set " + col + " = " +
                      (mode == '=' ? std::string("?nmn") : col + (mode == '+' ? " + ?nmn" : " - ?nmn")) +
                      " where skl_cislo = ?csklcis";
    const double rounded = std::round(qty * 1000) / 1000;
    xb::odbc::exec(int(app->sqlhndl2), sql, "sqlresult", [&](const xb::odbc::Marker& m) {
      return xb::lower(m.name) == "nmn" ? Value::number(rounded, 12, 3) : Value::character(card);
    });
    return;
  }
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (!s.used("druh_skl") && !opendbf("druh_skl")) return;
  xb::Cursor& c = s.need("druh_skl");
  const int iCard = c.fieldIndex("skl_cislo"), iCol = c.fieldIndex(col);
  if (iCard < 0 || iCol < 0) return;
  if (c.eof() || c.get(iCard).str() != xb::padr(card, size_t(c.fieldWidth("skl_cislo")))) {
    const std::string order = c.order();
    c.setOrder("skl_cislo");
    bool found = c.seek(Value::character(xb::padr(card, size_t(c.fieldWidth("skl_cislo")))));
    c.setOrder(order);
    if (!found) return;
  }
  const double now = c.get(iCol).toDouble();
  double v = mode == '=' ? qty : mode == '+' ? now + qty : now - qty;
  if (mode == '-' && v <= 0) v = 0;
  c.replace(col, Value::number(v));
}

}  // namespace

Value skladengine::kar_rez_zapis(Args& a) {
  try {
    reservation(a, '+');
  } catch (const std::exception&) {
  }
  return Value::logical(true);
}

Value skladengine::kar_rez_zrus(Args& a) {
  try {
    reservation(a, '-');
  } catch (const std::exception&) {
  }
  return Value::logical(true);
}

Value skladengine::beforezapisskv(Args&) { return Value::logical(true); }

Value skladengine::zistivelkost(Args& a) {
  try {
    xb::SelectGuard keep;
    const std::string code = xb::alltrim(argText(a, 0));
    xb::Cursor* ean = xb::session().cursor("druh_skl_ean");
    if (!ean || ean->eof()) return Value::character("");
    const char* col = ean->hasField("ean") ? "ean" : "jkpov";
    if (!ean->hasField(col) || xb::alltrim(ean->get(col).str()) != code || code.empty()) return Value::character("");
    xb::Cursor* skv = xb::session().cursor("skv");
    const bool colours = skv && !skv->eof() && skv->hasField("typprace") && xb::alltrim(skv->get("typprace").str()) == "L";
    const char* out = colours ? "colorname" : "sizecolor";
    return ean->hasField(out) ? Value::character(ean->get(out).str()) : Value::character("");
  } catch (const std::exception&) {
    return Value::character("");
  }
}

}  // namespace trav
