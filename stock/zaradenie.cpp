// zaradenie: stores the document held in `skv` and the header `fa` — the
// key, the header and its side tables, the lines handed to the posting or
// order method, the table set written in one transaction, the follow-ups.
#include <cmath>
#include <exception>
#include <functional>
#include <memory>

#include "frame/firm_lock.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_work.h"
#include "stock/stock_lookup.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/data/view_cursor.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/numbers.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace stock {

// Builds the key as the trimmed number, an underscore and the tail of `unique`, cut to 14
// characters. The tail starts at position len-2, so a longer number leaves less of it: number
// "12345678" with unique "_ABCDEFGHI" starts at position 6 and gives "12345678_EFGHI".
std::string documentKey(const std::string& number, const std::string& unique) {
  const std::string n = xb::alltrim(number);
  const int len = int(xb::len(n));
  int from = len - 2;
  // Numbers shorter than three characters would start before the first character, so the whole
  // unique name is taken for them.
  if (from < 1) from = 1;
  return xb::left(n + "_" + xb::substr(unique, from), 14);
}

// Tries up to `tries` candidates and returns the first one that `taken` reports as free. `taken`
// is asked once per candidate, and the last candidate asked about is the one returned. A callback
// that locks a key can therefore leave the lock of the returned key held.
std::string freeDocumentKey(const std::string& number, const std::function<bool(const std::string&)>& taken,
                            int tries) {
  // From 13 characters on, the number and the underscore fill all 14 places and nothing of the
  // unique name is left. Another try would give the same key, so the loop below stops after one.
  const bool uniquePart = xb::len(xb::alltrim(number)) < 13;
  for (int i = 0; i < tries; ++i) {
    std::string key = documentKey(number, xb::uniqueName());
    if (!taken(key)) return key;
    if (!uniquePart) break;
  }
  // An empty string means that no free key was found; callers test for it and refuse the save.
  return {};
}

namespace {
// One shared hook, created on first use. `zaradenie` calls it right after a new key is set on the
// header object, while that key's lock is still held.
std::function<void()>& keyProbe() {
  static std::function<void()> p;
  return p;
}
}  // namespace

// Replaces the hook. An empty function switches it off, because the hook is tested before it is
// called.
void setKeyProbe(std::function<void()> probe) { keyProbe() = std::move(probe); }

}  // namespace stock

namespace {

// Chooses between the two storage paths, SQL Server and DBF. Without an application object the
// answer is DBF.
bool sqlFirm() {
  auto app = oapp();
  return app && app->lsql;
}

using stockwork::memberText;
// The member is a logical .T.
bool yes(const std::shared_ptr<xb::Object>& o, const char* name) {
  // A number, a text or a null member gives false, so a flag the host does not carry as a logical
  // reads as not set.
  Value v = xb::propertyValue(o, name);
  return v.kind() == xb::Kind::Logical && v.asBool();
}
// Null, text and logical members all count as 0. Text is not parsed: "12" gives 0, unlike in
// `Fill`, which converts it for a numeric column.
double num(const std::shared_ptr<xb::Object>& o, const char* name) {
  Value v = xb::propertyValue(o, name);
  return v.kind() == xb::Kind::Null || v.kind() == xb::Kind::Character || v.kind() == xb::Kind::Logical ? 0
                                                                                                         : v.toDouble();
}
bool isText(const Value& v) { return v.kind() == xb::Kind::Character; }
bool isDate(const Value& v) { return v.kind() == xb::Kind::Date; }

// Column values of one row, only those the table has.
struct Fill {
  // The cursor is only borrowed, and the values go to the row that is current when `write` runs.
  // The cursor must not be moved between collecting the values and writing them.
  xb::Cursor& c;
  std::vector<std::pair<std::string, Value>> put;
  // Queues one value. A missing column or a null value is skipped, so the row keeps what it
  // already has there, which lets callers name columns that not every table structure contains.
  void operator()(const char* col, const Value& v) {
    if (!c.hasField(col) || v.kind() == xb::Kind::Null) return;
    // The header object keeps some numbers as text and the reverse.
    const char t = c.fieldType(col);
    // Values are fitted to the column type. Text "12" for a numeric column becomes the number 12,
    // the number 12 for a character column becomes "12" without decimals, and a logical for a
    // character column becomes an empty text.
    if ((t == 'N' || t == 'I' || t == 'Y' || t == 'F') && v.kind() == xb::Kind::Character)
      put.emplace_back(col, Value::number(xb::val(v.str())));
    else if (t == 'C' && v.kind() != xb::Kind::Character)
      put.emplace_back(col, Value::character(v.kind() == xb::Kind::Logical ? "" : xb::alltrim(xb::str(v.toDouble(), 20, 0))));
    else
      put.emplace_back(col, v);
  }
  void write() {
    // The queued values go out in one replace and the queue is emptied, so the same object can be
    // filled and written again.
    if (!put.empty()) c.replace(put);
    put.clear();
  }
};

int64_t now() { return xb::rt().clock.now(); }

// Statements on the second connection: values as parameters, failure unreported.
bool sqlRun(const std::string& sql, const std::vector<Value>& params, const char* result = "sqlresult") {
  auto app = oapp();
  // The statement runs on `sqlhndl2`, while the transaction in step 8 of `zaradenie` uses
  // `sqlhndl`. What is run here is not part of that transaction.
  if (!app) return false;
  // Each ? becomes a named marker ?p<n> bound to the n-th value.
  const std::string text = stocklookup::numberedMarkers(sql);
  return xb::odbc::exec(int(app->sqlhndl2), text, result, [&](const xb::odbc::Marker& m) {
           // The marker name is a letter followed by a position counted from 1, so "p3" takes
           // params[2]. A position outside the list is bound as null.
           size_t i = m.name.size() > 1 ? size_t(std::stoul(m.name.substr(1))) : 0;
           return i >= 1 && i <= params.size() ? params[i - 1] : Value::null();
         }) >= 0;
}

// Gives 0 for a missing result, for no rows and for a null. A caller to whom 0 means something
// must first check that the statement itself succeeded, as `KeyLookup` does.
double firstNumber(const char* result) {
  const xb::odbc::ResultSet* rs = xb::odbc::result(result);
  if (!rs || rs->rows.empty() || rs->rows[0].empty()) return 0;
  const Value& v = rs->rows[0][0];
  return v.kind() == xb::Kind::Null ? 0 : v.toDouble();
}

// Looks only at the current row. Trailing blanks are dropped on both sides because a fixed-width
// column pads its text, so "A1" matches a stored "A1   ".
bool sameKey(xb::Cursor& c, const char* col, const std::string& key) {
  return c.hasField(col) && !c.eof() && xb::rtrim(c.get(col).str()) == xb::rtrim(key);
}

// Finds the row of `key` in `c` (its tag `col` when there is one); true
// when it is current and not deleted.
bool findKey(xb::Cursor& c, const char* col, const std::string& key) {
  // When the cursor already stands on the wanted row, nothing is moved.
  if (sameKey(c, col, key) && !c.deleted()) return true;
  bool tagged = false;
  // Only the tag name is lowered, so `col` has to be passed in lower case to find its tag.
  for (const auto& t : c.orderNames()) tagged = tagged || xb::lower(t) == col;
  if (tagged) {
    // The active order belongs to whoever opened the table, so it is put back after the seek on
    // both outcomes.
    const std::string order = c.order();
    const bool exact = xb::rt().set.exact;
    c.setOrder(col);
    // The key is padded to the full column width so that the seek compares the whole field and
    // does not stop at a longer key that merely begins the same way. Deleted rows with the same
    // key are then stepped over, since a live one may follow them.
    bool found = c.seek(Value::character(xb::padr(key, c.fieldWidth(col))));
    while (found && !c.eof() && sameKey(c, col, key) && c.deleted()) c.skip(1);
    found = found && !c.eof() && sameKey(c, col, key);
    c.setOrder(order);
    xb::rt().set.exact = exact;
    return found;
  }
  // Without a tag, the rows are read one by one. When nothing matches, the cursor stays on the
  // last row read, so a caller that needs its former row has to remember it.
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    if (!c.deleted() && sameKey(c, col, key)) return true;
  }
  return false;
}

