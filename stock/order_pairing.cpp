// Orders paired with posted stock documents: purchase-order lines settled by
// the lines of a receipt (by the order a line or the header names, then the
// supplier's oldest orders), the fulfilment of the touched purchase orders,
// and the delivery of a received order by an issue made from it.
//
// Settlement is written at once and stays when the receipt's save is rolled
// back. Each settled row is changed from what is stored at that moment: on
// DBF read afresh under its record lock, on SQL Server added to by a
// statement that applies only while the row is still open. So two receipts
// settling one order at once neither settle it beyond its quantity nor lose
// the share of either.
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using Args = skladengine::Args;
using namespace orders;

namespace {

// Anything but text, and a missing argument, reads as empty text, so callers need no check of the
// argument count.
std::string argText(const Args& a, size_t i) { return i < a.size() && a[i].isText() ? a[i].str() : std::string(); }
// Null, text, logical and missing arguments count as 0. Both pairing methods take their quantity
// through this, and a 0 there settles nothing.
double argNum(const Args& a, size_t i) {
  return i < a.size() && a[i].kind() != xb::Kind::Null && !a[i].isText() && a[i].kind() != xb::Kind::Logical
             ? a[i].toDouble()
             : 0;
}
// Only a pure date is taken. A datetime or a missing argument becomes the empty date, which settle
// would then stamp on the order line as real_datum.
Value argDate(const Args& a, size_t i) {
  return i < a.size() && a[i].kind() == xb::Kind::Date ? a[i] : Value::date(0);
}
// NULL reads as 0, which matches the isnull(..., 0) in the statements: a line never received has
// the same open quantity in C++ and in SQL.
double numOf(const xb::odbc::ResultSet& rs, size_t r, const char* col) {
  Value v = column(rs, r, col);
  return v.kind() == xb::Kind::Null || v.isText() ? 0 : v.toDouble();
}

// A purchase-order line that may take part of a receipt line.
struct Candidate {
  std::string key;  // the order's id_obj, trimmed
  // It is kept as a double for both databases and converted back to uint32_t for the record lock
  // or int64_t for the SQL parameter.
  double ref = 0;   // record number (DBF) or id_riadok
  // Both are a snapshot from openLines. The SQL path of settle uses them as a first guess of the
  // open quantity; the DBF path ignores them and reads the row again under its lock.
  double mnozstvo = 0, real_mnoz = 0;
  // openLines leaves it 0, since the date is in the header table. obj_parujfifo fills it in before
  // sorting; obj_parujcis does not need it.
  int32_t datum = 0;  // the order's date (oldest-first rule)
};

// The receipt a settlement stamps on the lines.
struct Receipt {
  // The item finds the lines and the card, while number and datum go into real_dokl and
  // real_datum. A line settled by several receipts shows only the last one, because each
  // settlement overwrites both columns.
  std::string item, number;
  Value datum;
};

// The purchase-order lines of the item with an open quantity, not `nedoda`,
// of the order `key` (all orders when `key` is null).
std::vector<Candidate> openLines(const std::string& item, const std::string* key) {
  std::vector<Candidate> out;
  if (sqlFirm()) {
    // The isnull around real_mnoz matters: NULL arithmetic gives NULL, so without it a line with
    // no receipt yet would fail the > 0 test and drop out of the list.
    std::string sql =
        "select p.id_riadok, p.id_obj, p.mnozstvo, p.real_mnoz from o_polvyst p where rtrim(p.skl_cislo) = ?p1 "
        "and p.mnozstvo - isnull(p.real_mnoz, 0) > 0 and isnull(p.nedoda, 0) = 0";
    std::vector<Value> params{C(xb::rtrim(item))};
    if (key) {
      sql += " and rtrim(p.id_obj) = ?p2";
      params.push_back(C(*key));
    }
    // Row order decides which line of an order is filled first. The DBF loop below gets the same
    // effect by walking the records upwards.
    sql += " order by p.id_riadok";
    auto rs = query(sql, params);
    if (!rs) return out;
    for (size_t r = 0; r < rs->rows.size(); ++r) {
      Value k = column(*rs, r, "id_obj");
      out.push_back({xb::alltrim(k.isText() ? k.str() : std::string()), numOf(*rs, r, "id_riadok"),
                     numOf(*rs, r, "mnozstvo"), numOf(*rs, r, "real_mnoz"), 0});
    }
    return out;
  }
  xb::Cursor* lines = openTable("o_polvyst", 1);
  // A table that does not open, like a failed query above, gives the same empty list as an item
  // with nothing on order, so the callers settle nothing and go on.
  if (!lines) return out;
  for (uint32_t r = 1; r <= lines->reccount(); ++r) {
    lines->go(r);
    if (lines->deleted() || !sameText(text(*lines, "skl_cislo"), item) || logical(*lines, "nedoda")) continue;
    const std::string k = xb::alltrim(text(*lines, "id_obj"));
    if (key && k != *key) continue;
    const double q = num(*lines, "mnozstvo"), got = num(*lines, "real_mnoz");
    // Ordered 10 with 4 received is kept with 6 open; ordered 10 with 10 or 12 received is
    // skipped.
    if (!(q - got > 0)) continue;
    out.push_back({k, double(r), q, got, 0});
  }
  return out;
}

// Settles up to `rest` on one line; the share actually settled. The card's
// ordered quantity falls by it.
double settle(skladengine& e, const Candidate& c, double rest, const Receipt& rc) {
  if (!(rest > 0)) return 0;
  double share = 0;
  if (sqlFirm()) {
    double open = c.mnozstvo - c.real_mnoz;
    // A row another receipt settled meanwhile is read again, so that what
    // is left of it is still taken.
    for (int attempt = 0; attempt < 3 && open > 0; ++attempt) {
      // The where clause repeats the open-quantity test, so the statement hits no row if less than
      // `take` is left. Example: the snapshot says 10 open and rest is 8, but another receipt has
      // taken 5 meanwhile. 5 >= 8 fails, the row is read again, and the second attempt takes 5.
      // The other 3 stay in the caller's rest for the next line.
      const double take = std::min(open, rest);
      const int64_t hit =
          execute("update o_polvyst set real_mnoz = isnull(real_mnoz, 0) + ?p1, real_dokl = ?p2, real_datum = ?p3 "
                  "where id_riadok = ?p4 and isnull(nedoda, 0) = 0 and mnozstvo - isnull(real_mnoz, 0) >= ?p5",
                  {Value::number(take, 12, 3), C(rc.number), rc.datum, Value::integer(int64_t(c.ref)),
                   Value::number(take, 12, 3)});
      if (hit > 0) {
        share = take;
        break;
      }
      // A negative count is treated as a failed statement and is not repeated. Only 0, meaning the
      // row no longer fits the condition, leads to another read.
      if (hit < 0) break;
      auto rs = query("select mnozstvo, real_mnoz from o_polvyst where id_riadok = ?p1 and isnull(nedoda, 0) = 0",
                      {Value::integer(int64_t(c.ref))});
      // No row comes back when the line was deleted or marked nedoda in the meantime; nothing is
      // then taken from it.
      if (!rs || rs->rows.empty()) break;
      open = numOf(*rs, 0, "mnozstvo") - numOf(*rs, 0, "real_mnoz");
    }
  } else {
    xb::Cursor* lines = openTable("o_polvyst", 1);
    if (!lines) return 0;
    Unbuffered atOnce(lines);
    // The lock must come before real_mnoz is read. Two receipts that both read 4 and then wrote 4
    // plus their own share would lose one of the shares.
    RowLock lock(*lines, uint32_t(c.ref));
    // A row that cannot be locked is passed over with share 0, so the quantity stays in rest and
    // can go to the next candidate.
    if (!lock.ok() || logical(*lines, "nedoda")) return 0;
    const double got = num(*lines, "real_mnoz"), open = num(*lines, "mnozstvo") - got;
    if (!(open > 0)) return 0;
    share = std::min(open, rest);
    write(*lines, {{"real_mnoz", N(got + share)}, {"real_datum", rc.datum}, {"real_dokl", C(rc.number)}});
  }
  if (share > 0) {
    // "O" makes reservation() lower `objednane`; other letters mean `rez_obj`. Nothing happens
    // when the o_rez setting is off. On DBF the change goes to the druh_skl cursor, and the
    // pairing methods here do not call saveCards themselves.
    Args a{C(xb::rtrim(rc.item)), N(share), C("O")};
    e.kar_rez_zrus(a);
  }
  return share;
}

// The order key and date of every purchase-order header: key -> (date, partner).
struct Header {
  int32_t datum = 0;
  std::string partner;
};

}  // namespace

