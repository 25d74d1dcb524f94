/*
 * Closes a stock period and builds related stock tables. `uzavnorm` sums the saved movements and
 * FIFO parts in memory, then replaces the closed period in skl_poh and skl_pnc by carry-over
 * receipts in one transaction. `uzavobaly` reads packaging movements from skl_poh into obaly; once
 * `uzavnorm` has succeeded, the rows up to `k_dat` are no longer there for it to read. `stavk_prc`
 * computes the stock at a past date into _invprc. All three write their work tables through
 * `writeWorkTable`. The production form hands its result back, and the period toolbar takes its
 * dates, through caller variables found by name.
 */
#include "stockui/uzavskl.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "stockui/cursor_fields.h"
#include "ui/model/hlavna.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

const char* kTitle = "Uzávierka skladu";

using fields::date;
using fields::number;
using fields::text;
std::string ftext(const xb::Cursor& c, const char* name) { return text(c, name); }
double fnum(const xb::Cursor& c, const char* name) { return number(c, name); }
int32_t fdate(const xb::Cursor& c, const char* name) { return date(c, name); }

// The movement kind as a number, stored either as a number or as its text.
int kind(const xb::Cursor& c) {
  // A table without the field gives 0, which matches neither kind 9 nor kind 7 tested below.
  if (!c.hasField("druh_poh")) return 0;
  Value v = c.get("druh_poh");
  if (v.isNumeric()) return int(v.toDouble());
  if (v.isText()) return int(xb::val(v.str()));
  return 0;
}

// A caller's variable, when it is declared and holds a value.
const Value* callerVar(const std::string& name) {
  xb::Variable* v = xb::vars().find(name);
  return v && v->defined && !v->isArray() ? &v->value : nullptr;
}
// Zero stands for "no date" throughout this code. A null, a value of another type, a datetime
// included, and an undeclared variable all end up as 0.
int32_t dateOf(const Value* v) { return v && xb::typeLetter(*v) == 'D' && !v->isNull() ? v->julian() : 0; }

bool fileExists(const std::string& path) { return !path.empty() && xb::os::fileExists(path); }

// Fills the card columns of an item that has stock but no card, so that the value fits the column
// type. Types not listed, the numeric ones among them, get 0.
Value blankOf(const xb::FieldDef& f) {
  switch (f.type) {
    case 'C':
    case 'V':
      return Value::character("");
    case 'M':
      return Value::memo("");
    case 'L':
      return Value::logical(false);
    case 'D':
      return Value::date(0);
    case 'T':
      return Value::datetime(0);
    default:
      return Value::number(0);
  }
}

using fields::openTable;

// One movement row read for the carry-over: every field by name, and the
// grouping key.
struct Movement {
  xb::Row row;
  std::string item, sklad, kluc, price;
  int32_t datum = 0;
  double nakCena = 0, qty = 0;
};

Movement readMovement(const xb::Cursor& c) {
  Movement m;
  m.row = c.scatterRow();
  m.item = ftext(c, "skl_cislo");
  m.sklad = ftext(c, "sklad");
  m.kluc = ftext(c, "kluc");
  m.datum = fdate(c, "datum");
  m.nakCena = fnum(c, "nak_cena");
  m.qty = fnum(c, "mnozstvo");
  return m;
}

