/*
 * Gives posting, the FIFO rebuild and the recount their common access to cards, layers and
 * warehouses. Readers turn a missing column, end of file or an unexpected value type into an empty
 * result, so callers need no checks of their own. On a server firm the layers of one card are
 * first read into the cursor `sklad` and tagged, then walked in tag order; on DBF the buffered
 * changes are finally merged with what other saves have stored. The work runs on the session's
 * named cursors, so record position, tag order and SET EXACT are shared state that callers must
 * keep in mind.
 */
#include "stock/stock_work.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <cmath>
#include <thread>
#include <exception>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

namespace trav::stockwork {

// Tries once at once and then up to `tries` times more, so 500 tries wait about five seconds
// before giving up.
bool lockWaiting(xb::dbf::Table& t, uint32_t r, int tries) {
  bool got = t.rlock(r);
  for (int i = 0; !got && i < tries; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = t.rlock(r);
  }
  return got;
}

void noWait(const std::string& t) {
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow(t, o);
}

using xb::Value;

std::string text(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f) || c.eof()) return {};
  Value v = c.get(f);
  return v.kind() == xb::Kind::Character || v.kind() == xb::Kind::Memo ? xb::alltrim(v.str()) : std::string();
}
double num(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f) || c.eof()) return 0;
  Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : 0;
}
bool flag(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f) || c.eof()) return false;
  Value v = c.get(f);
  return v.kind() == xb::Kind::Logical && v.asBool();
}
// A datetime is cut to its day, so layers read from the server compare with those that hold plain
// dates.
int32_t day(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f) || c.eof()) return 0;
  Value v = c.get(f);
  if (v.kind() == xb::Kind::DateTime) return xb::datetimeDay(v.dtMs());
  return v.kind() == xb::Kind::Date ? v.julian() : 0;
}
// Whole thousandths avoid false differences from binary fractions: 12.3456 becomes 12346, the same
// as 12.346.
long long q3(double v) { return std::llround(v * 1000); }

std::string faText(const std::shared_ptr<xb::Object>& fa, const char* name) {
  Value v = xb::propertyValue(fa, name);
  return v.kind() == xb::Kind::Character ? xb::alltrim(v.str()) : std::string();
}
std::string memberText(const std::shared_ptr<xb::Object>& o, const char* name) {
  Value v = xb::propertyValue(o, name);
  return v.isText() ? v.str() : std::string();
}

void setRecord(skladengine& e, const std::string& name, const Value& v) {
  if (!e.hasProperty("objmvar")) return;
  Value o = e.get("objmvar");
  if (o.kind() == xb::Kind::Object && o.obj()) o.obj()->addProperty(name, v);
}

// The outcome is read from the failure counter, which is compared before and after the insert; the
// result of objinsert itself is not used.
bool insertRecord(skladengine& e, const std::string& alias) {
  const int before = stock::objinsertFailures();
  skladengine::Args a{Value::character(alias)};
  e.objinsert(a);
  return stock::objinsertFailures() == before;
}

bool hasStockColumn(const xb::Cursor& cards, const std::string& code) {
  if (code.empty()) return false;
  return cards.fieldType("stav" + code) == 'N';
}

// A zero delta returns before the replace, so the row is not marked as changed for nothing.
void addTo(xb::Cursor& c, const std::string& name, double delta) {
  if (c.eof() || c.fieldType(name) != 'N' || delta == 0) return;
  c.replace(name, Value::number(c.get(name).toDouble() + delta));
}

// With a width of 6, card "12" becomes "12" and four blanks; a longer number is cut to 6.
// Comparing padded keys keeps card "12" apart from "123".
std::string cardKey(const std::string& card) {
  const int w = stock::keyWidths().sklcis;
  return xb::left(xb::padr(card, w), w);
}

// Moves the record pointer and does not put it back; the caller goes to each returned record
// itself.
std::vector<uint32_t> cardRows(xb::Cursor& c, const char* tag, const std::string& card) {
  std::vector<uint32_t> out;
  const std::string order = c.order();
  const bool exact = xb::rt().set.exact;
  const std::string prefix = cardKey(card);
  // The tag keys continue after the card number, so the seek must accept a match on the leading
  // part.
  xb::rt().set.exact = false;
  try {
    c.setOrder(tag);
    if (c.seek(Value::character(prefix))) {
      while (!c.eof()) {
        if (cardKey(c.get("skl_cislo").str()) != prefix) break;
        if (!c.deleted()) out.push_back(c.recno());
        c.skip(1);
      }
    }
  } catch (...) {
    // Both settings are restored here too, since a changed SET EXACT would affect comparisons
    // elsewhere in the session.
    xb::rt().set.exact = exact;
    c.setOrder(order);
    throw;
  }
  xb::rt().set.exact = exact;
  c.setOrder(order);
  if (out.empty()) {
    // A server cursor may hand the card number over trimmed, which its tag
    // keys then miss: the rows in the tag's order, found by a scan.
    struct K {
      double price;
      std::string kluc;
      int32_t datum;
      uint32_t recno;
    };
    std::vector<K> ks;
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (c.deleted() || cardKey(c.get("skl_cislo").str()) != prefix) continue;
      ks.push_back({num(c, "nak_cena"), xb::alltrim(c.hasField("kluc") ? c.get("kluc").str() : ""), day(c, "datum"), r});
    }
    const bool byPrice = std::string(tag) == "druh";
    std::stable_sort(ks.begin(), ks.end(), [byPrice](const K& a, const K& b) {
      // Prices equal to three places count as one price, as in the tag, and the variant key and
      // then the date decide.
      if (byPrice && q3(a.price) != q3(b.price)) return a.price < b.price;
      return std::tie(a.kluc, a.datum) < std::tie(b.kluc, b.datum);
    });
    for (const K& k : ks) out.push_back(k.recno);
  }
  return out;
}