// Settles a received quantity on the one order named by its number and returns what could not be
// placed there. Arguments are order number, item, quantity, document number and date. For 10
// received against lines with 6 and 3 open, it fills both and returns 1. An unknown order or one
// without open lines returns the quantity unchanged.
Value skladengine::obj_parujcis(Args& a) {
  const std::string orderNo = xb::alltrim(argText(a, 0));
  const Receipt rc{argText(a, 1), argText(a, 3), argDate(a, 4)};
  // Declared outside the try so that the catch can return it. Shares settled before an exception
  // are already written and already taken off, so the caller does not place them twice.
  double rest = argNum(a, 2);
  try {
    xb::SelectGuard keep;
    std::string key;
    bool found = false;
    if (sqlFirm()) {
      // If several headers carry the same number, the first one counts, here by id_riadok and on
      // DBF by record number.
      auto rs = query("select top 1 id_obj from o_dokl where rtrim(obj_cislo) = ?p1 order by id_riadok", {C(orderNo)});
      if (rs && !rs->rows.empty()) {
        Value k = column(*rs, 0, "id_obj");
        key = xb::alltrim(k.isText() ? k.str() : std::string());
        found = true;
      }
    } else if (xb::Cursor* hd = openTable("o_dokl", 1)) {
      for (uint32_t r = 1; r <= hd->reccount() && !found; ++r) {
        hd->go(r);
        if (!hd->deleted() && xb::alltrim(text(*hd, "obj_cislo")) == orderNo) {
          key = xb::alltrim(text(*hd, "id_obj"));
          found = true;
        }
      }
    }
    if (!found || key.empty()) return N(rest);
    // The lines are copied into a vector before anything is settled, because settle opens
    // o_polvyst again and moves to other rows.
    const auto lines = openLines(rc.item, &key);
    if (lines.empty()) return N(rest);
    for (const auto& c : lines) {
      if (!(rest > 0)) break;
      rest -= settle(*this, c, rest, rc);
    }
    // The key is remembered for obj_zapisstav, which tests the fulfilment of each order listed in
    // cobj_pouz.
    addKey(cobj_pouz, key);
    return N(rest > 0 ? rest : 0);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("Parovanie objednavky: ") + e.what());
    return N(rest);
  }
}