// Writes the rows into the table file `name` of the current folder: built
// beside it and renamed into place, so a failure leaves the earlier file.
void writeWorkTable(const std::string& name, const std::vector<xb::FieldDef>& fields,
                    const std::vector<std::vector<Value>>& rows) {
  auto& s = xb::session();
  // The file is about to be replaced, so this session must not keep it open under its alias.
  if (s.used(name)) s.closeAlias(name);
  const std::string target = xb::os::resolve(name + ".dbf");
  // The process number keeps two programs writing the same table from sharing a temporary file:
  // process 4321 builds "sumpoh.~4321.dbf".
  const std::string stem = name + ".~" + std::to_string(::getpid());
  const std::string tmp = xb::os::resolve(stem + ".dbf");
  std::vector<xb::FieldDef> defs;
  for (xb::FieldDef f : fields) {
    // The definitions may come from an existing table, so its record layout is cleared for the new
    // one, which can have other columns. Autoincrement is turned off so that the given values are
    // stored rather than numbered anew.
    f.offset = 0, f.nullBit = -1, f.lengthBit = -1;
    f.autoinc = false;
    defs.push_back(f);
  }
  try {
    xb::createTableWithRows(tmp, defs, rows);
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
    fs::remove(xb::os::resolve(stem + ".fpt"), ec);
    throw;
  }
  // The memo file exists only when some column needs one. If the new table has none, the memo file
  // of the earlier table is removed, so that it does not stay beside a table it does not belong
  // to.
  const std::string memo = xb::os::resolve(stem + ".fpt");
  std::error_code ec;
  if (fs::exists(memo, ec))
    fs::rename(memo, xb::os::resolve(name + ".fpt"));
  else
    fs::remove(xb::os::resolve(name + ".fpt"), ec);
  // An index left from the earlier table would describe rows that are gone. The table itself is
  // renamed last, after its companion files are in order.
  fs::remove(xb::os::resolve(name + ".cdx"), ec);
  fs::rename(tmp, target);
}

}  // namespace

// ---------------------------------------------------------------- skluzav

void skluzav::readCallerInputs() {
  if (const Value* v = callerVar("zal_sub"); v && v->isText()) zal_sub = xb::alltrim(v->str());
  if (const Value* v = callerVar("zal_pnc"); v && v->isText()) zal_pnc = xb::alltrim(v->str());
  if (int32_t d = dateOf(callerVar("k_dat"))) k_dat = d;
  if (int32_t d = dateOf(callerVar("r_datum"))) r_datum = d;
}

// Returns false in every case, so a caller can leave with `return refuse(...)`. The reason stays
// in `chyba`, which is registered as a property and can be read after the message is closed.
bool skluzav::refuse(const std::string& why) {
  chyba = why;
  xb::waitClear();
  xb::messageBox(why, xb::mb::IconStop, kTitle);
  return false;
}

