// The small questions the line entry, the stock check and posting ask about
// an item: last purchase price, reservations on received orders, purchase
// orders due, recent sales, packaging balance, ordering blocks, extra EAN
// codes and notes, VAT rates of a year, and the quantities that open
// documents announce on SQL Server.
#include <algorithm>
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "stock/job_rows.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_tables.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using jobrows::trimmed;

namespace {

// A missing argument and one that is not text both give an empty string, so the methods below need
// no test of the argument count.
std::string argText(const skladengine::Args& a, size_t i) {
  return i < a.size() && a[i].isText() ? xb::alltrim(a[i].str()) : std::string();
}

// True when the table is open, whether it was before or is opened now. The guard keeps the
// caller's selected area.
bool openQuiet(const char* name) {
  xb::SelectGuard keep;
  if (xb::session().used(name)) return true;
  return opendbf(Value::character(name));
}

// The day of a date, or of a datetime (a server's smalldatetime column).
int32_t dayOf(const Value& v) {
  // 0 stands for no date, be it a null or another kind of value. The callers rely on this when
  // they test for a day above 0.
  if (v.isNull()) return 0;
  if (v.kind() == xb::Kind::Date) return v.julian();
  if (v.kind() == xb::Kind::DateTime) return xb::datetimeDay(v.dtMs());
  return 0;
}

// One number of a server query (first column of the first row); `fallback`
// when the query failed or gave nothing.
double serverNumber(int h, const std::string& sql, const std::vector<Value>& params, double fallback = 0) {
  auto rs = stocklookup::query(h, sql, params);
  // A failed query, an empty result and a first value that is not a number all end in the
  // fallback, so callers cannot tell them from a real value equal to it.
  if (!rs || rs->rows.empty() || rs->rows[0].empty() || !rs->rows[0][0].isNumeric()) return fallback;
  return rs->rows[0][0].toDouble();
}

// Walks the rows of a DBF table in table order, deleted ones left out.
template <class F>
void eachRow(xb::Cursor& c, F f) {
  // The callback returns true to go on and false to stop, and a stopped walk leaves the cursor on
  // that row. The row count is taken once, so rows added during the walk are not visited.
  const uint32_t n = c.reccount();
  for (uint32_t r = 1; r <= n; ++r) {
    c.go(r);
    if (c.deleted()) continue;
    if (!f(c)) break;
  }
}

}  // namespace

// The price on the newest receipt of the item, from the server in one query or from the two
// movement tables by a walk. 0 means that there is no receipt or that the reading failed, in which
// case the error goes to the log.
Value skladengine::najdiposnc(Args& a) {
  const std::string item = argText(a, 0);
  try {
    if (orders::sqlFirm()) {
      return Value::number(serverNumber(jobrows::secondConnection(),
                                        "SELECT TOP 1 p.nak_cena FROM skl_poh p JOIN skl_dokl h ON h.id_dl = p.id_dl "
                                        "WHERE p.skl_cislo = ?p1 AND h.pr_vyd = 'P' ORDER BY h.datum DESC",
                                        {Value::character(item)}));
    }
    if (!openQuiet("skl_dokl") || !openQuiet("skl_poh")) return Value::number(0);
    auto& s = xb::session();
    // Below any real day, so that a receipt without a date (day 0) can still give a price when
    // there is no better one.
    int32_t best = -1;
    double price = 0;
    // The rows of the movement view: received, above 0, not a transfer.
    jobrows::storedMovements(s.need("skl_poh"), s.need("skl_dokl"), false, [&](xb::Cursor& p, xb::Cursor& h) {
      if (trimmed(p, "skl_cislo") != item || trimmed(p, "pr_vyd") != "P" || orders::num(p, "mnozstvo") <= 0 ||
          trimmed(h, "druh_poh") == "09")
        return false;
      const int32_t d = dayOf(h.get("datum"));
      // Only a later day replaces the price, so of two receipts on the same day the one met first
      // stays.
      if (d > best) best = d, price = orders::num(p, "nak_cena");
      return true;
    });
    return Value::number(price);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("najdiposnc: ") + e.what());
    return Value::number(0);
  }
}