// Spreads a received quantity over the partner's open orders, oldest first, when no order number
// is given. Arguments are item, quantity, document number, date and partner. It returns true in
// every case, so a quantity left over after the last order is not reported to the caller.
Value skladengine::obj_parujfifo(Args& a) {
  const Receipt rc{argText(a, 0), argText(a, 2), argDate(a, 3)};
  double rest = argNum(a, 1);
  const std::string partner = argText(a, 4);
  try {
    xb::SelectGuard keep;
    auto lines = openLines(rc.item, nullptr);
    if (lines.empty() || !(rest > 0)) return Value::logical(true);
    // The headers of the candidates' orders.
    std::map<std::string, Header> headers;
    if (sqlFirm()) {
      for (const auto& c : lines) {
        // Several lines can belong to one order, so a header already found is not queried again.
        if (headers.count(c.key)) continue;
        auto rs = query("select top 1 datum, partner from o_dokl where rtrim(id_obj) = ?p1 order by id_riadok",
                        {C(c.key)});
        if (!rs || rs->rows.empty()) continue;
        Value d = column(*rs, 0, "datum"), p = column(*rs, 0, "partner");
        const int32_t day = d.kind() == xb::Kind::Date       ? d.julian()
                            : d.kind() == xb::Kind::DateTime ? xb::datetimeDay(d.dtMs())
                                                             : 0;
        headers[c.key] = {day, p.isText() ? p.str() : std::string()};
      }
    } else if (xb::Cursor* hd = openTable("o_dokl", 1)) {
      for (uint32_t r = 1; r <= hd->reccount(); ++r) {
        hd->go(r);
        if (hd->deleted()) continue;
        const std::string k = xb::alltrim(text(*hd, "id_obj"));
        // The first undeleted header of a key wins, as the `top 1 ... order by id_riadok` does on
        // SQL Server.
        if (!headers.count(k)) headers[k] = {date(*hd, "datum").julian(), text(*hd, "partner")};
      }
    }
    const int32_t until = rc.datum.julian();
    std::vector<Candidate> kept;
    for (auto c : lines) {
      auto it = headers.find(c.key);
      // Lines are dropped when their order has no header, is dated after the receipt or belongs to
      // another partner. An order without a date has day 0 and so counts as the oldest. A receipt
      // without a date has `until` 0, which leaves only undated orders.
      if (it == headers.end() || it->second.datum > until || !sameText(it->second.partner, partner)) continue;
      c.datum = it->second.datum;
      kept.push_back(c);
    }
    // The sort must be stable: orders of the same day, and the lines within one order, keep their
    // row order. With 8 received, an order of the 1st with 5 open and one of the 3rd with 6 open,
    // the older takes 5 and the newer 3.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& x, const Candidate& y) { return x.datum < y.datum; });
    for (const auto& c : kept) {
      if (!(rest > 0)) break;
      // Noted before settling, so the order is still tested by obj_zapisstav if settle throws.
      addKey(cobj_pouz, c.key);
      rest -= settle(*this, c, rest, rc);
    }
  } catch (const std::exception& e) {
    xb::logMessage(std::string("Parovanie objednavky: ") + e.what());
  }
  return Value::logical(true);
}