// Works in four steps whose order matters: check the inputs, read the saved copies into memory,
// change both tables in one transaction, then pack them and write sumpoh. Up to the transaction a
// refusal leaves skl_poh and skl_pnc as they were. The return value is true once the transaction
// has ended, even if packing or writing sumpoh fails later.
bool skluzav::uzavnorm() {
  readCallerInputs();
  chyba.clear();
  xb::SelectGuard keep;
  auto& s = xb::session();
  // Nothing is changed before every input holds: a closing on a wrong date,
  // without its saved copies or beside another user would lose the period.
  if (k_dat == 0 || r_datum == 0 || r_datum <= k_dat)
    return refuse("Dátum prevodu musí byť neskorší ako dátum uzávierky, uzávierka neprebehla");
  if (!fileExists(zal_sub)) return refuse("Chýba záloha skladových pohybov (" + zal_sub + "), uzávierka neprebehla");
  if (!fileExists(zal_pnc)) return refuse("Chýba záloha párovania FIFO (" + zal_pnc + "), uzávierka neprebehla");

  xb::waitWindow("Výpočet stavov k dátumu uzávierky", {.nowait = true});
  // Either table may already be open in this session with other settings, so it is closed and
  // opened anew for this closing.
  if (s.used("skl_poh")) s.closeAlias("skl_poh");
  if (s.used("skl_pnc")) s.closeAlias("skl_pnc");
  xb::Cursor* poh = openTable("skl_poh", "skl_poh", true);
  xb::Cursor* pnc = poh ? openTable("skl_pnc", "skl_pnc", true) : nullptr;
  if (!poh || !pnc) {
    if (s.used("skl_poh")) s.closeAlias("skl_poh");
    return refuse("Tabuľky skl_poh a skl_pnc používa iný používateľ, uzávierka neprebehla");
  }
  auto closeBoth = [&] {
    if (s.used("skl_poh")) s.closeAlias("skl_poh");
    if (s.used("skl_pnc")) s.closeAlias("skl_pnc");
  };

  // The saved movements without issues of a positive quantity and
  // without transfers, then the consumed layer parts; issues subtract.
  const bool keys = xb::setting<double>("s_ako", 1) >= 2;
  std::vector<Movement> rows;
  auto readSaved = [&](const std::string& path, bool movements) -> bool {
    xb::Cursor* c = openTable(path, "_uzzal", false, true);
    if (!c) return false;
    for (c->goTop(); !c->eof(); c->skip()) {
      if (c->deleted()) continue;
      const bool issue = xb::alltrim(ftext(*c, "pr_vyd")) == "V";
      // Positive issues are left out here because the FIFO file brings them in as consumed parts.
      // An issue with a negative quantity stays and, once its sign is turned, adds to stock: -3
      // becomes +3. With a receipt of 10 and a consumed part of 4 marked "V" at the same price,
      // the group sums to 6.
      if (movements && ((issue && fnum(*c, "mnozstvo") > 0) || kind(*c) == 9)) continue;
      Movement m = readMovement(*c);
      if (issue) m.qty = -m.qty;
      if (!keys) m.kluc.clear();
      // The price is grouped as text, so differences past the third digit do not split a group:
      // 2.5 and 2.5004 both read 2.500.
      m.price = xb::str(m.nakCena, 10, 3);
      rows.push_back(std::move(m));
    }
    s.closeAlias("_uzzal");
    return true;
  };
  if (!readSaved(zal_sub, true) || !readSaved(zal_pnc, false)) {
    closeBoth();
    return refuse("Zálohu skladových pohybov nemožno čítať, uzávierka neprebehla");
  }

  // One group per item, warehouse, key and price (3 fraction digits),
  // in the order of item, warehouse, date and price.
  std::stable_sort(rows.begin(), rows.end(), [](const Movement& a, const Movement& b) {
    return std::tie(a.item, a.sklad, a.datum, a.nakCena) < std::tie(b.item, b.sklad, b.datum, b.nakCena);
  });
  struct Group {
    // Index into `rows` of the group's earliest row, whose fields are the pattern for the
    // carry-over. `rows` must not be reordered once the groups are built.
    size_t first;
    double sum = 0;
  };
  std::map<std::tuple<std::string, std::string, std::string, std::string>, Group> groups;
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> order;
  for (size_t i = 0; i < rows.size(); ++i) {
    auto k = std::make_tuple(rows[i].item, rows[i].sklad, rows[i].kluc, rows[i].price);
    // Only the first row of a key creates the group and its place in `order`. The map sorts by key
    // and price, so `order` is needed to write the groups by date.
    auto [it, fresh] = groups.try_emplace(k, Group{i});
    if (fresh) order.push_back(k);
    it->second.sum += rows[i].qty;
  }

  // The caller's work table of the saved rows is emptied and closed.
  if (xb::Cursor* pom = s.cursor("pompoh")) {
    try {
      if (xb::dbf::Table* t = pom->table(); t && !pom->readOnly()) t->zap();
    } catch (const std::exception&) {
    }
    s.closeAlias("pompoh");
  }

  // The carry-over receipts in, everything up to the closing and every
  // empty row out of both tables, as one transaction.
  xb::waitWindow("Aktualizácia skladových pohybov", {.nowait = true});
  std::vector<std::vector<Value>> sumpoh;
  const std::vector<xb::FieldDef> pohFields = poh->fields();
  try {
    xb::beginTransaction();
    try {
      for (const auto& k : order) {
        const Group& g = groups[k];
        // Sums of fractions may miss zero by a rounding error, so a tiny remainder counts as used
        // up and gets no receipt.
        if (std::fabs(g.sum) < 1e-9) continue;
        const Movement& m = rows[g.first];
        xb::Row r;
        // Fields not set below, the purchase price among them, come from the group's first row.
        // Names unknown to skl_poh are dropped, since the saved copy can have other columns.
        for (const auto& [name, v] : m.row.items())
          if (poh->hasField(name)) r.set(name, v);
        r.set("skl_cislo", Value::character(m.item));
        r.set("kluc", Value::character(m.kluc));
        r.set("mnozstvo", Value::number(g.sum));
        // The date must lie after `k_dat`, because the deletion below also passes over the
        // receipts just added. With a closing on 31 December and a transfer on 1 January they
        // stay.
        r.set("datum", Value::date(r_datum));
        r.set("dod_list", Value::character("Prevod" + xb::alltrim(m.sklad)));
        r.set("pr_vyd", Value::character("P"));
        r.set("ob_partner", Value::character("   "));
        r.set("druh_poh", poh->fieldType("druh_poh") == 'C' ? Value::character("7") : Value::number(7));
        r.set("pr_cena", Value::number(0));
        r.set("zauct", Value::logical(true));
        // The values set above may name fields that this skl_poh does not have, such as `kluc` or
        // `zauct`, so the row is filtered a second time.
        xb::Row kept;
        for (const auto& [name, v] : r.items())
          if (poh->hasField(name)) kept.set(name, v);
        poh->appendRow(kept);
        // Read back from the table rather than taken from `kept`, so that sumpoh gets a value for
        // each column in table order, including those the row did not set.
        std::vector<Value> values;
        for (const auto& f : pohFields) values.push_back(poh->get(f.name));
        sumpoh.push_back(std::move(values));
      }
      for (xb::Cursor* c : {poh, pnc})
        for (c->goTop(); !c->eof(); c->skip()) {
          if (c->deleted()) continue;
          // An empty date is before every date: such a row was carried
          // over with the period and goes with it.
          int32_t d = fdate(*c, "datum");
          if (d <= k_dat || fnum(*c, "mnozstvo") == 0) c->deleteCurrent();
        }
      xb::endTransaction();
    } catch (...) {
      // The rollback undoes receipts and deletions together, and is asked for only while a
      // transaction is still open. The error then goes on to the outer handler, which closes both
      // tables and reports it.
      if (xb::txnLevel() > 0) xb::rollbackTransaction();
      throw;
    }
  } catch (const std::exception& e) {
    closeBoth();
    return refuse(std::string("Uzávierka neprebehla: ") + e.what());
  }
  // The rows marked above are removed for good; a pack that fails leaves
  // them marked, which every reader passes over.
  for (xb::Cursor* c : {poh, pnc}) try {
      if (xb::dbf::Table* t = c->table()) t->pack();
    } catch (const std::exception&) {
    }
  closeBoth();
  // By now the closing is committed, so a failure to write this list is passed over and does not
  // turn the result into false.
  try {
    writeWorkTable("sumpoh", pohFields, sumpoh);
  } catch (const std::exception&) {
  }
  xb::waitClear();
  xb::waitWindow("Prevod bol ukončený...", {.nowait = true});
  return true;
}