// Collects the received orders for an item into a cursor. With an alias in the second argument the
// cursor is the result and stays open for the caller; without one the open quantities are added up
// and the helper cursor is closed again.
Value skladengine::zistiaktrez(Args& a) {
  const std::string item = argText(a, 0);
  const std::string given = argText(a, 1);
  const std::string alias = given.empty() ? "docas" : given;
  auto& s = xb::session();
  try {
    if (orders::sqlFirm()) {
      if (!jobrows::serverInto(jobrows::secondConnection(), "SELECT * FROM objprij WHERE skl_cislo = ?p1 ORDER BY datum DESC",
                               {Value::character(item)}, alias))
        return Value::number(0);
    } else {
      if (!openQuiet("o_polozky") || !openQuiet("o_dokl")) return Value::number(0);
      struct Order {
        std::string id;
        double mnozstvo = 0, obj = 0, real = 0;
      };
      // One entry for each order: an item on two lines of the same order, 5 and 3 pieces, becomes
      // one row of 8. Invoiced quantities are added to the delivered ones.
      std::vector<Order> sums;
      eachRow(s.need("o_polozky"), [&](xb::Cursor& c) {
        if (trimmed(c, "skl_cislo") != item) return true;
        const std::string id = trimmed(c, "id_obj");
        auto it = std::find_if(sums.begin(), sums.end(), [&](const Order& o) { return o.id == id; });
        if (it == sums.end()) it = sums.insert(sums.end(), Order{id});
        it->mnozstvo += orders::num(c, "mnozstvo");
        it->obj += orders::num(c, "obj_mnoz");
        it->real += orders::num(c, "real_mnoz") + orders::num(c, "vyuctovane");
        return true;
      });
      using xb::dbf::field;
      xb::Cursor& h = s.need("o_dokl");
      struct Row {
        Order o;
        uint32_t header;
        int32_t datum;
      };
      std::vector<Row> rows;
      for (const Order& o : sums) {
        // Record numbers start at 1, so 0 means that the order has no header; such an order is
        // left out.
        uint32_t at = 0;
        eachRow(h, [&](xb::Cursor& c) {
          if (trimmed(c, "id_obj") != o.id) return true;
          at = c.recno();
          return false;
        });
        if (!at) continue;
        h.go(at);
        rows.push_back({o, at, dayOf(h.get("datum"))});
      }
      // Newest first, as the server query sorts them; orders of the same day keep the sequence in
      // which they were met.
      std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.datum > y.datum; });
      // The name may still be taken by the cursor of an earlier call, which has to go before a new
      // one is created.
      if (s.used(alias)) s.closeAlias(alias);
      const stock::KeyWidths w = stock::keyWidths();
      xb::SelectGuard keep;
      xb::Cursor& out = s.createCursor(
          alias, {field("id_obj", 'C', 14), field("mnozstvo", 'N', 14, 3), field("obj_mnoz", 'N', 14, 3),
                  field("real_mnoz", 'N', 14, 3), field("zakazka", 'C', 10), field("partner", 'C', w.partner),
                  field("datum", 'D', 8), field("obj_cislo", 'C', 10), field("real_ok", 'L', 1), field("dat_term", 'D', 8)});
      for (const Row& r : rows) {
        // Each row keeps the record number of its header, so the remaining fields are read from
        // there without a second search.
        h.go(r.header);
        out.appendBlank();
        out.replace({{"id_obj", Value::character(r.o.id)},
                     {"mnozstvo", Value::number(r.o.mnozstvo)},
                     {"obj_mnoz", Value::number(r.o.obj)},
                     {"real_mnoz", Value::number(r.o.real)},
                     {"zakazka", Value::character(trimmed(h, "zakazka"))},
                     {"partner", Value::character(trimmed(h, "partner"))},
                     {"datum", h.get("datum")},
                     {"obj_cislo", Value::character(trimmed(h, "obj_cislo"))},
                     {"real_ok", Value::logical(orders::logical(h, "real_ok"))},
                     {"dat_term", h.get("dat_term")}});
      }
      out.goTop();
    }
    // The caller asked for the rows, not for the sum, so the 0 here says nothing about
    // reservations.
    if (!given.empty()) return Value::number(0);
    xb::Cursor& c = s.need(alias);
    int32_t limit = 0;
    // The horizon counts from the document's date, or from today without one. Friday and Saturday
    // are first moved to Sunday: a document of Friday with `nrezdni` 3 reaches to Wednesday. With
    // `nrezdni` at 0 the limit stays 0 and there is no horizon.
    if (nrezdni > 0) {
      int32_t ref = xb::today();
      if (auto fa = faObject()) {
        Value d = xb::propertyValue(fa, "datum");
        if (d.kind() == xb::Kind::Date && d.julian() > 0) ref = d.julian();
      }
      const int dow = xb::dayOfWeek(ref);  // 6 Friday, 7 Saturday
      if (dow == 6) ref += 2;
      else if (dow == 7) ref += 1;
      limit = ref + int32_t(nrezdni);
    }
    double total = 0;
    for (c.goTop(); !c.eof(); c.skip()) {
      // The cursor built here holds `real_ok` as a logical field, while one from the server may
      // hold it as a number, so both forms are tested.
      if (c.deleted() || orders::logical(c, "real_ok") ||
          (c.fieldType("real_ok") == 'N' && orders::num(c, "real_ok") != 0))
        continue;
      const int32_t due = dayOf(c.get("dat_term"));
      // An order without a due date is counted whatever the horizon.
      if (limit > 0 && due > 0 && due > limit) continue;
      // What is still to be delivered: 10 ordered with 4 delivered adds 6.
      total += orders::num(c, "mnozstvo") - orders::num(c, "real_mnoz");
    }
    s.closeAlias(alias);
    return Value::number(total);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zistiaktrez: ") + e.what());
    return Value::number(0);
  }
}