// Updates real_ok on the purchase orders collected in cobj_pouz. It has to run after the pairing,
// since it both takes its keys from there and adds up the real_mnoz that settle wrote.
Value skladengine::obj_zapisstav(Args&) {
  try {
    const auto keys = splitKeys(cobj_pouz);
    if (keys.empty()) return Value::logical(true);
    xb::SelectGuard keep;
    if (sqlFirm()) {
      // In such an installation a touched order is marked fulfilled without looking at its open
      // quantity.
      const bool all = pelornInstallation();
      for (const auto& k : keys) {
        bool done = all;
        if (!done) {
          auto rs = query("select sum(mnozstvo - isnull(real_mnoz, 0)) as zostatok from o_polvyst "
                          "where rtrim(id_obj) = ?p1 and isnull(nedoda, 0) = 0",
                          {C(k)});
          if (!rs || rs->rows.empty()) continue;
          Value v = column(*rs, 0, "zostatok");
          // The sum is NULL when no line of the order counts, and the order is then left as it is.
          // The small tolerance is there because differences of decimal fractions held as doubles
          // may miss zero by a trace.
          done = v.kind() != xb::Kind::Null && std::fabs(v.toDouble()) < 1e-9;
        }
        // This path only ever raises the flag, while the DBF path below writes it in both
        // directions.
        if (done) execute("update o_dokl set real_ok = 1 where rtrim(id_obj) = ?p1", {C(k)});
      }
      return Value::logical(true);
    }
    xb::Cursor* hd = openTable("o_dokl", 1);
    xb::Cursor* lines = openTable("o_polvyst", 1);
    if (!hd || !lines || !hd->hasField("real_ok")) return Value::logical(true);
    Unbuffered atOnce(hd);
    for (const auto& k : keys) {
      uint32_t at = 0;
      for (uint32_t r = 1; r <= hd->reccount() && !at; ++r) {
        hd->go(r);
        if (!hd->deleted() && xb::alltrim(text(*hd, "id_obj")) == k) at = r;
      }
      if (!at) continue;
      double open = 0;
      // The cached rows are dropped for each order, so that the sum includes what other
      // workstations have settled since they were read.
      if (xb::dbf::Table* t = lines->table()) t->dropReadCache();
      for (uint32_t r = 1; r <= lines->reccount(); ++r) {
        lines->go(r);
        if (lines->deleted() || xb::alltrim(text(*lines, "id_obj")) != k || logical(*lines, "nedoda")) continue;
        open += num(*lines, "mnozstvo") - num(*lines, "real_mnoz");
      }
      RowLock lock(*hd, at);
      if (!lock.ok()) continue;
      const bool done = std::fabs(open) < 1e-9;
      // The header is written only when its flag really changes.
      if (logical(*hd, "real_ok") != done) hd->replace("real_ok", Value::logical(done));
    }
  } catch (const std::exception& e) {
    xb::logMessage(std::string("Stav objednavok: ") + e.what());
  }
  return Value::logical(true);
}