bool skluzav::uzavobaly() {
  xb::SelectGuard keep;
  auto& s = xb::session();
  xb::waitWindow("Aktualizácia obalového konta...", {.nowait = true});
  // Remembers whether the table was opened here, so that `done` closes only what this method
  // opened and leaves the caller's tables in place.
  const bool opened = !s.used("skl_poh");
  xb::Cursor* poh = opened ? openTable("skl_poh", "skl_poh", false, true) : s.cursor("skl_poh");
  const bool cardsOpened = !s.used("druh_skl");
  xb::Cursor* cards = cardsOpened ? openTable("druh_skl", "druh_skl", false, true) : s.cursor("druh_skl");
  auto done = [&](bool ok) {
    if (opened && s.used("skl_poh")) s.closeAlias("skl_poh");
    if (cardsOpened && s.used("druh_skl")) s.closeAlias("druh_skl");
    xb::waitClear();
    return ok;
  };
  if (!poh || !cards) return done(false);
  const std::string cob = xb::setting<std::string>("s_cob", "");
  std::map<std::string, std::string> groupOf;
  // When an item has several cards, the first one read decides its group, since `emplace` does not
  // overwrite.
  for (cards->goTop(); !cards->eof(); cards->skip())
    if (!cards->deleted()) groupOf.emplace(ftext(*cards, "skl_cislo"), ftext(*cards, "skupina"));

  using xb::dbf::field;
  // Text columns take their width from skl_poh, so that copied values are not cut; the second
  // argument serves only when the field does not exist there.
  auto width = [&](const char* name, int def) { return poh->hasField(name) ? poh->fieldWidth(name) : def; };
  std::vector<xb::FieldDef> defs = {field("datum", 'D'),
                                    field("dod_list", 'C', width("dod_list", 10)),
                                    field("mnozstvo", 'N', 12, 3),
                                    field("pr_vyd", 'C', 1),
                                    field("ob_partner", 'C', width("ob_partner", 4)),
                                    field("skl_cislo", 'C', width("skl_cislo", 6)),
                                    field("sklad", 'C', width("sklad", 3)),
                                    field("faktura", 'C', width("faktura", 10))};
  std::vector<std::vector<Value>> rows;
  for (poh->goTop(); !poh->eof(); poh->skip()) {
    if (poh->deleted()) continue;
    auto g = groupOf.find(ftext(*poh, "skl_cislo"));
    // The group has to begin with the `s_cob` setting: "OB" takes "OB" and "OB1" but not "AOB". An
    // empty setting selects nothing, because otherwise each group would match. Items without a
    // card are left out too.
    if (g == groupOf.end() || cob.empty() || g->second.rfind(cob, 0) != 0) continue;
    const std::string dir = xb::alltrim(ftext(*poh, "pr_vyd"));
    // Kind 7 with direction "P" is how `uzavnorm` marks its carry-over receipts. They repeat
    // earlier stock and are no new movement of packaging.
    if (kind(*poh) == 7 && dir == "P") continue;
    int32_t d = fdate(*poh, "datum");
    // The values must follow the order of `defs`, because the append to obaly below pairs them
    // with the column names by index.
    rows.push_back({d ? Value::date(d) : Value::date(0), Value::character(ftext(*poh, "dod_list")),
                    Value::number(fnum(*poh, "mnozstvo")), Value::character(dir),
                    Value::character(ftext(*poh, "ob_partner")), Value::character(ftext(*poh, "skl_cislo")),
                    Value::character(ftext(*poh, "sklad")), Value::character(ftext(*poh, "faktura"))});
  }
  try {
    // uz_obal is written before obaly is touched, so if this fails the account is unchanged.
    writeWorkTable("uz_obal", defs, rows);
  } catch (const std::exception&) {
    return done(false);
  }
  // The account grows by the whole set or not at all.
  const bool obalyOpened = !s.used("obaly");
  xb::Cursor* obaly = obalyOpened ? openTable("obaly", "obaly", false) : s.cursor("obaly");
  if (!obaly) return done(false);
  bool ok = true;
  try {
    xb::beginTransaction();
    try {
      for (const auto& r : rows) {
        xb::Row row;
        for (size_t i = 0; i < defs.size(); ++i)
          if (obaly->hasField(defs[i].name)) row.set(defs[i].name, r[i]);
        obaly->appendRow(row);
      }
      xb::endTransaction();
    } catch (...) {
      if (xb::txnLevel() > 0) xb::rollbackTransaction();
      throw;
    }
  } catch (const std::exception& e) {
    xb::messageBox(std::string("Obalové konto nebolo aktualizované: ") + e.what(), xb::mb::IconStop, kTitle);
    ok = false;
  }
  if (obalyOpened && s.used("obaly")) s.closeAlias("obaly");
  return done(ok);
}