// The look-up of a new document's key in its header table: on SQL Server a
// count on the server, on DBF a search of the open (shared) table. A count
// that cannot be read counts as taken, and the refusal says so.
struct KeyLookup {
  std::string table, col;
  // Rows with these numbers are about to be deleted by the save itself.
  std::vector<std::string> leaving;
  // Set once a count could not be read and not cleared afterwards; `refusal` uses it to tell a
  // failed look-up from a key that exists.
  bool failed = false;
  // Returns the test that `freeDocumentKey` expects. The returned function holds a pointer to this
  // object, so the object must outlive it and must not be moved meanwhile.
  std::function<bool(const std::string&)> taken() {
    return [this](const std::string& key) {
      if (sqlFirm()) {
        // Table and column names cannot be parameters and are put into the text, so they have to
        // come from the program itself. The key and the numbers in `leaving` are passed as values.
        std::string q = "select count(*) as pocet from " + table + " where " + col + " = ?";
        std::vector<Value> p{Value::character(key)};
        for (const auto& n : leaving) {
          q += " and obj_cislo <> ?";
          p.push_back(Value::character(n));
        }
        // Treating an unreadable count as free could store one key twice, so it is reported as
        // taken and the save ends in a refusal.
        if (!sqlRun(q, p, "_kluc")) {
          failed = true;
          return true;
        }
        return firstNumber("_kluc") > 0;
      }
      xb::Cursor* c = xb::session().cursor(table);
      // A header table that is not open has no rows to compare with, so the key counts as free.
      if (!c) return false;
      // Under the key's lock: what another program stored since the table
      // was read is looked at again, the records (the count moved) and the
      // index, as after a lock of the table itself.
      if (xb::dbf::Table* t = c->table()) {
        t->recordCount();
        if (t->indexHook()) t->indexHook()->locked();
      }
      // The search moves the cursor of the open header table, on which a caller may already have a
      // row in work. That row is made current again, except when the cursor stood at end of file.
      const bool atEof = c->eof();
      const uint32_t was = c->recno();
      bool hit = findKey(*c, col.c_str(), key);
      if (!atEof && was >= 1 && was <= c->reccount()) c->go(was);
      return hit;
    };
  }
  std::string refusal(const std::string& number) const {
    // The failed look-up is tested first, because then nothing is known about whether the key
    // exists.
    if (failed) return "Chyba pri zistovani uni id_dl...";
    if (xb::alltrim(number).empty()) return "Kľúč dokladu je prázdny. Doklad nebol zapísaný.";
    return "Doklad číslo " + xb::alltrim(number) + " už existuje, kľúč dokladu nie je voľný. Doklad nebol zapísaný.";
  }
};

// Lines that count: not deleted, quantity not 0.
int countLines() {
  // Walks `skv` from the first row to the last and leaves it there, so callers cannot rely on its
  // current row afterwards. Negative quantities count too, and a missing `skv` gives 0.
  xb::Cursor* skv = xb::session().cursor("skv");
  if (!skv) return 0;
  int n = 0;
  for (uint32_t r = 1; r <= skv->reccount(); ++r) {
    skv->go(r);
    if (!skv->deleted() && skv->get("mnozstvo").toDouble() != 0) ++n;
  }
  return n;
}


// A text shorter than the prefix does not match, and an empty prefix matches everything.
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

std::string regfir() { return xb::setting<std::string>("e_regfir", ""); }

