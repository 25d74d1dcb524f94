// Card lookups by stock number, catalogue number and EAN, the EAN and
// catalogue-number pick lists, the catalogue-number entry of a line and the
// creation of the line cursor with its first line.
#include "stock/card_lookup.h"

#include <exception>
#include <utility>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/karhl.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_save.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using Args = skladengine::Args;

namespace cardlookup {

std::string stockColumn(const xb::Cursor& c, const std::string& warehouse) {
  // A code " A1 " becomes "a1", so the column tried is "stava1"; a blank code goes straight to the
  // total. `pickList` and `kobjcis` build the returned name into filter expressions, which is why
  // nothing but the name of an existing numeric column or "stav" may leave here.
  const std::string code = xb::lower(xb::alltrim(warehouse));
  if (!code.empty()) {
    const std::string col = "stav" + code;
    // Only a column the table really has; a code that names none (or that
    // would not be a plain name) counts as the total.
    if (c.hasField(col) && c.fieldType(col) == 'N') return col;
  }
  return "stav";
}

// Columns and rows are all read into memory before the new cursor is created, so the source is not
// touched again after `createCursor`. The rows keep the order of `recnos`, and an empty list gives
// a cursor with columns but no rows.
xb::Cursor& copyRows(xb::Cursor& from, const std::vector<uint32_t>& recnos, const std::string& alias) {
  std::vector<xb::FieldDef> fields = from.fields();
  std::vector<std::vector<Value>> rows;
  // End of file is remembered apart from the record number, because a pointer past the last row
  // has no record that `go` could return to.
  const bool atEof = from.eof();
  const uint32_t was = from.recno();
  for (uint32_t r : recnos) {
    from.go(r);
    std::vector<Value> row;
    for (int i = 0; i < from.fieldCount(); ++i) row.push_back(from.get(i));
    rows.push_back(std::move(row));
  }
  if (!atEof && was >= 1 && was <= from.reccount()) from.go(was);
  else if (from.reccount() > 0) from.go(from.reccount()), from.skip(1);
  xb::Cursor& out = xb::session().createCursor(alias, fields);
  for (auto& row : rows) {
    std::vector<std::pair<int, Value>> v;
    for (size_t i = 0; i < row.size(); ++i) v.emplace_back(int(i), row[i]);
    out.append(v);
  }
  out.goTop();
  return out;
}

// An empty result still answers true, so a caller that needs a row must check the row count, as
// `cardRowsInto` does. On failure a cursor left from an earlier query is closed, so old rows
// cannot be taken for the new answer.
bool serverRowsInto(const std::string& sql, const std::vector<Value>& params, const std::string& alias) {
  auto app = oapp();
  auto rs = stocklookup::query(app ? int(app->sqlhndl2) : -1, sql, params);
  if (!rs) {
    if (xb::session().used(alias)) xb::session().closeAlias(alias);
    return false;
  }
  xb::odbc::openResultCursor(alias, *rs).goTop();
  return true;
}

namespace {
// The callback lives in a function-local static, built on first use, so it can be installed at any
// point of the program's start.
std::function<void()>& tabHook() {
  static std::function<void()> h;
  return h;
}
}  // namespace

// Handing back the previous callback lets a caller install its own for a while and restore the old
// one; an empty function switches the keystroke off.
std::function<void()> setTabKeystroke(std::function<void()> push) { return std::exchange(tabHook(), std::move(push)); }
void pushTab() {
  // The callback is copied before the call, so it may replace itself while running. Whatever it
  // throws is dropped, since the card is already written to the line by then.
  if (auto h = tabHook()) try {
      h();
    } catch (...) {
    }
}

}  // namespace cardlookup