// ---------------------------------------------------------------- inventura

bool inventura::stavk_prc() {
  // Only a day before today is accepted; today, a later day and an empty date return false with no
  // message and nothing written.
  if (datinv == 0 || datinv >= xb::today()) return false;
  xb::SelectGuard keep;
  auto& s = xb::session();
  const bool opened = !s.used("spohyby");
  xb::Cursor* poh = opened ? openTable("spohyby", "spohyby", false, true) : s.cursor("spohyby");
  const bool cardsOpened = !s.used("druh_skl");
  xb::Cursor* cards = cardsOpened ? openTable("druh_skl", "druh_skl", false, true) : s.cursor("druh_skl");
  auto done = [&](bool ok) {
    if (opened && s.used("spohyby")) s.closeAlias("spohyby");
    if (cardsOpened && s.used("druh_skl")) s.closeAlias("druh_skl");
    return ok;
  };
  if (!poh || !cards) return done(false);
  // warehouse, item, key -> stock
  std::map<std::tuple<std::string, std::string, std::string>, double> sums;
  for (poh->goTop(); !poh->eof(); poh->skip()) {
    if (poh->deleted()) continue;
    int32_t d = fdate(*poh, "datum");
    // Unlike the closing, which removes rows without a date, this count passes over them.
    if (d == 0 || d > datinv) continue;
    double q = fnum(*poh, "mnozstvo");
    // Whatever is not marked "P" is subtracted. A receipt of 10 and an issue of 3 up to `datinv`
    // give 7, while a movement dated a day later does not count. Groups that come to zero still
    // get a row.
    sums[{ftext(*poh, "sklad"), ftext(*poh, "skl_cislo"), ftext(*poh, "kluc")}] +=
        xb::alltrim(ftext(*poh, "pr_vyd")) == "P" ? q : -q;
  }
  std::map<std::string, xb::Row> card;
  for (cards->goTop(); !cards->eof(); cards->skip())
    if (!cards->deleted()) card.emplace(ftext(*cards, "skl_cislo"), cards->scatterRow());
  using xb::dbf::field;
  std::vector<xb::FieldDef> defs;
  const int itemWidth = cards->hasField("skl_cislo") ? cards->fieldWidth("skl_cislo") : 6;
  defs.push_back(field("skl_cislo", 'C', itemWidth));
  for (const auto& f : cards->fields()) {
    std::string n = xb::lower(f.name);
    // These four columns are supplied by the movements, so the card's own fields of the same names
    // are skipped to avoid double columns.
    if (n == "skl_cislo" || n == "mnozstvo" || n == "sklad" || n == "kluc") continue;
    defs.push_back(f);
  }
  // Columns from 1 up to this count are filled from the card. Column 0 is the item number, and the
  // three added next come from the sums, so a new column must go on the matching side in both
  // `defs` and `r`.
  const size_t cardColumns = defs.size();
  defs.push_back(field("mnozstvo", 'N', 14, 3));
  defs.push_back(field("sklad", 'C', poh->hasField("sklad") ? poh->fieldWidth("sklad") : 3));
  defs.push_back(field("kluc", 'C', poh->hasField("kluc") ? poh->fieldWidth("kluc") : 20));
  std::vector<std::vector<Value>> rows;
  for (const auto& [k, q] : sums) {
    const auto& [sklad, item, kluc] = k;
    std::vector<Value> r{Value::character(item)};
    auto c = card.find(item);
    for (size_t i = 1; i < cardColumns; ++i) {
      // An item that moved but has no card still gets its row, with blank card columns, so its
      // stock is not lost from the list.
      const Value* v = c == card.end() ? nullptr : c->second.find(defs[i].name);
      r.push_back(v ? *v : blankOf(defs[i]));
    }
    r.push_back(Value::number(q));
    r.push_back(Value::character(sklad));
    r.push_back(Value::character(kluc));
    rows.push_back(std::move(r));
  }
  try {
    writeWorkTable("_invprc", defs, rows);
  } catch (const std::exception& e) {
    xb::messageBox(std::string("Stav k dátumu inventúry nebol zapísaný: ") + e.what(), xb::mb::IconStop, "Inventúra");
    return done(false);
  }
  return done(true);
}