// Adds up what is still to come on purchase orders due by a reference day. That day is the one
// before the date on the proposal form, else before the document's term, else before `objdatter`.
Value skladengine::zistivobj(Args& a) {
  const std::string item = argText(a, 0);
  try {
    int32_t ref = 0;
    auto& vs = xb::vars();
    // The suite's proposal form, when it is open, sets the horizon.
    if (vs.type("o_vysziad") == 'O') {
      if (auto o = vs.get("o_vysziad").obj(); o && o->hasProperty("skl")) {
        Value skl = o->get("skl");
        if (skl.kind() == xb::Kind::Object && skl.obj() && skl.obj()->hasProperty("objdatkon"))
          ref = dayOf(skl.obj()->get("objdatkon")) - 1;
      }
    }
    // Also reached when the form is open but its date is empty: day 0 less 1 gives -1, which
    // counts as no horizon.
    if (ref <= 0) {
      if (auto fa = faObject()) {
        // Yesterday holds for a document without a term; a valid term replaces it.
        ref = xb::today() - 1;
        Value d = xb::propertyValue(fa, "dattermin");
        if (d.kind() == xb::Kind::Date && d.julian() > 0) ref = d.julian() - 1;
      } else {
        ref = dayOf(objdatter) - 1;
      }
    }
    // These orders are read from the server only, so with local tables the answer is 0.
    if (!orders::sqlFirm()) return Value::number(0);
    return Value::number(serverNumber(jobrows::secondConnection(),
                                      "SELECT SUM(mnozstvo - real_mnoz) FROM objvyst WHERE skl_cislo = ?p1 AND "
                                      "ISNULL(real_ok, 0) = 0 AND dat_term <= ?p2",
                                      {Value::character(item), Value::date(ref)}));
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zistivobj: ") + e.what());
    return Value::number(0);
  }
}