namespace {

// Without an application object the firm counts as one on local tables. A true answer therefore
// also proves that `oapp()` gave an object.
bool sqlFirm() {
  auto app = oapp();
  return app && app->lsql;
}

// A missing argument or one of another kind becomes empty text, which the lookups treat as nothing
// to search for.
std::string argText(const Args& a, size_t i) {
  return i < a.size() && a[i].kind() == xb::Kind::Character ? a[i].str() : std::string();
}
// A text second argument switches a lookup to result-cursor mode; its trimmed value is the alias
// to fill.
bool hasCursorName(const Args& a) { return a.size() > 1 && a[1].kind() == xb::Kind::Character; }

// End of file, a missing column and a value that is not text all read as empty, so callers can
// compare directly without testing for each case.
std::string fieldText(const xb::Cursor& c, const char* f) {
  if (c.eof() || !c.hasField(f)) return {};
  Value v = c.get(f);
  return v.isText() ? v.str() : std::string();
}

// Identical as the language compares two texts with SET EXACT on: trailing
// blanks do not count, leading ones do.
bool identical(const std::string& a, const std::string& b) { return xb::rtrim(a) == xb::rtrim(b); }

// The public record of the card found, for the suite's other programs.
std::shared_ptr<xb::Object> clearPublicRecord() {
  // A new object is made on each call, so no property of the card found before survives.
  auto o = std::make_shared<xb::EmptyObject>();
  xb::vars().declarePublic("odruh_skl").value = Value::object(o);
  return o;
}
void copyToPublicRecord(const xb::Cursor& c) {
  auto o = clearPublicRecord();
  // At end of file the public record stays, freshly emptied, without any card fields.
  if (c.eof()) return;
  for (int i = 0; i < c.fieldCount(); ++i) o->addProperty(c.fields()[size_t(i)].name, c.get(i));
}

// Rows of the open table `t` whose `field` satisfies `match`, deleted rows
// left out; the pointer stays.
template <class Match>
std::vector<uint32_t> rowsWhere(xb::Cursor& t, const char* field, Match match) {
  // Rows are visited by record number and not through an order, so the list is ascending and its
  // front is the lowest matching record. A table without the column gives an empty list.
  std::vector<uint32_t> out;
  const bool atEof = t.eof();
  const uint32_t was = t.recno();
  const int fi = t.fieldIndex(field);
  if (fi >= 0)
    for (uint32_t r = 1; r <= t.reccount(); ++r) {
      t.go(r);
      if (t.deleted()) continue;
      Value v = t.get(fi);
      if (v.isText() && match(v.str())) out.push_back(r);
    }
  if (!atEof && was >= 1 && was <= t.reccount()) t.go(was);
  else if (t.reccount() > 0) t.go(t.reccount()), t.skip(1);
  return out;
}

// Result-cursor mode of the three lookups: rows of `druh_skl` whose `field`
// equals `value` (as the language compares with SET ANSI off on DBF, trailing
// blanks ignored) into `alias`. True when it holds a row; else no cursor of
// that name stays. The card table is neither moved nor reordered.
bool cardRowsInto(const char* field, const std::string& value, const std::string& alias) {
  bool ok = false;
  if (sqlFirm()) {
    // Only the column name is joined into the statement, and the three lookups pass it as a fixed
    // literal; the searched value travels as a bound parameter.
    ok = cardlookup::serverRowsInto(std::string("select * from druh_skl where ") + field + " = ?p1",
                                    {Value::character(value)}, alias);
  } else {
    xb::Cursor* t = nullptr;
    {
      // Opening the card table may change the selected work area; the guard limits that to this
      // block.
      xb::SelectGuard keep;
      if (opendbf("druh_skl")) t = xb::session().cursor("druh_skl");
    }
    if (t) {
      auto rows = rowsWhere(*t, field, [&](const std::string& v) { return identical(v, value); });
      cardlookup::copyRows(*t, rows, alias);
      ok = true;
    }
  }
  xb::Cursor* c = xb::session().cursor(alias);
  // A query that ran but found nothing is treated like a failure: the empty cursor is closed
  // below, so an open alias means a card was found.
  if (ok && c && c->reccount() > 0) {
    c->goTop();
    return true;
  }
  if (xb::session().used(alias)) xb::session().closeAlias(alias);
  return false;
}

// Sets the order `tag` of `c`, building it on a cursor of the server's rows
// when it lacks it. False when the tag cannot be had.
bool orderBy(xb::Cursor& c, const char* tag, const char* expr) {
  // Existing names are lowered before the comparison, so `tag` has to be passed in lower case.
  for (const auto& t : c.orderNames())
    if (xb::lower(t) == tag) {
      c.setOrder(tag);
      return true;
    }
  // A failed index build is turned into false because the callers have a fallback: they go through
  // the table row by row instead.
  try {
    xb::indexOn(c, expr, tag);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The search table of the positioning mode: opened when it is the card
// table, else it must be open.
xb::Cursor* searchTable(const std::string& name, bool select) {
  // With `select` the table stays the current work area for the caller; without it the selection
  // is left as it was, even when the card table had to be opened here.
  const std::string n = xb::lower(xb::alltrim(name));
  if (!xb::session().used(n)) {
    if (n != "druh_skl") return nullptr;
    xb::SelectGuard keep;
    if (!opendbf(n)) return nullptr;
  }
  if (select) xb::session().select(n);
  return xb::session().cursor(n);
}

// The bottom row is stepped over to reach end of file; an empty table is there already and is not
// skipped further.
void goEnd(xb::Cursor& c) {
  c.goBottom();
  if (!c.eof()) c.skip(1);
}

}  // namespace

// Without a cursor name the search goes from cheap to costly: the row the table stands on, a
// prefetched `pom`, the index, then a scan. Numbers must agree including leading blanks, so " 12"
// is not "12". When the index or the scan finds the card, the table is left standing on it.
Value skladengine::najdisklcislo(Args& a) {
  try {
    const std::string no = argText(a, 0);
    if (xb::alltrim(no).empty()) return Value::logical(false);
    if (hasCursorName(a)) return Value::logical(cardRowsInto("skl_cislo", no, xb::alltrim(a[1].str())));

    const std::string subName = xb::lower(xb::alltrim(cinvsubdruh));
    const bool cardTable = subName == "druh_skl";
    if (!cardTable) {
      if (xb::Cursor* t = searchTable(subName, true); t && !t->eof() && identical(fieldText(*t, "skl_cislo"), no)) {
        copyToPublicRecord(*t);
        return Value::logical(true);
      }
    } else if (xb::Cursor* t = searchTable(subName, false); t && !t->eof() && identical(fieldText(*t, "skl_cislo"), no)) {
      // The card table already standing on this card answers at once; neither the selected area
      // nor the public record is touched on this path.
      return Value::logical(true);
    }

    // The record is emptied before the real search, so after a miss it shows no card instead of
    // the previous one.
    clearPublicRecord();
    if (sqlFirm()) {
      // A card fetched beforehand into `pom` serves only when it is this card.
      if (xb::Cursor* pom = xb::session().cursor("pom");
          pom && !pom->eof() && xb::alltrim(fieldText(*pom, "skl_cislo")) == xb::alltrim(no)) {
        // The prefetched row is used up: its fields go to the public record and `pom` is closed.
        // The search table itself is not moved to the card here.
        copyToPublicRecord(*pom);
        if (xb::session().used("pom")) xb::session().closeAlias("pom");
        return Value::logical(true);
      }
    }
    xb::Cursor* t = searchTable(subName, true);
    if (!t) return Value::logical(false);
    // The row reached by the seek is compared once more, so a hit on a merely similar key is not
    // accepted.
    if (orderBy(*t, "skl_cislo", "skl_cislo") && t->seek(Value::character(no)) &&
        identical(fieldText(*t, "skl_cislo"), no)) {
      copyToPublicRecord(*t);
      return Value::logical(true);
    }
    // The scan runs without an order, and the order stays off afterwards; code that relies on one
    // has to set it again.
    t->setOrder("");
    const std::string bare = xb::alltrim(no);
    for (t->goTop(); !t->eof(); t->skip(1))
      if (xb::alltrim(fieldText(*t, "skl_cislo")) == bare) break;
    if (!t->eof() && identical(fieldText(*t, "skl_cislo"), no)) {
      copyToPublicRecord(*t);
      return Value::logical(true);
    }
    return Value::logical(false);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
}

// Unlike the search by stock number this one leaves the public record alone; its result is the
// position of the search table. After the seek and in the scan leading blanks are ignored too.
Value skladengine::najdiobjcislo(Args& a) {
  try {
    const std::string no = argText(a, 0);
    if (xb::alltrim(no).empty()) return Value::logical(false);
    if (hasCursorName(a)) return Value::logical(cardRowsInto("objcis", no, xb::alltrim(a[1].str())));
    xb::Cursor* t = searchTable(cinvsubdruh, true);
    if (!t) return Value::logical(false);
    if (!t->eof() && identical(fieldText(*t, "objcis"), no)) return Value::logical(true);
    const std::string bare = xb::alltrim(no);
    if (orderBy(*t, "objcis", "objcis") && t->seek(Value::character(no)) &&
        xb::alltrim(fieldText(*t, "objcis")) == bare)
      return Value::logical(true);
    t->setOrder("");
    for (t->goTop(); !t->eof(); t->skip(1))
      if (xb::alltrim(fieldText(*t, "objcis")) == bare) return Value::logical(true);
    return Value::logical(false);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
}

// The kind of the answer matters to callers. Logical true means the current row, or the named
// cursor, holds the card; text is the stock number found elsewhere, empty for none. An empty code,
// or a named cursor left without a row, gives logical false.
Value skladengine::najdiean(Args& a) {
  try {
    const std::string code = xb::alltrim(argText(a, 0));
    if (code.empty()) return Value::logical(false);
    if (hasCursorName(a)) return Value::logical(cardRowsInto("jkpov", code, xb::alltrim(a[1].str())));
    xb::Cursor* t = searchTable(cinvsubdruh, true);
    if (t) {
      if (!t->eof() && xb::alltrim(fieldText(*t, "jkpov")) == code) return Value::logical(true);
      t->setOrder("");
      for (t->goTop(); !t->eof(); t->skip(1))
        if (xb::alltrim(fieldText(*t, "jkpov")) == code) return Value::character(fieldText(*t, "skl_cislo"));
    }
    // A code not found on the cards themselves is looked for in `druh_skl_ean`. That yields just a
    // stock number; the search table is not positioned on the card.
    if (sqlFirm()) {
      // `app` needs no null test here, because `sqlFirm` is true only when the object exists.
      auto app = oapp();
      auto rs = stocklookup::query(int(app->sqlhndl2), "select skl_cislo from druh_skl_ean where ean = ?p1",
                                   {Value::character(code)});
      if (rs && !rs->rows.empty() && rs->field("skl_cislo") >= 0) {
        Value v = rs->rows[0][size_t(rs->field("skl_cislo"))];
        return Value::character(v.isText() ? v.str() : std::string());
      }
      return Value::character("");
    }
    xb::Cursor* ean = nullptr;
    {
      xb::SelectGuard keep;
      if (opendbf("druh_skl_ean")) ean = xb::session().cursor("druh_skl_ean");
    }
    if (!ean) return Value::character("");
    auto rows = rowsWhere(*ean, "ean", [&](const std::string& v) { return xb::alltrim(v) == code; });
    if (rows.empty()) return Value::character("");
    // When several rows carry the same code, the one with the lowest record number decides.
    ean->go(rows.front());
    return Value::character(fieldText(*ean, "skl_cislo"));
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::character("");
  }
}

namespace {

// The host may be absent or lack the property; both are passed over, and a refused assignment does
// not stop the pick list.
void setHostMember(const std::shared_ptr<xb::Object>& h, const char* name, const Value& v) {
  try {
    if (h && h->hasProperty(name)) h->set(name, v);
  } catch (const std::exception&) {
  }
}

// The pick list of `vean` and `vobjcis`: `field` of the current line is the
// start text, `kind` the search kind.
Value pickList(skladengine& e, const char* field, const char* kind, bool hideUnused, const std::string& positionOn = {}) {
  // A single blank stands for "nothing chosen", so callers must trim the answer before testing it.
  auto& s = xb::session();
  const std::string table = xb::lower(xb::alltrim(e.cdruh_skl));
  if (!opendbf(table)) return Value::character(" ");
  xb::Cursor& t = s.need(table);
  s.select(table);
  auto h = e.host();
  // 2. The price column shown.
  std::string col;
  if (e.prvyd == "P" && !e.lobjed && !e.lponuka) {
    col = "pos_ncena";
  } else {
    const int level = int(e.ncenuroven);
    bool withVat = false;
    Value npr = e.hostMember("npr_c");
    if (npr.isNumeric()) withVat = npr.toDouble() == 2;
    // Any level other than 2 or 3 falls back to the first. Level 2 with `npr_c` equal to 2 shows
    // `p_cdii`, level 2 otherwise `p_cii`, and level 7 without that setting `p_ci`.
    col = level == 2 ? (withVat ? "p_cdii" : "p_cii") : level == 3 ? (withVat ? "p_cdiii" : "p_ciii")
                                                                  : (withVat ? "p_cdi" : "p_ci");
  }
  setHostMember(h, "polecen", Value::character(col));
  // 3. The stock column of the document's warehouse.
  std::string whs;
  if (auto fa = e.faObject(); fa && fa->hasProperty("sklad")) {
    Value v = fa->get("sklad");
    if (v.isText()) whs = v.str();
  }
  const std::string stock = cardlookup::stockColumn(t, whs);
  // 4. The filter.
  std::string kindFilter;
  const std::string k = xb::upper(xb::alltrim(e.cvyberzobraz));
  // A kind letter takes effect only when the table has its column. Without a kind filter,
  // `nepouzivat` may be used instead, so the two are never combined.
  if (k == "V" && t.hasField("vlvyrobok")) kindFilter = "vlvyrobok";
  else if (k == "P" && t.hasField("praca")) kindFilter = "praca";
  else if (k == "S" && t.hasField("vlvyrobok")) kindFilter = "!vlvyrobok";
  if (kindFilter.empty() && hideUnused && t.hasField("nepouzivat")) kindFilter = "!nepouzivat";
  std::string filter = kindFilter;
  if (e.hllenvstave) {
    // The brackets keep the OR together once a kind is added: stock column "stav01" with kind "S"
    // gives "(stav01 > 0 OR praca) AND !vlvyrobok". Rows marked `praca` pass without stock.
    std::string inStock = "(" + stock + " > 0" + (t.hasField("praca") ? " OR praca)" : ")");
    filter = kindFilter.empty() ? inStock : inStock + " AND " + kindFilter;
  }
  t.setFilter(filter);
  // The filter is already set, so the scan can stop only on a card that the list will show; if the
  // wanted one is filtered out, the pointer ends at end of file.
  if (!positionOn.empty()) {
    t.setOrder("");
    for (t.goTop(); !t.eof(); t.skip(1))
      if (identical(fieldText(t, "skl_cislo"), positionOn)) break;
  }
  // 5. The form.
  std::string start;
  if (xb::Cursor* skv = s.cursor("skv")) start = xb::alltrim(fieldText(*skv, field));
  s.select(table);
  const bool chosen = s_karhl("vyber", start, kind);
  if (auto app = oapp()) try {
      app->domenu();
    } catch (const std::exception&) {
    }
  // 6.
  const std::string no = fieldText(t, "skl_cislo");
  t.setFilter("");
  return Value::character(chosen && !no.empty() ? no : " ");
}

}  // namespace

Value skladengine::vean(Args&) {
  try {
    return pickList(*this, "jkpov", "EAN", false);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::character(" ");
  }
}

Value skladengine::vobjcis(Args&) {
  try {
    std::string at;
    if (sqlFirm()) {
      // An open pick-list cursor is read again so that it shows the server's
      // rows; the card it stood on stays the current one.
      const std::string table = xb::lower(xb::alltrim(cdruh_skl));
      if (xb::Cursor* c = xb::session().cursor(table)) {
        // The number must be read before the cursor is closed below, since `c` is no longer valid
        // after that.
        at = fieldText(*c, "skl_cislo");
        xb::SelectGuard keep;
        if (xb::session().used(table)) xb::session().closeAlias(table);
      }
    }
    // Unused cards are hidden only on local tables. `at` is empty there, so `pickList` does not
    // reposition the table.
    return pickList(*this, "objcis", "OBJCIS", !sqlFirm(), at);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::character(" ");
  }
}

// The answer is the number 0 only for a repeated card; every other way out, a caught error
// included, is logical true.
Value skladengine::kobjcis(Args&) {
  try {
    auto& s = xb::session();
    xb::Cursor* skvp = s.cursor("skv");
    if (!skvp || skvp->eof()) return Value::logical(true);
    xb::Cursor& skv = *skvp;
    const uint32_t line = skv.recno();
    // The calls below may move `skv`, so the edited line is restored after each of them; otherwise
    // later writes could land on another line.
    auto back = [&] {
      if (line >= 1 && line <= skv.reccount()) skv.go(line);
    };
    // 1.
    if (identical(fieldText(skv, "objcis"), fieldText(skv, "pov_objcis"))) return Value::logical(true);
    // 2.
    const std::string table = xb::lower(xb::alltrim(cdruh_skl));
    if (!opendbf(table)) return Value::logical(true);
    xb::Cursor& t = s.need(table);
    s.select(table);
    const bool tagged = orderBy(t, "objcis", "objcis");
    // Without the tag the same searches run as scans.
    auto seekText = [&](const std::string& key, bool whole) {
      // With the tag, `whole` plays no part: the caller's padding of the key makes the difference.
      // In the scan "AB1" taken whole matches only "AB1", otherwise also "AB12". Keys must come in
      // upper case.
      if (tagged) return t.seek(Value::character(key));
      const std::string want = whole ? xb::rtrim(key) : key;
      for (t.goTop(); !t.eof(); t.skip(1)) {
        const std::string have = xb::upper(fieldText(t, "objcis"));
        if (whole ? xb::rtrim(have) == want : have.compare(0, want.size(), want) == 0) return true;
      }
      return false;
    };
    // The typed number and the quantity are taken before `zapisskv` writes a card into the line.
    const std::string typed = xb::upper(fieldText(skv, "objcis"));
    const double qty = stocklookup::numField(skv, "mnozstvo");
    auto writeCard = [&](const std::string& no) {
      back();
      Args z{Value::character(no)};
      zapisskv(z);
      back();
    };
    // 3.
    if (!xb::alltrim(typed).empty()) {
      const double pov = stocklookup::numField(skv, "povmnoz");
      // The amount in `povmnoz` is released for the former card `pov_sklcis` before a new card is
      // written; the zero stored afterwards keeps a second pass from releasing it again.
      if (pov != 0) {
        Args r{Value::character(fieldText(skv, "pov_sklcis")), Value::number(pov)};
        kar_rez_zrus(r);
        back();
        skv.replace("povmnoz", Value::number(0));
      }
      const int width = t.hasField("objcis") ? t.fieldWidth("objcis") : int(xb::len(typed));
      s.select(table);
      // Padding to the column width makes the key a whole value: "AB1" in a column of 5 becomes
      // "AB1  ", which does not fit "AB12".
      if (seekText(xb::padr(xb::rtrim(typed), width), true)) {
        writeCard(fieldText(t, "skl_cislo"));
      } else {
        if (hllenvstave) {
          const std::string stock = cardlookup::stockColumn(t, csklad);
          t.setFilter("(" + stock + " > 0" + (t.hasField("praca") ? " OR praca)" : ")"));
        } else {
          t.setFilter("");
        }
        if (tagged) orderBy(t, "objcis", "objcis");
        // The start of the number is enough here: "AB" stops at "AB12", and the pick list then
        // opens from that card. On a server firm `vobjcis` carries the position over by stock
        // number.
        const bool lead = seekText(xb::alltrim(typed), false);
        if (!lead) {
          goEnd(t);
          xb::bell();
          xb::WaitOptions w;
          w.timeoutSec = 0.5;
          xb::waitWindow(hllenvstave ? "Nenašiel sa alebo nie je v stave" : "Nenašiel sa...", w);
          t.goTop();
        }
        Args none;
        // On a server firm `vobjcis` closes the card cursor and has it opened again, so `t` must
        // not be used after this call.
        Value chosen = vobjcis(none);
        if (chosen.isText() && !xb::alltrim(chosen.str()).empty()) {
          writeCard(chosen.str());
          cardlookup::pushTab();
        }
      }
    }
    back();
    // 4.
    if (!lciviackrat) {
      const std::string no = fieldText(skv, "sklcis");
      bool repeated = false;
      if (!xb::alltrim(no).empty()) {
        for (uint32_t r = 1; r <= skv.reccount() && !repeated; ++r) {
          if (r == line) continue;
          skv.go(r);
          repeated = !skv.deleted() && identical(fieldText(skv, "sklcis"), no);
        }
      }
      back();
      if (repeated) {
        xb::messageBox("Položka sa na doklade už nachádza !", 0, "Duplicita položiek");
        back();
        return Value::number(0);
      }
    }
    // 5.
    if (qty != 0) ksuma();
    back();
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(true);
  }
}

Value skladengine::skv_vytvor(Args&) {
  try {
    stock::create_skv();
    xb::Cursor* skv = xb::session().cursor("skv");
    if (!skv) return Value::logical(false);
    // The cursor gets one line at once, because `kobjcis` does nothing without a current row in
    // `skv`.
    skv->appendBlank();
    skv->replace({{"por_c", Value::number(1)}, {"dira_flag", Value::character("0")}, {"dira_text", Value::character("Nie je")}});
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
}

}  // namespace trav