// ---------------------------------------------------------------- frm_pocvyrobkov

frm_pocvyrobkov::frm_pocvyrobkov(double celkom, std::string sklad)
    : lblkolko(add<ui::Label>("lblkolko")),
      Spkolko(add<ui::Spinner>("Spkolko")),
      lblcelkom(add<ui::Label>("lblcelkom")),
      txtcelkom(add<ui::TextBox>("txtcelkom")),
      lblkoef(add<ui::Label>("lblkoef")),
      txtkoef(add<ui::TextBox>("txtkoef")),
      lblsklad(add<ui::Label>("lblsklad")),
      Vskladu(add<vskladu>("Vskladu")),
      cmdvyskladnit(add<ui::CommandButton>("cmdvyskladnit")),
      cmdprerusit(add<ui::CommandButton>("cmdprerusit")),
      ncelkom(celkom),
      cskladvydaj(std::move(sklad)) {
  Caption = "Vyskladnenie surovín do výroby";
  WindowType = 1;
  AutoCenter = true;
  BorderStyle = 2;
  Width = 470, Height = 190;
  auto place = [](ui::Control& c, int left, int top, int width) { c.Left = left, c.Top = top, c.Width = width; };
  lblkolko.Caption = "Počet výrobkov pre vyskladnenie surovín do výroby ";
  place(lblkolko, 10, 14, 320);
  place(Spkolko, 340, 10, 110);
  lblcelkom.Caption = "Celkový počet výrobkov v zákazke";
  place(lblcelkom, 10, 44, 320);
  place(txtcelkom, 340, 40, 110);
  txtcelkom.ReadOnly = true;
  lblkoef.Caption = "Vypočítaný koeficient pre výdaj surovín";
  place(lblkoef, 10, 74, 320);
  place(txtkoef, 340, 70, 110);
  txtkoef.ReadOnly = true;
  txtkoef.InputMask = "9.9999";
  lblsklad.Caption = "Vyskladniť zo skladu";
  place(lblsklad, 10, 104, 320);
  place(Vskladu, 340, 100, 110);
  Vskladu.ControlSource = "thisform.cskladvydaj";
  cmdvyskladnit.Caption = "Vyskladniť";
  cmdvyskladnit.Default = true;
  place(cmdvyskladnit, 130, 145, 100);
  cmdprerusit.Caption = "Prerušiť";
  cmdprerusit.Cancel = true;
  place(cmdprerusit, 240, 145, 100);
  // Recomputed on each change as well as on validation, so the shown coefficient follows both the
  // spinner arrows and a typed number.
  Spkolko.onInteractiveChange = [this](ui::Control&) { prepocitaj(); };
  Spkolko.onValid = [this](ui::Control&) {
    prepocitaj();
    return true;
  };
  // A warehouse chosen in the list is already in `cskladvydaj`.
  cmdvyskladnit.onClick = [this](ui::Control&) { vrat(koeficient(Spkolko.Value.toDouble()), cskladvydaj); };
  // Cancelling returns the coefficient 0 and leaves `pcsklad` as it was, ignoring a warehouse
  // chosen meanwhile. Confirming with a count of 0 gives the same coefficient.
  cmdprerusit.onClick = [this](ui::Control&) { vrat(0, pcsklad); };
}