namespace {

// One issue row of the saved document.
struct IssueRow {
  std::string item;
  double nak_cena = 0, mnozstvo = 0, pr_cena = 0;
};

// Card facts the fulfilment test needs: found, and the group.
bool packagingCard(skladengine& e, const std::string& item, bool& found) {
  // The lookup leaves its result in the cursor `_objkarta`, which is closed again below so that
  // the next line starts without the previous card.
  Args look{C(item), C("_objkarta")};
  found = e.najdisklcislo(look).asBool();
  bool pack = false;
  if (found)
    if (xb::Cursor* c = xb::session().cursor("_objkarta"); c && !c->eof()) {
      // An empty s_cob means no card counts as packaging. Without that test, every group would
      // start with the empty prefix and every line would be left out of the fulfilment test.
      const std::string prefix = xb::alltrim(xb::setting<std::string>("s_cob", ""));
      pack = !prefix.empty() && xb::alltrim(text(*c, "skupina")).rfind(prefix, 0) == 0;
    }
  if (xb::session().used("_objkarta")) xb::session().closeAlias("_objkarta");
  return pack;
}

// An order line as the delivery reads it.
struct OrderLine {
  double ref = 0;
  std::string item;
  double mnozstvo = 0, real_mnoz = 0, vyuctovane = 0;
  bool praca = false;
};

// Returns every undeleted line of the order, finished ones and work lines included; the callers do
// their own filtering. An empty result can also mean that the table or query failed.
std::vector<OrderLine> orderLines(const std::string& key) {
  std::vector<OrderLine> out;
  if (sqlFirm()) {
    auto rs = query("select id_riadok, skl_cislo, mnozstvo, real_mnoz, vyuctovane, praca from o_polozky "
                    "where rtrim(id_obj) = ?p1 order by id_riadok",
                    {C(key)});
    if (!rs) return out;
    for (size_t r = 0; r < rs->rows.size(); ++r) {
      Value it = column(*rs, r, "skl_cislo"), pr = column(*rs, r, "praca");
      // `praca` may arrive as a logical or as a number, depending on the column; NULL and text
      // count as false.
      out.push_back({numOf(*rs, r, "id_riadok"), it.isText() ? it.str() : std::string(), numOf(*rs, r, "mnozstvo"),
                     numOf(*rs, r, "real_mnoz"), numOf(*rs, r, "vyuctovane"),
                     pr.kind() == xb::Kind::Logical ? pr.asBool() : (pr.kind() != xb::Kind::Null && !pr.isText() && pr.toDouble() != 0)});
    }
    return out;
  }
  xb::Cursor* lines = openTable("o_polozky", 1);
  if (!lines) return out;
  if (xb::dbf::Table* t = lines->table()) t->dropReadCache();
  for (uint32_t r = 1; r <= lines->reccount(); ++r) {
    lines->go(r);
    if (lines->deleted() || xb::alltrim(text(*lines, "id_obj")) != key) continue;
    out.push_back({double(r), text(*lines, "skl_cislo"), num(*lines, "mnozstvo"), num(*lines, "real_mnoz"),
                   num(*lines, "vyuctovane"), logical(*lines, "praca")});
  }
  return out;
}

// Marks the received order fulfilled at once.
void markFulfilled(const std::string& key) {
  if (sqlFirm()) {
    execute("update o_dokl set real_ok = 1 where rtrim(id_obj) = ?p1", {C(key)});
    return;
  }
  xb::Cursor* hd = openTable("o_dokl", 1);
  if (!hd || !hd->hasField("real_ok")) return;
  Unbuffered atOnce(hd);
  for (uint32_t r = 1; r <= hd->reccount(); ++r) {
    hd->go(r);
    if (hd->deleted() || xb::alltrim(text(*hd, "id_obj")) != key) continue;
    RowLock lock(*hd, r);
    // If the lock is not obtained the header stays unmarked. Nothing here tries again.
    if (lock.ok() && !logical(*hd, "real_ok")) hd->replace("real_ok", Value::logical(true));
    break;
  }
}

// The card rows changed on DBF are saved with the stored value plus this
// change, as the save writes them.
void saveCards() {
  // On SQL Server the reservation statements have already changed druh_skl directly, so there is
  // nothing pending. On DBF a card that cannot be written now has its change put aside by
  // writeCardsAfterCommit.
  if (sqlFirm()) return;
  if (xb::Cursor* c = xb::session().cursor("druh_skl"); c && c->hasPending()) stock::writeCardsAfterCommit(*c);
}

}  // namespace