bool warehouseCounts(const std::string& code, bool missingCounts) {
  if (code.empty()) return false;
  xb::Cursor* s = ensureOpen("sklady");
  if (!s) return missingCounts;
  const bool atEof = s->eof();
  const uint32_t was = s->recno();
  // -1 means no row found yet, 0 a row that does not count, 1 one that counts; the first undeleted
  // match ends the scan.
  int found = -1;
  for (uint32_t r = 1; r <= s->reccount() && found < 0; ++r) {
    s->go(r);
    if (!s->deleted() && xb::upper(text(*s, "sklad")) == xb::upper(code)) found = flag(*s, "zahrnstav") ? 1 : 0;
  }
  if (!atEof && was >= 1 && was <= s->reccount()) s->go(was);
  if (found < 0) return missingCounts;
  return found == 1;
}

bool sqlFirm() {
  auto app = oapp();
  return app && app->lsql;
}

// Merges by difference: if this save read 10 and leaves 7 while the file now holds 6, it writes 6
// + (7 - 10) = 3. Locks taken here are held until after the table update, so the stored quantity
// cannot change between the fresh read and the write.
bool writeLayersByDifference(xb::Cursor& L) {
  xb::dbf::Table* t = L.table();
  // Without a DBF table behind the cursor there are no records to lock or reread, so the pending
  // rows are sent as they stand.
  if (!t) return L.tableUpdate(1, true);
  std::vector<uint32_t> locked;
  auto release = [&] {
    for (uint32_t r : locked) t->unlock(r);
  };
  try {
    const int iq = L.fieldIndex("mnozstvo");
    const uint32_t stored = t->recordCount();
    std::vector<xb::Row> extra;
    for (uint32_t r : L.pendingRecnos()) {
      // Rows this save appends (shown with a negative number) go as they are;
      // another save may have appended rows past the count read at the start.
      if (r > stored || iq < 0 || L.shownRecno(r) < 0) continue;
      // A record that was locked beforehand is not put on the list, so release() leaves that lock
      // to its holder.
      if (!t->isLocked(r)) {
        if (!lockWaiting(*t, r, 500)) {
          release();
          return false;
        }
        locked.push_back(r);
      }
      L.go(r);
      // The file as it is now, past any cached copy: another save may have
      // changed or emptied the layer since this one read it.
      xb::dbf::Record disk;
      if (!t->tryReadFresh(r, disk)) {
        release();
        return false;
      }
      const double old = L.oldValue(iq).toDouble();
      const double now = disk.field(iq).toDouble();
      const bool storedGone = disk.deleted();
      const double mine = L.deleted() ? 0 : L.get(iq).toDouble();
      const double result = (storedGone ? 0 : now) + (mine - old);
      if (q3(now) == q3(old) && !storedGone) continue;  // nobody else changed it
      if (storedGone) {
        // Another save emptied the layer: what this save leaves (or lacks)
        // becomes a layer of its own.
        if (!L.deleted()) {
          L.replace("mnozstvo", Value::number(0));
          L.deleteCurrent();
        }
        // Read 10, left 7, but the stored layer is gone: 0 + (7 - 10) = -3 is kept as a new layer,
        // so the shortfall is not lost.
        if (q3(result) != 0) {
          xb::Row row = L.scatterRow();
          row.set("mnozstvo", Value::number(result));
          extra.push_back(std::move(row));
        }
        continue;
      }
      // This save emptied the layer, yet the file no longer holds what it read. Read 5, left 0,
      // stored 8 gives 3, so the row is recalled to carry the rest.
      if (L.deleted()) {
        if (q3(result) == 0) continue;
        L.recallCurrent();
      }
      L.replace("mnozstvo", Value::number(result));
    }
    for (const auto& row : extra) L.appendRow(row);
    const bool ok = L.tableUpdate(1, true);
    release();
    return ok;
  } catch (const std::exception&) {
    release();
    return false;
  }
}

xb::Cursor* readCardLayers(const std::string& card) {
  auto& s = xb::session();
  // A quote inside the card number is doubled so that it stays part of the literal: AB'1 is sent
  // as N'AB''1'.
  const std::string q = "select * from sklad where skl_cislo = N'" + xb::strtran(xb::alltrim(card), "'", "''") + "'";
  xb::SelectGuard keep;
  if (!opendbf(Value::character("sklad"), Value::character(q))) return nullptr;
  xb::Cursor* c = s.cursor("sklad");
  if (c) {
    bool tagged = false;
    for (const auto& t : c->orderNames()) tagged = tagged || xb::lower(t) == "datum";
    if (!tagged) stock::indexLayerTags(*c);
  }
  return c;
}

// `buffering` matters just when the table is opened here; a cursor that is already open is
// returned with the mode it has.
xb::Cursor* ensureOpen(const std::string& name, double buffering) {
  auto& s = xb::session();
  if (xb::Cursor* c = s.cursor(name)) return c;
  xb::SelectGuard keep;
  if (buffering > 0) opendbf(Value::character(name), Value::number(buffering));
  else opendbf(Value::character(name));
  return s.cursor(name);
}

}  // namespace trav::stockwork