Value skladengine::zistiobrat(Args& a) {
  const std::string item = argText(a, 0);
  // The first day belongs to the period: with `nobrdni` 30 a sale made exactly 30 days ago still
  // counts.
  const int32_t from = xb::today() - int32_t(nobrdni);
  try {
    if (orders::sqlFirm())
      return Value::number(serverNumber(jobrows::secondConnection(),
                                        "SELECT SUM(mnozstvo) FROM spredaje WHERE skl_cislo = ?p1 AND datum >= ?p2",
                                        {Value::character(item), Value::date(from)}));
    if (!openQuiet("skl_dokl") || !openQuiet("skl_poh")) return Value::number(0);
    auto& s = xb::session();
    double sum = 0;
    jobrows::storedMovements(s.need("skl_poh"), s.need("skl_dokl"), false, [&](xb::Cursor& p, xb::Cursor& h) {
      const std::string kind = trimmed(h, "druh_poh");
      // Only issues of the kinds 01, 02 and 08 count as sales; every other movement of the item is
      // passed over.
      if (trimmed(p, "skl_cislo") != item || trimmed(p, "pr_vyd") != "V" || dayOf(h.get("datum")) < from ||
          (kind != "01" && kind != "02" && kind != "08"))
        return false;
      sum += orders::num(p, "mnozstvo");
      return true;
    });
    return Value::number(sum);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zistiobrat: ") + e.what());
    return Value::number(0);
  }
}

// Balance of packaging between the firm and a partner: receipts add, issues subtract, so 10
// received and 4 issued leave 6. It is kept on the server only, and local tables give 0.
Value skladengine::zistiobalkonto(Args& a) {
  const std::string item = argText(a, 0), partner = argText(a, 1);
  if (!orders::sqlFirm()) return Value::number(0);
  try {
    auto& vs = xb::vars();
    // The period is optional: a variable that is missing or not a number reads as 0 months.
    const double months = vs.type("s_obtm") == 'N' ? vs.get("s_obtm").toDouble() : 0;
    const int32_t today = xb::today();
    // A month is taken as 30 days, so 3 months go back 90 days. Without a period the sum starts at
    // the beginning of 1990.
    const int32_t start = months > 0 ? today - int32_t(months * 30) : xb::julianFromYmd(1990, 1, 1);
    const int h = jobrows::secondConnection();
    double total = serverNumber(h,
                                "SELECT SUM(CASE WHEN pr_vyd = 'P' THEN mnozstvo ELSE -mnozstvo END) FROM spohyby "
                                "WHERE partner = ?p1 AND skl_cislo = ?p2 AND datum >= ?p3 AND datum <= ?p4",
                                {Value::character(partner), Value::character(item), Value::date(start), Value::date(today)});
    auto rs = stocklookup::query(h, "SELECT TOP 1 mnozstvo, datum FROM s_obalps WHERE skl_cislo = ?p1 AND partner = ?p2",
                                 {Value::character(item), Value::character(partner)});
    if (rs && !rs->rows.empty()) {
      const Value q = orders::column(*rs, 0, "mnozstvo"), d = orders::column(*rs, 0, "datum");
      // The stored quantity is added only when its date falls within the period; one without a
      // date gives day 0 and is left out.
      if (q.isNumeric() && dayOf(d) >= start) total += q.toDouble();
    }
    return Value::number(total);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zistiobalkonto: ") + e.what());
    return Value::number(0);
  }
}

Value skladengine::zistiblok(Args& a) {
  const std::string item = argText(a, 0);
  // True means that ordering is free. Without a server or without a proper date in the second
  // argument there is nothing to test, and the item passes.
  if (!orders::sqlFirm() || a.size() < 2 || a[1].kind() != xb::Kind::Date) return Value::logical(true);
  const double n = serverNumber(jobrows::secondConnection(),
                                "SELECT COUNT(*) FROM druh_skl_blok WHERE skl_cislo = ?p1 AND termin = ?p2",
                                {Value::character(item), a[1]}, 0);
  // A failed query gives the fallback 0 and so counts as no block.
  return Value::logical(n <= 0);
}

// Adds up the quantities of the lines in `skv` whose `sn_in` names the given parent. An empty
// parent gives 0 at once, as it would otherwise match every line without one.
Value skladengine::zistirezdokl(Args& a) {
  const std::string parent = argText(a, 0);
  xb::Cursor* skv = xb::session().cursor("skv");
  if (!skv || parent.empty()) return Value::number(0);
  // The walk moves the pointer of the very cursor the user is working in, so the record is noted
  // here and restored below. 0 marks a cursor at its end, which is not moved back.
  const uint32_t keepRec = skv->eof() ? 0 : skv->recno();
  double sum = 0;
  eachRow(*skv, [&](xb::Cursor& c) {
    if (trimmed(c, "sn_in") == parent) sum += orders::num(c, "mnozstvo");
    return true;
  });
  if (keepRec >= 1 && keepRec <= skv->reccount()) skv->go(keepRec);
  return Value::number(sum);
}