// Books the issue document `id_dl` as delivery of the order `id_obj`: it raises vyuctovane, lowers
// the reservations, then tests whether the order is complete. The document's rows must already be
// stored, as they are read back from skl_poh and skl_pnc. A document without an order is left
// alone.
Value skladengine::obj_parrez(Args&) {
  try {
    auto fa = faObject();
    const std::string key = xb::alltrim(memberText(fa, "id_obj"));
    const std::string doc = xb::alltrim(memberText(fa, "id_dl"));
    if (key.empty()) return Value::logical(true);
    xb::SelectGuard keep;
    const bool sql = sqlFirm();
    // 1. The document's issue rows and the price of its first pairing per item.
    std::vector<IssueRow> issued;
    std::map<std::string, double> paired;
    if (sql) {
      auto rs = query("select skl_cislo, nak_cena, mnozstvo, pr_cena from skl_poh where id_dl = ?p1 and pr_vyd = 'V' "
                      "order by id_riadok",
                      {C(doc)});
      if (rs)
        for (size_t r = 0; r < rs->rows.size(); ++r) {
          Value it = column(*rs, r, "skl_cislo");
          issued.push_back({it.isText() ? it.str() : std::string(), numOf(*rs, r, "nak_cena"),
                            numOf(*rs, r, "mnozstvo"), numOf(*rs, r, "pr_cena")});
        }
      auto pn = query("select skl_cislo, nak_cena from skl_pnc where id_dl = ?p1 and pr_vyd = 'V' order by id_riadok",
                      {C(doc)});
      if (pn)
        for (size_t r = 0; r < pn->rows.size(); ++r) {
          Value it = column(*pn, r, "skl_cislo");
          const std::string item = xb::alltrim(it.isText() ? it.str() : std::string());
          // The first pairing of an item sets its price; later pairings at other prices are
          // ignored.
          if (!paired.count(item)) paired[item] = numOf(*pn, r, "nak_cena");
        }
    } else {
      if (xb::Cursor* poh = openTable("skl_poh", 3)) {
        for (uint32_t r = 1; r <= poh->reccount(); ++r) {
          poh->go(r);
          if (poh->deleted() || xb::alltrim(text(*poh, "id_dl")) != doc || xb::alltrim(text(*poh, "pr_vyd")) != "V")
            continue;
          issued.push_back({text(*poh, "skl_cislo"), num(*poh, "nak_cena"), num(*poh, "mnozstvo"), num(*poh, "pr_cena")});
        }
      }
      if (xb::Cursor* pnc = openTable("skl_pnc", 3)) {
        for (uint32_t r = 1; r <= pnc->reccount(); ++r) {
          pnc->go(r);
          if (pnc->deleted() || xb::alltrim(text(*pnc, "id_dl")) != doc || xb::alltrim(text(*pnc, "pr_vyd")) != "V")
            continue;
          const std::string item = xb::alltrim(text(*pnc, "skl_cislo"));
          if (!paired.count(item)) paired[item] = num(*pnc, "nak_cena");
        }
      }
    }
    // 2.-3. Delivered quantities and prices on the first line of each item.
    xb::Cursor* lines = sql ? nullptr : openTable("o_polozky", 1);
    std::vector<OrderLine> order = orderLines(key);
    {
      // The braces end this guard before the fulfilment test below reads the lines again.
      Unbuffered atOnce(lines);
      for (const auto& row : issued) {
        const std::string item = xb::alltrim(row.item);
        for (auto& line : order) {
          if (xb::alltrim(line.item) != item) continue;
          const auto price = paired.find(item);
          if (sql) {
            // The row's id is ?p2 in both forms and the optional price comes last as ?p3, so the
            // where clause does not depend on whether a price was found. Keep the order of the
            // vector in step with these numbers.
            std::string upd = "update o_polozky set vyuctovane = isnull(vyuctovane, 0) + ?p1";
            std::vector<Value> p{Value::number(row.mnozstvo, 12, 3)};
            if (price != paired.end()) {
              upd += ", nak_cena = ?p3";
              p.push_back(Value::integer(int64_t(line.ref)));
              p.push_back(Value::number(price->second, 12, 3));
            } else {
              p.push_back(Value::integer(int64_t(line.ref)));
            }
            execute(upd + " where id_riadok = ?p2", p);
            line.vyuctovane += row.mnozstvo;
          } else if (lines) {
            RowLock lock(*lines, uint32_t(line.ref));
            if (lock.ok()) {
              // Added to the value read under the lock, not to the one in `order`, so a delivery
              // booked by another workstation in between is kept.
              line.vyuctovane = num(*lines, "vyuctovane") + row.mnozstvo;
              Put put{{"vyuctovane", N(line.vyuctovane)}};
              if (price != paired.end()) put.emplace_back("nak_cena", N(price->second));
              write(*lines, put);
            }
          }
          // Only the first line with the item takes the quantity. Several issue rows of one item
          // add up on that same line.
          break;
        }
        // This runs for each issued row, even when the order has no line for its item or the line
        // could not be locked.
        Args a{C(xb::rtrim(row.item)), N(row.mnozstvo), C("R")};
        kar_rez_zrus(a);
      }
    }
    // 4.-5. Fulfilment: no open line that counts is left.
    const bool eob = xb::setting<bool>("s_eob", false);
    bool open = false;
    // The lines are read again, so the test sees the quantities just written. With 10 ordered, 4
    // in real_mnoz and 6 in vyuctovane nothing is open. Work lines (`praca`) never hold an order
    // open.
    for (const auto& line : orderLines(key)) {
      if (line.praca || !(line.mnozstvo - line.real_mnoz - line.vyuctovane > 0)) continue;
      if (eob) {
        bool found = false;
        const bool pack = packagingCard(*this, line.item, found);
        // With s_eob on, a line whose card is not found or is packaging does not keep the order
        // open.
        if (!found || pack) continue;
      }
      open = true;
      break;
    }
    // The o_uznok flag marks the order fulfilled even with open lines. An order without any lines
    // is marked too, since nothing sets `open`.
    if (!open || flag("o_uznok")) markFulfilled(key);
    saveCards();
  } catch (const std::exception& e) {
    xb::logMessage(std::string("Vyuctovanie objednavky: ") + e.what());
  }
  return Value::logical(true);
}