// The share of the order to issue: 3 of 12 products give 0.25. An order total of 0 gives 0 instead
// of a division by zero.
double frm_pocvyrobkov::koeficient(double kolko) const { return ncelkom == 0 ? 0 : kolko / ncelkom; }

bool frm_pocvyrobkov::Init() {
  // The controls first: the warehouse chooser fills its list from `sklady`.
  if (!ui::Form::Init()) return false;
  // The limits hold the count between 0 and the order total, so the coefficient stays between 0
  // and 1 and fits the one whole digit of the mask. The form opens with the full total, that is
  // 1.0000.
  Spkolko.SpinnerLowValue = Spkolko.KeyboardLowValue = 0;
  Spkolko.SpinnerHighValue = Spkolko.KeyboardHighValue = ncelkom;
  Spkolko.setValue(Value::number(ncelkom));
  txtcelkom.setValue(Value::number(ncelkom));
  prepocitaj();
  return true;
}

void frm_pocvyrobkov::prepocitaj() {
  double k = koeficient(Spkolko.Value.isNumeric() ? Spkolko.Value.toDouble() : 0);
  // Only the display is rounded to four digits. For 1 of 3 the field shows 0.3333, while `vrat` is
  // given the unrounded quotient.
  txtkoef.setValue(Value::number(k, 6, 4));
}