// Loads the two VAT rates of the year of the given date into `dph1` and `dph2`. When the year is
// not found the answer is false and both keep their former values.
Value skladengine::zistisadzbydph(Args& a) {
  if (a.empty() || dayOf(a[0]) <= 0) return Value::logical(false);
  // The year is compared as text, so a date in 2010 looks for "2010".
  const std::string year = std::to_string(xb::ymdFromJulian(a[0].julian()).year);
  try {
    if (orders::sqlFirm()) {
      auto rs = stocklookup::query(jobrows::secondConnection(), "SELECT sadzba1, sadzba2 FROM u_dphobd WHERE rok = ?p1",
                                   {Value::character(year)});
      if (!rs || rs->rows.empty()) return Value::logical(false);
      const Value s1 = orders::column(*rs, 0, "sadzba1"), s2 = orders::column(*rs, 0, "sadzba2");
      // Each rate is taken over by itself; one that is not a number leaves the former value of
      // that rate in place.
      if (s1.isNumeric()) dph1 = s1.toDouble();
      if (s2.isNumeric()) dph2 = s2.toDouble();
      return Value::logical(true);
    }
    if (!openQuiet("u_dphobd")) return Value::logical(false);
    bool found = false;
    eachRow(xb::session().need("u_dphobd"), [&](xb::Cursor& c) {
      if (trimmed(c, "rok") != year) return true;
      dph1 = orders::num(c, "sadzba1");
      dph2 = orders::num(c, "sadzba2");
      found = true;
      return false;
    });
    return Value::logical(found);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zistisadzbydph: ") + e.what());
    return Value::logical(false);
  }
}

// Copies up to four extra EANs of an item into the fields ean1 to ean4 of the current line, in
// `skv` unless another alias is given. The line must exist; at the end of the cursor the answer is
// false.
Value skladengine::zapiseankody(Args& a) {
  const std::string item = argText(a, 0);
  std::string alias = argText(a, 1);
  if (alias.empty()) alias = "skv";
  xb::Cursor* line = xb::session().cursor(alias);
  if (!line || line->eof()) return Value::logical(false);
  try {
    std::vector<std::string> codes;
    if (orders::sqlFirm()) {
      auto rs = stocklookup::query(jobrows::secondConnection(), "SELECT ean FROM druh_skl_ean WHERE skl_cislo = ?p1",
                                   {Value::character(item)});
      if (rs)
        for (size_t r = 0; r < rs->rows.size() && codes.size() < 4; ++r) {
          const Value v = orders::column(*rs, r, "ean");
          codes.push_back(v.isText() ? xb::alltrim(v.str()) : std::string());
        }
    } else if (openQuiet("druh_skl_ean")) {
      eachRow(xb::session().need("druh_skl_ean"), [&](xb::Cursor& c) {
        if (trimmed(c, "skl_cislo") != item) return true;
        codes.push_back(trimmed(c, "ean"));
        // Ends the walk at the fourth code, since there is no field for a fifth.
        return codes.size() < 4;
      });
    }
    // The slot advances with every row, also one without a code.
    std::vector<std::pair<std::string, Value>> put;
    // Fields beyond the last code are written empty, so that codes of a card entered earlier do
    // not stay on the line: two codes fill ean1 and ean2 and clear ean3 and ean4. A field the
    // cursor lacks is passed over.
    for (int i = 1; i <= 4; ++i) {
      const std::string f = "ean" + std::to_string(i);
      if (line->hasField(f))
        put.emplace_back(f, Value::character(size_t(i) <= codes.size() ? codes[size_t(i - 1)] : std::string()));
    }
    line->replace(put);
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zapiseankody: ") + e.what());
    return Value::logical(false);
  }
}