// Closes the whole order regardless of what was issued: each line's vyuctovane becomes its ordered
// quantity and the header is marked fulfilled without a test.
Value skladengine::obj_parpelorn(Args&) {
  try {
    auto fa = faObject();
    const std::string key = xb::alltrim(memberText(fa, "id_obj"));
    if (key.empty()) return Value::logical(true);
    const std::string whs = xb::alltrim(memberText(fa, "sklad"));
    // For warehouses whose code starts with 03 or 04 the reservations stay; only the lines and the
    // header are changed.
    const bool keepReserved = whs.rfind("03", 0) == 0 || whs.rfind("04", 0) == 0;
    xb::SelectGuard keep;
    const bool sql = sqlFirm();
    xb::Cursor* lines = sql ? nullptr : openTable("o_polozky", 1);
    {
      Unbuffered atOnce(lines);
      for (const auto& line : orderLines(key)) {
        if (sql) {
          execute("update o_polozky set vyuctovane = mnozstvo where id_riadok = ?p1", {Value::integer(int64_t(line.ref))});
        } else if (lines) {
          RowLock lock(*lines, uint32_t(line.ref));
          // The quantity is taken from the locked row, so a change made since orderLines read it
          // is respected.
          if (lock.ok()) write(*lines, {{"vyuctovane", N(num(*lines, "mnozstvo"))}});
        }
        if (keepReserved || xb::alltrim(line.item).empty()) continue;
        if (sql) {
          // The floor is part of the statement because kar_rez_zrus subtracts without one on SQL
          // Server: a reservation of 3 less 5 becomes 0, not -2. The full ordered quantity is
          // subtracted, whatever was delivered earlier. SQL Server ignores trailing blanks in the
          // comparison, so the trimmed number finds a padded one.
          execute("update druh_skl set rez_obj = case when rez_obj - ?p1 < 0 then 0 else rez_obj - ?p2 end "
                  "where skl_cislo = ?p3",
                  {Value::number(line.mnozstvo, 12, 3), Value::number(line.mnozstvo, 12, 3), C(xb::rtrim(line.item))});
        } else {
          // The reservation falls to 0 at the lowest.
          Args a{C(xb::rtrim(line.item)), N(line.mnozstvo), C("R")};
          kar_rez_zrus(a);
        }
      }
    }
    markFulfilled(key);
    // Comes after all lines, so the card changes of the whole order are written together.
    saveCards();
  } catch (const std::exception& e) {
    xb::logMessage(std::string("Vyuctovanie objednavky: ") + e.what());
  }
  return Value::logical(true);
}

}  // namespace trav