// The result goes out by three ways: the form's fields, the caller's variables `pnkoef` and
// `pcsklad` where they exist, and `retval`. All are set before `Release`, so they are ready when
// the form closes.
void frm_pocvyrobkov::vrat(double koef, const std::string& sklad) {
  pnkoef = koef;
  pcsklad = sklad;
  if (xb::Variable* v = xb::vars().find("pnkoef")) v->value = Value::number(koef);
  if (xb::Variable* v = xb::vars().find("pcsklad")) v->value = Value::character(sklad);
  retval = Value::number(koef);
  Release();
}

// ---------------------------------------------------------------- tlbobdobie

tlbobdobie::tlbobdobie()
    : lblobdobie(add<ui::Label>("lblobdobie")), txtzac(add<ui::TextBox>("txtzac")), txtkon(add<ui::TextBox>("txtkon")) {
  Caption = "Obdobie";
  Width = 300, Height = 28;
  lblobdobie.Caption = "Obdobie";
  lblobdobie.Left = 4, lblobdobie.Top = 5, lblobdobie.Width = 60;
  txtzac.ControlSource = "m.zac_ob";
  txtzac.Left = 70, txtzac.Top = 2, txtzac.Width = 100;
  txtkon.ControlSource = "m.kon_ob";
  txtkon.Left = 180, txtkon.Top = 2, txtkon.Width = 100;
}

bool tlbobdobie::Init() {
  txtzac.Enabled = txtkon.Enabled = true;
  for (ui::TextBox* t : {&txtzac, &txtkon}) {
    // A variable that is undeclared or has no value leaves the box as it is.
    const Value* v = callerVar(t == &txtzac ? "zac_ob" : "kon_ob");
    if (v) t->Value = *v;
  }
  return true;
}

// Enters the date as the box's value and then writes it to the variable behind it, `kon_ob` when
// `kon` is true and `zac_ob` otherwise. The result is that of the write.
bool tlbobdobie::zadaj(bool kon, int32_t julian) {
  ui::TextBox& t = kon ? txtkon : txtzac;
  t.enterValue(Value::date(julian));
  return t.writeBack();
}

XB_DEFINE_CLASS(tlbobdobie, ui::Container, b) {}

XB_DEFINE_CLASS(skluzav, xb::Object, b) {
  // `k_dat` and `r_datum` are not among these properties, so code that calls `uzavnorm` by name
  // passes the dates as variables.
  b.prop("zal_sub", &skluzav::zal_sub).prop("zal_pnc", &skluzav::zal_pnc).prop("chyba", &skluzav::chyba);
  b.method("uzavnorm", [](skluzav& o, std::vector<Value>&) { return Value::logical(o.uzavnorm()); });
  b.method("uzavobaly", [](skluzav& o, std::vector<Value>&) { return Value::logical(o.uzavobaly()); });
}

XB_DEFINE_CLASS(inventura, xb::Object, b) {
  b.method("stavk_prc", [](inventura& o, std::vector<Value>&) { return Value::logical(o.stavk_prc()); });
}

XB_DEFINE_CLASS(frm_pocvyrobkov, ui::Form, b) {
  b.prop("cskladvydaj", &frm_pocvyrobkov::cskladvydaj).prop("ncelkom", &frm_pocvyrobkov::ncelkom);
  b.prop("pnkoef", &frm_pocvyrobkov::pnkoef).prop("pcsklad", &frm_pocvyrobkov::pcsklad);
}

void registerStockClosing() {
  // The four classes are registered together, so testing one is enough, and a repeated call
  // changes nothing.
  if (xb::classRegistered("skluzav")) return;
  xb::registerClass<skluzav>("skluzav");
  xb::registerClass<inventura>("inventura");
  xb::registerClass<frm_pocvyrobkov>("frm_pocvyrobkov");
  xb::registerClass<tlbobdobie>("tlbobdobie");
}

}  // namespace trav