// Brings the item's stored note into the line's `poznpol`. A line that already has text in
// `poznamka` is left alone and the answer is false.
Value skladengine::zapispozn(Args& a) {
  const std::string item = argText(a, 0);
  xb::Cursor* skv = xb::session().cursor("skv");
  if (!skv || skv->eof() || !trimmed(*skv, "poznamka").empty()) return Value::logical(false);
  try {
    std::string note;
    bool found = false;
    if (orders::sqlFirm()) {
      auto rs = stocklookup::query(jobrows::secondConnection(), "SELECT poznamka FROM druh_skl_pozn WHERE kluc = ?p1",
                                   {Value::character(item)});
      if (rs && !rs->rows.empty()) {
        const Value v = orders::column(*rs, 0, "poznamka");
        // A null note counts as not found, so `poznpol` is not overwritten with an empty text.
        found = v.isText();
        if (found) note = v.str();
      }
    } else if (openQuiet("druh_skl_pozn")) {
      eachRow(xb::session().need("druh_skl_pozn"), [&](xb::Cursor& c) {
        if (trimmed(c, "kluc") != item) return true;
        note = c.get("poznamka").isText() ? c.get("poznamka").str() : std::string();
        found = true;
        return false;
      });
    }
    // Trailing blanks are cut before writing. The answer tells whether a note was found, also when
    // the cursor has no field to take it.
    if (found && skv->hasField("poznpol")) skv->replace("poznpol", Value::character(xb::rtrim(note)));
    return Value::logical(found);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zapispozn: ") + e.what());
    return Value::logical(false);
  }
}

namespace {

// Open documents announce their quantities only on the server, with `s_vvp` switched on, and
// neither in mode P nor for orders. Both methods below ask this first, so writing and reading
// follow the same rule.
bool announcing(const skladengine& e) {
  auto& vs = xb::vars();
  return orders::sqlFirm() && vs.type("s_vvp") == 'L' && vs.get("s_vvp").asBool() && e.prvyd != "P" && !e.lobjed;
}

}  // namespace

// Brings the line's announcement up to date with its present card, quantity and key; kmnozstvo
// calls it after it has put a quantity back to 1. It only updates an existing row of today, found
// by the document's `id_skv` and the line's `idr_skv`, and does not insert one.
Value skladengine::kar_rezskv_zapis(Args&) {
  xb::Cursor* skv = xb::session().cursor("skv");
  if (!announcing(*this) || !skv || skv->eof()) return Value::logical(false);
  auto fa = faObject();
  const std::string wh = xb::alltrim(orders::memberText(fa, "sklad"));
  const int64_t n = orders::execute(
      "UPDATE _skvrez SET sklad = ?p1, skl_cislo = ?p2, mnozstvo = ?p3, kluc = ?p4 WHERE id_skv = ?p5 AND "
      "idr_skv = ?p6 AND CAST(datcas AS DATE) = CAST(GETDATE() AS DATE)",
      {Value::character(wh), Value::character(trimmed(*skv, "sklcis")), Value::number(orders::num(*skv, "mnozstvo")),
       Value::character(trimmed(*skv, "kluc")), Value::character(xb::alltrim(id_skv)),
       Value::number(orders::num(*skv, "idr_skv"))});
  // An update that met no row also counts as success; only a negative count is a failure.
  return Value::logical(n >= 0);
}

// What the other lines have announced for the same card and warehouse. Only the row matching both
// the document and the line is left out, so further lines of the same document count: with 5 on
// this line, 3 on the next and 4 in another document the answer is 7.
Value skladengine::kar_rezskv_zisti(Args&) {
  xb::Cursor* skv = xb::session().cursor("skv");
  if (!announcing(*this) || !skv || skv->eof()) return Value::number(0);
  auto fa = faObject();
  const std::string wh = xb::alltrim(orders::memberText(fa, "sklad"));
  return Value::number(serverNumber(
      jobrows::secondConnection(),
      "SELECT SUM(mnozstvo) FROM _skvrez WHERE sklad = ?p1 AND skl_cislo = ?p2 AND NOT (id_skv = ?p3 AND idr_skv = ?p4)",
      {Value::character(wh), Value::character(trimmed(*skv, "sklcis")), Value::character(xb::alltrim(id_skv)),
       Value::number(orders::num(*skv, "idr_skv"))}));
}

}  // namespace trav