// The order header `o_dokl`, its bonus orders and texts. True when the
// header row is the document's.
bool writeOrderHeader(skladengine& e, const std::string& key, const std::shared_ptr<xb::Object>& fa,
                      const std::shared_ptr<xb::Object>& h, std::string& refusal) {
  // Returns false without a message when the header table or the document's row is not there.
  // `refusal` is filled only when a bonus order needs a key and none is free; the caller then
  // stops the save.
  auto& s = xb::session();
  auto app = oapp();
  const bool sql = sqlFirm();
  xb::Cursor* hd = s.cursor("o_dokl");
  if (!hd) return false;
  // A new order gets a fresh row. For an edit the row is not searched for: `o_dokl` must already
  // stand on it, otherwise nothing is written.
  if (!e.luprava) hd->appendBlank();
  else if (!sameKey(*hd, "id_obj", key)) return false;
  const std::string user = app ? app->cusername : std::string();
  Fill f{*hd, {}};
  f("id_obj", Value::character(key));
  f("doklad", xb::propertyValue(fa, "dod_list"));
  f("obj_cislo", xb::propertyValue(fa, "dod_list"));
  for (const char* c : {"datum", "partner", "stredisko", "zakazka", "obj_orig", "inykluc", "vystavil", "poznamka",
                        "id_rozvoz"})
    f(c, xb::propertyValue(fa, c));
  f("obj_datum", xb::propertyValue(fa, "obj_ordatum"));
  f("hmot", Value::number(e.ncelkvaha));
  f("pr_vyd", Value::character(e.prvyd));
  f("sklad", xb::propertyValue(fa, "sklad"));
  f("dod_miesto", xb::propertyValue(fa, "dod_miesto"));
  f("dod_podm", Value::character(xb::alltrim(memberText(fa, "dod_podm"))));
  f("dod_kont", xb::propertyValue(fa, "dod_kontakt"));
  f("spprijatia", xb::propertyValue(fa, "obj_spprijatia"));
  f("text", Value::character(xb::alltrim(memberText(fa, "dod_ine"))));
  if (h && h->hasProperty("cobjtyp", 'C')) f("id_objtyp", h->get("cobjtyp"));
  f("forma_uhr", xb::propertyValue(fa, "spuhrady"));
  f("sp_dopravy", xb::propertyValue(fa, "spdopravy"));
  f("druh_poh", xb::propertyValue(fa, "druhobratu"));
  f("faktura", xb::propertyValue(fa, "zfaktura"));
  if (num(fa, "zlava") != 0) f("zlava", xb::propertyValue(fa, "zlava"));
  if (!xb::alltrim(memberText(fa, "dod_list_tmp")).empty()) f("statpda", Value::character("S"));
  if (isDate(xb::propertyValue(fa, "dattermin"))) f("dat_term", xb::propertyValue(fa, "dattermin"));
  if (isDate(xb::propertyValue(fa, "datpotvrd"))) f("dat_potv", xb::propertyValue(fa, "datpotvrd"));
  // The creation stamp is written once, with the new row. Edits fill the separate change stamp and
  // leave the creation stamp alone.
  if (!e.luprava) {
    f("casvytvor", Value::datetime(now()));
    f("vytvoril", Value::character(user));
  } else {
    f("caszmeny", Value::datetime(now()));
    f("uzivatel", Value::character(user));
  }
  // Counted before the bonus items are appended to `skv` further down, so those items are not part
  // of this number.
  e.npocetpol = countLines();
  f("poloziek", Value::number(e.npocetpol));
  // The host's totals have priority. The totals of the header object are used only when the row
  // has an `id_dl` equal to the key.
  if (h && h->hasProperty("ncprcena")) {
    f("pr_cena", Value::number(num(h, "ncprcena")));
    f("pr_cenadph", Value::number(num(h, "ncprcenasdph")));
  } else if (hd->hasField("id_dl") && xb::rtrim(hd->get("id_dl").str()) == key) {
    f("pr_cena", xb::propertyValue(fa, "cenabezdph"));
    f("pr_cenadph", xb::propertyValue(fa, "cenasdph"));
  }
  f.write();
  // The row number is remembered because the key look-ups and the appended bonus headers move this
  // cursor. The function returns to this row before it ends.
  const uint32_t headerRow = hd->recno();

  // Bonus orders of the promotions that apply to the partner.
  xb::Cursor* bonus = s.cursor("akcmbonus");
  if (bonus && (e.ma_bonuspoc > 0 || e.ma_bonusnor > 0 || e.id_ma != 0)) {
    hd->go(headerRow);
    Fill g{*hd, {}};
    g("ine1", Value::character(xb::alltrim(xb::str(e.id_ma, 10, 0))));
    g.write();
    const std::string number = xb::alltrim(memberText(fa, "dod_list"));
    // The bonus orders take the document's number with a letter in front: number 1234 gives M1234
    // for rows with `rozvozy` set and N1234 for the others.
    const std::string numM = "M" + number, numN = "N" + number;
    // Which bonus orders there are, then their keys: a key that cannot be
    // made free refuses the save before anything is sent.
    bool anyM = false, anyN = false;
    std::string typM, typN;
    // A first pass that only learns which of the two bonus orders are needed. When several rows
    // fall under the same order, the type of the last one is used for its header.
    for (uint32_t r = 1; r <= bonus->reccount(); ++r) {
      bonus->go(r);
      if (bonus->deleted() || !(bonus->get("bonuspoc").toDouble() > 0)) continue;
      const bool route = bonus->hasField("rozvozy") && bonus->get("rozvozy").asBool();
      std::string typ = bonus->hasField("id_objtyp") ? bonus->get("id_objtyp").str() : std::string();
      if (route) anyM = true, typM = typ;
      else anyN = true, typN = typ;
    }
    KeyLookup look{"o_dokl", "id_obj", {}};
    // Editing on SQL Server deletes the earlier bonus orders below and creates them again. Their
    // rows are left out of the count, so they do not block the new keys.
    if (e.luprava && sql) look.leaving = {numM, numN};
    // Both keys are made (the bonus lines carry the "M" one); only a key
    // that has an order to head must be free.
    const std::string keyM = stock::freeDocumentKey(numM, look.taken());
    if (anyM && keyM.empty()) {
      refusal = look.refusal(numM);
      return false;
    }
    const std::string keyN = stock::freeDocumentKey(numN, look.taken());
    if (anyN && keyN.empty()) {
      refusal = look.refusal(numN);
      return false;
    }
    hd->go(headerRow);
    if (e.luprava && sql) {
      for (const auto& n : {numM, numN}) {
        // The lines go first, because they are found through the header rows that the second
        // statement removes.
        sqlRun("delete from o_polozky where id_obj in (select id_obj from o_dokl where obj_cislo = ?)",
               {Value::character(n)});
        sqlRun("delete from o_dokl where obj_cislo = ?", {Value::character(n)});
      }
    }
    const std::string kind = startsWith(regfir(), "PELORN") ? "18" : "";
    for (uint32_t r = 1; r <= bonus->reccount(); ++r) {
      bonus->go(r);
      if (bonus->deleted() || !(bonus->get("bonuspoc").toDouble() > 0)) continue;
      const bool route = bonus->hasField("rozvozy") && bonus->get("rozvozy").asBool();
      // Each bonus row remembers the key of the order it was filed under, where the table has a
      // column for it.
      if (bonus->hasField("id_obj")) bonus->replace("id_obj", Value::character(route ? keyM : keyN));
    }
    // Adds one bonus header. `doklad` keeps the plain number of the main order and `obj_cislo`
    // takes the number with the letter, which is also what the deletion above searches by on the
    // next edit.
    auto bonusHeader = [&](const std::string& k, const std::string& num, const std::string& typ) {
      hd->appendBlank();
      Fill b{*hd, {}};
      b("id_obj", Value::character(k));
      b("doklad", Value::character(number));
      b("obj_cislo", Value::character(num));
      for (const char* c : {"datum", "partner", "stredisko", "zakazka", "obj_orig", "inykluc", "sklad", "vystavil"})
        b(c, xb::propertyValue(fa, c));
      b("obj_datum", xb::propertyValue(fa, "obj_ordatum"));
      b("pr_vyd", Value::character(e.prvyd));
      b("id_objtyp", Value::character(typ));
      b("ine1", Value::character(xb::alltrim(xb::str(e.id_ma, 10, 0))));
      b("druh_poh", Value::character(kind));
      b("casvytvor", Value::datetime(now()));
      b("vytvoril", Value::character(user));
      if (isDate(xb::propertyValue(fa, "dattermin"))) b("dat_term", xb::propertyValue(fa, "dattermin"));
      b.write();
    };
    if (anyM) bonusHeader(keyM, numM, typM);
    if (anyN) bonusHeader(keyN, numN, typN);
    // The bonus items as lines filed under their bonus order.
    xb::Cursor* akcm = s.cursor("s_akcm");
    xb::Cursor* skv = s.cursor("skv");
    for (uint32_t r = 1; bonus && r <= bonus->reccount(); ++r) {
      bonus->go(r);
      const double count = bonus->get("bonuspoc").toDouble();
      if (bonus->deleted() || !(count > 0)) continue;
      const double id = bonus->get("id_ma").toDouble();
      // The member follows the loop, so after it `id_ma` holds the identifier of the last bonus
      // row that had a count. The main header received its `ine1` earlier, from the value before
      // this loop.
      e.id_ma = id;
      const bool route = bonus->hasField("rozvozy") && bonus->get("rozvozy").asBool();
      if (!akcm || !skv) continue;
      for (uint32_t p = 1; p <= akcm->reccount(); ++p) {
        akcm->go(p);
        if (akcm->deleted() || akcm->get("id_ma").toDouble() != id) continue;
        // One `s_akcm` row has three numbered card slots, and empty ones are skipped. The quantity
        // is the slot's amount times the bonus count: 2 pieces with a count of 3 append a line of
        // 6.
        for (int i = 1; i <= 3; ++i) {
          const std::string n = std::to_string(i);
          const std::string card = xb::alltrim(akcm->get("osklcis" + n).str());
          if (card.empty()) continue;
          std::string name;
          skladengine::Args look{Value::character(card)};
          if (e.najdisklcislo(look).asBool())
            if (xb::Cursor* pd = s.cursor("pomdruh"); pd && !pd->eof()) name = pd->get("druh").str();
          // `rez_text2` carries the key of the order the line belongs to, M or N, while `id_obj`
          // carries the M key for both kinds.
          skv->append({{skv->fieldIndex("sklcis"), Value::character(card)},
                       {skv->fieldIndex("mnozstvo"), Value::number(akcm->get("omnozstvo" + n).toDouble() * count)},
                       {skv->fieldIndex("cena"), akcm->get("ocena" + n)},
                       {skv->fieldIndex("druh"), Value::character(name)},
                       {skv->fieldIndex("rez_text2"), Value::character(route ? keyM : keyN)},
                       {skv->fieldIndex("id_obj"), Value::character(keyM)}});
        }
        // Only the first live `s_akcm` row with this identifier is used; without the break, a
        // second one would append its items again.
        break;
      }
    }
  }
  // The order texts.
  if (!e.luprava &&
      (!xb::alltrim(memberText(fa, "txtzahlavie")).empty() || !xb::alltrim(memberText(fa, "txtpata")).empty())) {
    xb::SelectGuard keep;
    // On SQL Server the table is opened with no rows, only to get its structure for the append.
    opendbf(Value::character("o_dokl_text"), sql ? Value::character("select top 0 * from o_dokl_text") : Value());
    if (xb::Cursor* t = s.cursor("o_dokl_text")) {
      t->appendBlank();
      Fill g{*t, {}};
      g("id_obj", Value::character(key));
      g("zahlavie", Value::memo(memberText(fa, "txtzahlavie")));
      g("pata", Value::memo(memberText(fa, "txtpata")));
      g.write();
    }
  } else if (e.luprava && s.used("o_dokl_text")) {
    xb::Cursor* t = s.cursor("o_dokl_text");
    // An edit changes the texts only when `o_dokl_text` is already open and stands on a row; it
    // adds no new text row.
    if (!t->eof()) {
      Fill g{*t, {}};
      g("zahlavie", Value::memo(memberText(fa, "txtzahlavie")));
      g("pata", Value::memo(memberText(fa, "txtpata")));
      g.write();
    }
  }
  hd->go(headerRow);
  return true;
}

// The follow-ups of a stored stock document.
void afterCommit(skladengine& e, const std::string& key, bool emptied, const std::shared_ptr<xb::Object>& fa,
                 const std::shared_ptr<xb::Object>& h) {
  auto& s = xb::session();
  const bool sql = sqlFirm();
  skladengine::Args none;
  const std::string whs = xb::upper(xb::alltrim(memberText(fa, "sklad"))),
                    target = xb::upper(xb::alltrim(memberText(fa, "csklad")));
  const std::string job = xb::alltrim(memberText(fa, "zakazka"));
  auto jobWhs = [](const std::string& w) { return w == "RRR" || w == "XXX"; };
  // The flag is only raised here, not lowered. It takes a job number or one of the two job
  // warehouses on either side, and a document that is new or whose job changed.
  if ((jobWhs(whs) || jobWhs(target) || !job.empty()) && (!e.luprava || e.lzmenazak)) e.lobjzakvzdy = true;
  if (sql && !emptied) {
    try {
      // The document is already committed at this point, so an error here is swallowed and does
      // not turn the stored document into a failed save.
      if (e.ossql && e.ossql->hasMethod("sql_aktstav")) e.ossql->call("sql_aktstav", {Value::character(""), Value::character(key)});
    } catch (const std::exception&) {
    }
    const Value k = Value::character(key);
    double nc = 0, ncd = 0;
    // A receipt sums all its movements in `skl_poh`. Other documents add two sums: their issue
    // rows with a negative quantity in `skl_poh` and their issue rows in `skl_pnc`.
    if (e.prvyd == "P") {
      if (sqlRun("select sum(mnozstvo*nak_cena) as nc, sum(mnozstvo*nak_cenad) as ncd from skl_poh where id_dl = ?", {k}, "_ncsum"))
        if (auto* rs = xb::odbc::result("_ncsum"); rs && !rs->rows.empty()) {
          // A sum over no rows comes back as null, which counts as 0.
          nc = rs->rows[0][0].kind() == xb::Kind::Null ? 0 : rs->rows[0][0].toDouble();
          ncd = rs->rows[0][1].kind() == xb::Kind::Null ? 0 : rs->rows[0][1].toDouble();
        }
    } else {
      for (const char* q : {"select sum(mnozstvo*nak_cena) as nc, sum(mnozstvo*nak_cenad) as ncd from skl_poh where id_dl = ? and mnozstvo < 0 and pr_vyd = 'V'",
                            "select sum(mnozstvo*nak_cena) as nc, sum(mnozstvo*nak_cenad) as ncd from skl_pnc where id_dl = ? and pr_vyd = 'V'"})
        if (sqlRun(q, {k}, "_ncsum"))
          if (auto* rs = xb::odbc::result("_ncsum"); rs && !rs->rows.empty()) {
            nc += rs->rows[0][0].kind() == xb::Kind::Null ? 0 : rs->rows[0][0].toDouble();
            ncd += rs->rows[0][1].kind() == xb::Kind::Null ? 0 : rs->rows[0][1].toDouble();
          }
    }
    e.ncelncena = nc;
    e.ncelncenad = ncd;
    // The total is rounded to two decimals, so 12.346 is stored as 12.35. A total of 0 is not
    // written, and the header keeps the value it was saved with.
    if (nc != 0) sqlRun("update skl_dokl set nak_cena = ? where id_dl = ?", {Value::number(std::round(nc * 100) / 100, 14, 2), k});
  }
  if ((e.prvyd == "V" || e.prvyd == "R") && xb::setting<bool>("o_rez", false)) {
    if (xb::setting<bool>("o_rezzak", false) && e.lobjzakvzdy && !job.empty()) {
      if (e.luprava || sql) {
        skladengine::Args args{Value::character(job)};
        if (yes(h, "leshop"))
          args.push_back(Value::character("ESHOP"));
        e.obj_zakopr(args);
      } else {
        e.obj_zakzapis(none);
      }
    } else if (!e.luprava && !xb::alltrim(memberText(fa, "id_obj")).empty()) {
      if (startsWith(regfir(), "PELORN")) e.obj_parpelorn(none);
      else e.obj_parrez(none);
    }
    // The reservation steps above may change cards after the transaction has ended, so on DBF
    // their pending changes need a write of their own.
    if (!sql)
      if (xb::Cursor* c = s.cursor("druh_skl"); c && c->hasPending()) stock::writeCardsAfterCommit(*c);
  }
  if (s.used("sdlisty") && xb::setting<double>("e_expsiet", 0) == 1) {
    try {
      // The list lives in data session 1, so the code switches there for this block and the guard
      // switches back on exit, also after an error.
      xb::SessionGuard one(1);
      xb::WaitOptions o;
      o.nowait = true;
      xb::waitWindow("Aktualizácia súvisiacich záznamov...", o);
      auto& s1 = xb::session();
      if (xb::Cursor* d = s1.cursor("sdlisty")) {
        // A requery rebuilds the list and loses the position. The cursor returns to the same
        // record number if the new list still reaches that far.
        const uint32_t at = d->eof() ? 0 : d->recno();
        xb::SelectGuard keep;
        s1.select("sdlisty");
        xb::requery("sdlisty");
        if (xb::Cursor* d2 = s1.cursor("sdlisty"); d2 && at >= 1 && at <= d2->reccount()) d2->go(at);
      }
      xb::waitClear();
    } catch (const std::exception&) {
      xb::waitClear();
    }
  }
}

}  // namespace

// Saves the document and returns .T. only after the transaction was committed. The steps depend on
// their order: tables are buffered first, then the key is found, the header and lines go into the
// buffers, and step 8 writes the set. A refusal before that drops the buffers and returns .F.
Value skladengine::zaradenie(Args& a) {
  auto& s = xb::session();
  auto app = oapp();
  auto h = host();
  auto fa = faObject();
  const bool sql = sqlFirm();
  if (!fa) {
    xb::messageBox("Chýba hlavička dokladu, doklad nebol zapísaný.", 16);
    return Value::logical(false);
  }
  // 1. The argument and the host's flags.
  const bool withArg = !a.empty() && isText(a[0]);
  // The argument goes into the host's `cdodlist`, from where step 4 reads it as a preset key. A
  // blank argument leaves the preset empty, and step 4 then takes the key from the header's
  // `id_dl`.
  if (withArg && h && h->hasProperty("cdodlist", 'C')) h->set("cdodlist", a[0]);
  // Cleared at the start so that a changed job from an earlier save does not trigger the
  // follow-ups of this one.
  lzmenazak = false;
  if (h && h->hasProperty("lnerusnula", 'L')) lnerusnula = h->get("lnerusnula").asBool();
  const std::string appl = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
  const bool serviceApp = appl == "P" || appl == "T";
  const bool manual = yes(h, "lobjbuffer");
  // Exactly one of `offer`, `order` and `stockDoc` is true. In applications P and T an offer is
  // handled as an order.
  const bool offer = lobjed && lponuka && !serviceApp;
  const bool order = lobjed && !offer;
  const bool stockDoc = !lobjed;
  const std::string hostName = h ? xb::upper(memberText(h, "Name")) : std::string();

  // 2. The table set.
  std::vector<std::string> set;
  // The order of the names is also the order in which step 8 writes the tables.
  if (offer) set = {"o_ponpol", "o_ponuky"};
  else if (order) {
    set = {"o_polozky", "o_dokl", "o_polvyst", "druh_skl"};
    if (manual) set.push_back("o_poljedno");
  } else {
    set = {"skl_poh", "skl_pnc", "sklad", "druh_skl", "skl_dokl", "skl_dokl_pozn"};
    if (lpoznpol) set.push_back("skl_poh_poznpol");
  }
  auto revertAll = [&] {
    for (const auto& t : set)
      if (xb::Cursor* c = s.cursor(t)) try {
          // A table that cannot be reverted must not keep the others from being reverted, so
          // errors are handled table by table.
          c->tableRevert(true);
        } catch (const std::exception&) {
        }
  };
  // Returns the DBF tables from table buffering (5) to row buffering (3). If the switch fails, the
  // pending rows are written first and the switch is repeated, so on a refusal `revertAll` must
  // run before this.
  auto backToRows = [&] {
    if (sql) return;
    for (const auto& t : set)
      if (xb::Cursor* c = s.cursor(t)) try {
          try {
            c->setBuffering(3);
          } catch (const xb::Error&) {
            c->tableUpdate(1, true);
            c->setBuffering(3);
          }
        } catch (const std::exception&) {
        }
  };
  // The common way out of a save that cannot go on. An empty reason shows no box, which the
  // exception handler uses because it has already shown one.
  auto refuse = [&](const std::string& why) {
    if (!why.empty()) xb::messageBox(why, 16);
    revertAll();
    backToRows();
    return Value::logical(false);
  };

  // The lock of a new document's key (step 4), held until the save's
  // transaction ended either way.
  std::unique_ptr<FirmLock> keyLock;
  try {
    xb::SelectGuard keep;
    // 3. Open the set.
    const bool formOpened = yes(h, "lciznovu");
    for (const auto& t : set) {
      if (sql) {
        // The cursor is opened without rows and only collects new ones. When the host has
        // `lciznovu` set, a closed table is left closed.
        if (!s.used(t) && !formOpened) opendbf(Value::character(t), Value::character("select top 0 * from " + t));
      } else {
        if (!s.used(t)) opendbf(Value::character(t), Value::number(5));
        // With table buffering, the changes of the whole set stay in memory until step 8 writes
        // them inside one transaction.
        if (xb::Cursor* c = s.cursor(t); c && c->buffering() != 5) c->setBuffering(5);
      }
    }
    // The counter is shared between saves. Step 8 must see only the failures of this posting.
    stock::resetObjinsertFailures();

    // 4. The key of a new document. A built, preset or passed key is looked
    // up alike: a key another document holds is never stored twice. The
    // look-up and the header's write are one step: a key is looked up under
    // its own lock, held until this save is committed or rolled back, so
    // another workstation's save of the same key waits and then finds it.
    const char* keyTable = offer ? "o_ponuky" : order ? "o_dokl" : "skl_dokl";
    const char* keyCol = offer ? "ponuka" : order ? "id_obj" : "id_dl";
    // The second connection is used for the lock when it is open, otherwise the first. On DBF
    // there is no connection, and the lock works on the header table's file instead.
    const double lockHandle = !sql || !app ? 0 : app->sqlhndl2 > 0 ? app->sqlhndl2 : app->sqlhndl;
    std::string headerFile;
    if (!sql)
      if (xb::Cursor* c = s.cursor(keyTable); c && c->table()) headerFile = c->table()->path();
    bool lockRefused = false;
    // An edited document keeps its key, and a manual order writes no header here, so neither looks
    // for a new one.
    if (!luprava && !manual) {
      bool build = true;
      std::string given;
      if (h && h->hasProperty("cdodlist", 'C')) {
        std::string preset = xb::alltrim(h->get("cdodlist").str());
        if (!preset.empty()) {
          // A preset key is used exactly as given and gets one look-up. Only a built key can be
          // replaced by another candidate when it is taken.
          given = preset;
          build = false;
        } else if (withArg) {
          given = xb::alltrim(memberText(fa, "id_dl"));
          build = false;
        }
      }
      KeyLookup look{keyTable, keyCol};
      // Locks a candidate and then looks it up. It returns false with the lock still held, so the
      // free key stays reserved for this save. For a taken key the lock is dropped, and the next
      // candidate starts by dropping any earlier one.
      auto lockedTaken = [&, taken = look.taken()](const std::string& k) {
        keyLock.reset();
        if (sql || !headerFile.empty()) {
          keyLock = std::make_unique<FirmLock>(lockHandle, std::string("zaradenie.") + keyTable + "." + k,
                                               FirmLock::Dbf::NamedByte, headerFile);
          if (!keyLock->take()) {
            // A key locked by another workstation counts as taken, so a built key moves on to its
            // next candidate. The flag stays set even if a later one succeeds, which is why it is
            // read only together with an empty key.
            lockRefused = true;
            keyLock.reset();
            return true;
          }
        }
        if (!taken(k)) return false;
        keyLock.reset();
        return true;
      };
      std::string key = build ? stock::freeDocumentKey(memberText(fa, "dod_list"), lockedTaken)
                        : (given.empty() || lockedTaken(given)) ? std::string()
                                                                 : given;
      if (key.empty() && lockRefused)
        return refuse("Doklad " + xb::alltrim(build ? memberText(fa, "dod_list") : given) +
                      " práve zapisuje iná stanica, doklad nebol zapísaný. Skúste ho uložiť znova.");
      if (key.empty()) return refuse(look.refusal(build ? memberText(fa, "dod_list") : given));
      // From here on the key is read back from the header object, for new documents as for edited
      // ones.
      fa->set("id_dl", Value::character(key));
      if (stock::keyProbe()) stock::keyProbe()();
    }
    const std::string key = xb::alltrim(memberText(fa, "id_dl"));

    // 5. The header.
    bool headerFound = false;
    if (stockDoc) {
      xb::Cursor* hd = s.cursor("skl_dokl");
      if (hd) {
        if (!luprava) {
          hd->appendBlank();
          headerFound = true;
        } else {
          headerFound = findKey(*hd, "id_dl", key);
          if (!headerFound && sql) {
            // The key is written into the statement as a literal, so quotes in it are doubled: O'1
            // becomes O''1.
            std::string q = "select * from skl_dokl where id_dl = N'" + xb::strtran(key, "'", "''") + "'";
            opendbf(Value::character("skl_dokl"), Value::character(q));
            // The open replaced the cursor, so the pointer has to be fetched again before it is
            // used.
            hd = s.cursor("skl_dokl");
            headerFound = hd && findKey(*hd, "id_dl", key);
          }
        }
      }
      // An edit writes its rows at once: without its header it would post
      // lines of a document that is not there.
      if (luprava && !headerFound)
        return refuse("Hlavička dokladu " + key + " sa nenašla, doklad nebol zapísaný.");
      // Set on the header object before the columns are collected, because `druh_poh` is filled
      // from this member below.
      if (prvyd == "R") fa->set("druhobratu", Value::character("09"));
      Fill f{*hd, {}};
      const bool receipt = prvyd == "P";
      const bool intrastat = receipt && xb::setting<bool>("s_instat", false);
      f("id_dl", Value::character(key));
      for (const char* c : {"dod_list", "datum", "faktura", "partner", "stredisko", "zakazka", "inykluc", "rozvoz",
                            "sklad", "csklad", "poznamka"})
        f(c, xb::propertyValue(fa, c));
      f("pr_vyd", Value::character(prvyd));
      f("druh_poh", xb::propertyValue(fa, "druhobratu"));
      std::string kasa = memberText(fa, "kasa");
      if (h && h->hasProperty("ckasy", 'C')) kasa = h->get("ckasy").str();
      f("kasa", Value::character(kasa));
      f("obj_cislo", xb::propertyValue(fa, "objednavka"));
      f("hmot", Value::number(ncelkvaha));
      f("potvrd", xb::propertyValue(fa, "prebral_ok"));
      if (!receipt) f("id_rozvoz", xb::propertyValue(fa, "id_rozvoz"));
      // With the Intrastat setting on a receipt, both columns are written even when blank, so an
      // edit can clear them. Otherwise a blank value leaves the column as it is.
      for (const char* c : {"dod_podm", "druh_obch"})
        if (intrastat || !xb::alltrim(memberText(fa, c)).empty()) f(c, Value::character(memberText(fa, c)));
      if (intrastat) {
        f("reg_urc", Value::character(memberText(fa, "reg_urc")));
        f("druh_dopr", Value::character(memberText(fa, "druh_dopr")));
      }
      if (num(fa, "zlava") != 0) f("zlava", xb::propertyValue(fa, "zlava"));
      if (num(fa, "zlava_vp") != 0) f("vp_body", xb::propertyValue(fa, "zlava_vp"));
      const std::string home = xb::upper(xb::alltrim(xb::setting<std::string>("e_mena", "")));
      // The currency is stored only when it differs from the home currency; both are trimmed and
      // compared in upper case.
      if (xb::upper(xb::alltrim(memberText(fa, "mena"))) != home) f("mena", xb::propertyValue(fa, "mena"));
      if (num(fa, "kurz") != 0) f("kurz", xb::propertyValue(fa, "kurz"));
      if (!xb::alltrim(memberText(fa, "jcd")).empty()) {
        f("jcd", xb::propertyValue(fa, "jcd"));
        Value dp = xb::propertyValue(fa, "datpovol");
        // The member may hold the date as text, which has to be converted before it goes into a
        // date column.
        if (isText(dp)) dp = Value::date(xb::ctod(dp.str()));
        f("datpovol", dp);
      }
      f("dod_miesto", Value::character(xb::alltrim(memberText(fa, "dod_miesto"))));
      f("dod_kont", Value::character(xb::alltrim(memberText(fa, "dod_kontakt"))));
      if (!xb::alltrim(memberText(h, "czahlavie")).empty())
        f("zahlavie", Value::memo(xb::alltrim(memberText(h, "czahlavie"))));
      if (!xb::alltrim(memberText(h, "cpata")).empty()) f("pata", Value::memo(xb::alltrim(memberText(h, "cpata"))));
      const std::string user = app ? app->cusername : std::string();
      if (!luprava) {
        if (hd->fieldType("casvytvor") == 'T') {
          f("casvytvor", Value::datetime(now()));
          f("vytvoril", Value::character(user));
        }
        if (xb::setting<bool>("s_uzaut", false) && xb::setting<bool>("s_uzamk", false)) f("blok", Value::logical(true));
      } else {
        f("caszmeny", Value::datetime(now()));
        f("uzivatel", Value::character(user));
      }
      // Totals are not known yet. They are filled into the same row in step 7, after the lines
      // have been posted.
      f.write();
      if (luprava && sql && h && h->hasMethod("zapishistzmeny")) h->call("zapishistzmeny");
      if (!luprava) {
        std::string note = memberText(fa, "poznfull");
        if (!xb::alltrim(note).empty()) {
          if (xb::Cursor* p = s.cursor("skl_dokl_pozn"))
            p->append({{p->fieldIndex("kluc"), Value::character(key)}, {p->fieldIndex("poznamka"), Value::memo(note)}});
        }
        std::string xobr = memberText(h, "xobr");
        // The member holds the name of a cursor with the picture. It is used only when that cursor
        // is open, has rows and stands on one of them.
        if (xb::Cursor* img = xobr.empty() ? nullptr : s.cursor(xb::alltrim(xobr)); img && img->reccount() > 0 && !img->eof()) {
          try {
            if (!xb::alltrim(img->get("imgbin").str()).empty()) {
              if (!s.used("skl_dokl_obr")) {
                xb::SelectGuard k2;
                opendbf(Value::character("skl_dokl_obr"), sql ? Value::character("select top 0 * from skl_dokl_obr")
                                                              : Value::number(1));
              }
              if (xb::Cursor* o = s.cursor("skl_dokl_obr")) {
                Fill g{*o, {}};
                o->appendBlank();
                g("kluc", Value::character(key));
                g("imgbin", img->get("imgbin"));
                if (img->hasField("typsub")) g("typsub", img->get("typsub"));
                g("predvolba", Value::logical(true));
                if (img->hasField("popis")) g("popis", img->get("popis"));
                g.write();
              }
            }
          } catch (const std::exception&) {
            // The image is stored only when its row can be added.
          }
        }
      }
    } else if (order && !manual) {
      std::string refusal;
      headerFound = writeOrderHeader(*this, key, fa, h, refusal);
      if (!refusal.empty()) return refuse(refusal);
    } else if (offer) {
      if (xb::Cursor* hd = s.cursor("o_ponuky")) {
        if (!luprava) hd->appendBlank();
        headerFound = !hd->eof();
        Fill f{*hd, {}};
        f("ponuka", Value::character(key));
        f("doklad", xb::propertyValue(fa, "dod_list"));
        for (const char* c : {"datum", "dod_podm", "mena", "partner", "zakazka", "inykluc", "zlava"})
          f(c, xb::propertyValue(fa, c));
        f("pr_vyd", Value::character(prvyd));
        f("cena", Value::number(num(h, "ncprcena")));
        f.write();
      }
    }

    // 6. The lines.
    Args none;
    // The manual case is tested first and overrides the kind of document. The other branches
    // choose by kind and direction, and `luprava` picks the correcting method instead of the one
    // for a new document.
    if (manual) obj_manual_opr(none);
    else if (offer) ponuka_opr(none);
    else if (order && prvyd == "V") luprava ? obj_prij_opr(none) : obj_prijem(none);
    else if (order) luprava ? obj_vyst_opr(none) : obj_vyst(none);
    else if (prvyd == "P") luprava ? prijem_oprava(none) : prijem(none);
    else luprava ? vydaj_oprava(none) : vydaj(none);
    // An edited order left without lines loses its header as well, except for hosts whose name
    // begins with O_ZAK. The deletion is buffered and takes effect with the set in step 8.
    if (order && !manual && luprava && !startsWith(hostName, "O_ZAK") && countLines() == 0) {
      if (xb::Cursor* hd = s.cursor("o_dokl"); hd && findKey(*hd, "id_obj", key)) hd->deleteCurrent();
    }

    // 7. A stock document after posting.
    bool emptied = false;
    std::string delNumber;
    Value delDate = Value::date(0);
    if (stockDoc) {
      // Counted again after posting, because the posting methods work with the same lines.
      npocetpol = countLines();
      xb::Cursor* hd = s.cursor("skl_dokl");
      if (luprava && npocetpol == 0) {
        emptied = true;
        if (hd && findKey(*hd, "id_dl", key)) {
          // Number and date are read while the header row is still there; the record in
          // `skl_dokl_del` needs them after it is gone.
          if (hd->hasField("dod_list")) delNumber = hd->get("dod_list").str();
          if (hd->hasField("datum")) delDate = hd->get("datum");
          // On DBF the header and its movements are marked deleted in the buffers and go out with
          // the transaction. On SQL Server the deletion waits for step 10.
          if (!sql) {
            hd->deleteCurrent();
            for (const char* t : {"skl_poh", "skl_pnc"})
              if (xb::Cursor* c = s.cursor(t))
                for (uint32_t r = 1; r <= c->reccount(); ++r) {
                  c->go(r);
                  if (!c->deleted() && sameKey(*c, "id_dl", key)) c->deleteCurrent();
                }
            xb::SelectGuard k2;
            if (!s.used("skl_dokl_del")) opendbf(Value::character("skl_dokl_del"), Value::number(1));
            if (xb::Cursor* d = s.cursor("skl_dokl_del")) {
              Fill g{*d, {}};
              d->appendBlank();
              g("pdoklad", Value::character(key));
              g("doklad", Value::character(delNumber));
              g("datum", delDate);
              g("caszmeny", Value::datetime(now()));
              g("uzivatel", Value::character(app ? app->cusername : std::string()));
              g.write();
              d->flush();
            }
          }
        }
      } else if (hd && findKey(*hd, "id_dl", key)) {
        Fill f{*hd, {}};
        // The purchase total is available only now, after the lines have been posted. The sales
        // totals come from the host if it has them, otherwise from the header object.
        f("nak_cena", Value::number(ncelncena));
        if (h && h->hasProperty("ncprcena")) {
          f("pr_cena", Value::number(num(h, "ncprcena")));
          f("pr_cenadph", Value::number(num(h, "ncprcenasdph")));
          f("nak_cenad", Value::number(num(h, "ncprcenadev")));
          f("pr_cenadd", Value::number(num(fa, "cenasdphd")));
        } else {
          f("pr_cena", Value::number(num(fa, "cenabezdph")));
          f("pr_cenadph", Value::number(num(fa, "cenasdph")));
          f("nak_cenad", Value::number(num(fa, "cenabezdphd")));
          f("pr_cenadd", Value::number(num(fa, "cenasdphd")));
        }
        f.write();
        if (ltabakkontrola && sql) zapis_skv_tat(none);
      }
    }

    // 8. The transaction. A row the posting could not add fails the save.
    bool ok = stock::objinsertFailures() == 0;
    if (sql) {
      const int hn = int(app->sqlhndl);
      // Value 2 is manual transactions: nothing the updates send on this connection is final until
      // the commit. Value 1 afterwards returns to automatic commits.
      xb::odbc::setProp(hn, "Transactions", 2);
      for (const auto& t : set) {
        if (!ok) break;
        xb::Cursor* c = s.cursor(t);
        // Tables without pending changes are skipped. The first table that fails ends the loop,
        // and the whole set is rolled back.
        if (c && c->hasPending()) ok = c->tableUpdate(1, true);
      }
      ok = ok ? xb::odbc::commit(hn) > 0 : (xb::odbc::rollback(hn), false);
      xb::odbc::setProp(hn, "Transactions", 1);
    } else {
      xb::beginTransaction();
      try {
        for (const auto& t : set) {
          if (!ok) break;
          xb::Cursor* c = s.cursor(t);
          if (!c || !c->hasPending()) continue;
          // `druh_skl` and `sklad` are written by their own functions, by difference; the other
          // tables use the ordinary table update.
          ok = t == "druh_skl" ? stock::writeCardsByDifference(*c)
               : t == "sklad"  ? stockwork::writeLayersByDifference(*c)
                               : c->tableUpdate(1, true);
        }
      } catch (const std::exception&) {
        // An exception is turned into a failure here so that the transaction opened above is still
        // closed by the rollback below.
        ok = false;
      }
      if (ok) xb::endTransaction();
      else xb::rollbackTransaction();
    }
    // The header is stored (or gone): the next save may look its key up.
    keyLock.reset();
    // 9.
    if (!ok) {
      revertAll();
      backToRows();
      return Value::logical(false);
    }
    // 10. An emptied document on SQL Server goes after the commit.
    if (stockDoc && emptied && sql) {
      // These statements run on the second connection, so they come after the transaction on the
      // first one has ended. The time of the deletion is taken from the server with getdate().
      sqlRun("delete from skl_dokl where id_dl = ?", {Value::character(key)});
      sqlRun("insert into skl_dokl_del (pdoklad, doklad, datum, caszmeny, uzivatel) values (?, ?, ?, getdate(), ?)",
             {Value::character(key), Value::character(delNumber), delDate,
              Value::character(app ? app->cusername : std::string())});
      sqlRun("delete from skl_poh where id_dl = ?", {Value::character(key)});
      sqlRun("delete from skl_pnc where id_dl = ?", {Value::character(key)});
    }
    // 11.
    backToRows();
    // 12. After-commit steps of stock documents.
    if (stockDoc) afterCommit(*this, key, emptied, fa, h);
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 16);
    // A history row the host wrote on the save's connection goes with it.
    if (sql && app && app->sqlhndl > 0 && xb::odbc::getProp(int(app->sqlhndl), "Transactions") == 2) {
      xb::odbc::rollback(int(app->sqlhndl));
      xb::odbc::setProp(int(app->sqlhndl), "Transactions", 1);
    }
    // The DBF transaction is closed before `refuse` reverts the buffers. An error in this rollback
    // must not prevent the remaining cleanup.
    if (xb::txnLevel() > 0) try {
        xb::rollbackTransaction();
      } catch (const std::exception&) {
      }
    // Released only after both rollbacks, so that another workstation waiting for this key looks
    // it up when the outcome is settled.
    keyLock.reset();
    return refuse("");
  }
}

}  // namespace trav
