// Purchase value written back into the document headers: the summaries of
// issues and transfers (`_sdlisty`) and of receipts (`_spdlisty`), their
// write-back into `skl_dokl.nak_cena`, and the lines of the edited issue at
// the prices of the layers they consumed (`skvn`).
//
// The intermediate groupings stay in memory, so two users running the
// write-back at once never share a work file. On DBF the headers are
// rewritten in one table transaction, each row locked and read afresh
// before its value changes: a failure part-way leaves every previous value,
// and a concurrent save keeps its other fields.
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using stockwork::C;
using stockwork::N;
using stockwork::noWait;

namespace {

// Rounds halves away from zero. The tiny nudge makes up for binary fractions: 1.005 times 100 is
// stored slightly below 100.5 and would round to 100, but with the nudge it becomes 101 and the
// result is 1.01.
double rnd(double v, int places) {
  const double f = std::pow(10.0, places);
  return std::round(v * f + (v >= 0 ? 1e-9 : -1e-9)) / f;
}

// A missing column reads as an empty string. Leading blanks are kept, so keys built here must be
// compared with keys built the same way.
std::string rtrimOf(const xb::Cursor& c, const char* f) { return c.hasField(f) ? xb::rtrim(c.get(f).str()) : std::string(); }

// The rows of a table read in record order (deleted rows left out); `fn`
// sees the cursor on each row.
template <class F>
bool eachRow(const std::string& table, F fn) {
  // False means that the table could not be opened and `fn` did not run. The cursor is shared and
  // keeps moving, so `fn` has to copy what it needs from a row.
  xb::Cursor* c = stockwork::ensureOpen(table);
  if (!c) return false;
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    if (!c->deleted()) fn(*c);
  }
  return true;
}

// Replaces any cursor of that alias, so references to the old one must not be used afterwards.
// Callers work through the returned reference and need not select it.
xb::Cursor& freshCursor(const std::string& alias, const std::vector<xb::FieldDef>& fields) {
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
  xb::SelectGuard keep;
  return s.createCursor(alias, fields);
}

// Totals of one document. The amounts are added up over its groups, while `sklad` and `zlava` hold
// a single group's value.
struct DocSum {
  std::string sklad;
  double nak = 0, cena = 0, cenadph = 0, dph = 0, zlava = 0;
};

// The values of `_sdlisty` or `_spdlisty` by document key.
std::map<std::string, double> valuesOf(const std::string& alias, uint32_t* count = nullptr) {
  std::map<std::string, double> out;
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c) return out;
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    // Assignment, not addition: should an `id_dl` occur twice, the later row wins. A cursor that
    // is not open gives an empty map, which callers must not mistake for a summary without
    // documents.
    if (!c->deleted()) out[rtrimOf(*c, "id_dl")] = stockwork::num(*c, "nak_cena");
  }
  if (count) *count = c->reccount();
  return out;
}

// Rewrites `nak_cena` of the DBF headers: those `zero` accepts (current
// headers of the directions written) get 0 unless `values` holds them; the
// headers `values` names get its value when `accept` takes their direction.
// One transaction; false (every value kept) when a row lock is refused or a
// write fails.
bool rewriteHeaders(skladengine& e, const std::map<std::string, double>& values, const std::string& zeroDirs,
                    const std::string& writeDirs) {
  xb::Cursor* h = stockwork::ensureOpen("skl_dokl");
  if (!h || !h->table()) return false;
  orders::Unbuffered direct(h);
  bool ok = true;
  xb::beginTransaction();
  try {
    const uint32_t n = h->reccount();
    uint32_t done = 0;
    for (uint32_t r = 1; r <= n && ok; ++r) {
      h->go(r);
      if (h->deleted()) continue;
      const std::string dir = xb::upper(stockwork::text(*h, "pr_vyd"));
      // Needed for the searches below: `find` of an empty string succeeds at position 0, so a
      // header without a direction would otherwise pass as one of the wanted ones.
      if (dir.size() != 1) continue;
      const bool current = stockwork::text(*h, "archiv").empty();
      auto it = values.find(rtrimOf(*h, "id_dl"));
      double want;
      // A value from the summary comes first and reaches archived headers too; zeroing is limited
      // to headers with a blank `archiv`. With "VR" in both lists, an archived issue missing from
      // the summary keeps its value, a current one gets 0, and a receipt is passed over.
      if (it != values.end() && writeDirs.find(dir) != std::string::npos) want = it->second;
      else if (current && zeroDirs.find(dir) != std::string::npos) want = 0;
      else continue;
      orders::RowLock lock(*h, r);
      // One refused lock ends the loop and leads to the rollback below, so headers already
      // rewritten in this run return to their previous values.
      if (!lock.ok()) {
        ok = false;
        break;
      }
      // Both sides pass through the same `q3`, so a header whose value does not differ by that
      // measure is not written.
      if (stockwork::q3(stockwork::num(*h, "nak_cena")) != stockwork::q3(want)) h->replace("nak_cena", N(want));
      ++done;
      // Progress follows the record number, not the number of rows written: record 50 of 200 shows
      // 25.
      if (n) e.nteplomer_assign(double(r) / double(n) * 100);
    }
    if (ok) xb::endTransaction();
    else xb::rollbackTransaction();
  } catch (const std::exception&) {
    // The exception may also come from closing the transaction, so the rollback depends on a level
    // still being open.
    if (xb::txnLevel() > 0) xb::rollbackTransaction();
    ok = false;
  }
  return ok;
}

// A set-based update of the headers on the server, in one transaction of
// `oapp.sqlhndl`.
bool serverTransaction(const std::vector<std::pair<std::string, std::vector<Value>>>& stmts) {
  auto app = oapp();
  if (!app) return false;
  // A handle that is not positive means no connection, and the function gives up before anything
  // is changed.
  const int h = int(app->sqlhndl);
  xb::odbc::Connection* c = h > 0 ? xb::odbc::connection(h) : nullptr;
  if (!c) return false;
  xb::odbc::Outcome err;
  // The mode is switched before the first statement, since the commit and rollback below are
  // explicit; it is set back to 1 on success and on failure alike. If the switch itself fails, no
  // statement is sent.
  if (!c->setProperty(xb::odbc::Property::Transactions, 2, err)) return false;
  bool ok = true;
  // After the first failure the remaining statements are skipped and the whole batch is rolled
  // back.
  for (const auto& [sql, params] : stmts)
    if (ok && !stocklookup::query(h, sql, params)) ok = false;
  // A commit that fails turns `ok` false and so ends in the rollback as well.
  if (ok) ok = c->commit(err);
  if (!ok) c->rollback(err);
  c->setProperty(xb::odbc::Property::Transactions, 1, err);
  return ok;
}

}  // namespace

// Builds `_sdlisty`, one row per document with its purchase value and selling totals. The server
// and the DBF branch fill the same two maps, `groups` from the movements and `pairing` from the
// consumed layers, so everything after them is common. A failed query returns false before an
// existing `_sdlisty` is replaced.
Value skladengine::w_sumvync(Args&) {
  const bool sql = stockwork::sqlFirm();
  // document -> warehouse -> group (VAT, discount) sums
  struct G {
    double nak = 0, cena = 0, cenadph = 0, dph = 0;
  };
  // Discount and VAT rate belong to the key because both are applied and rounded per rate; a
  // document with two rates has two groups here and is joined again in `docs`.
  std::map<std::tuple<std::string, std::string, double, double>, G> groups;
  std::map<std::pair<std::string, std::string>, double> pairing;
  if (sql) {
    auto app = oapp();
    const int h = app ? int(app->sqlhndl) : 0;
    // Movements supply the purchase value of negative issue lines only; positive ones are valued
    // by their rows in `skl_pnc`. A return of -2 at 5 gives -10, layers of 10 pieces at 5 give 50,
    // and the document ends at 40. Taking positive lines here too would count them twice.
    auto rs = stocklookup::query(h,
                                 "SELECT id_dl, sklad, dan, zlavap, SUM(CASE WHEN pr_vyd = 'V' AND mnozstvo < 0 THEN "
                                 "nak_cena * mnozstvo ELSE 0 END) AS nak_cena, SUM(mnozstvo * pr_cena) AS cena, "
                                 "SUM(mnozstvo * pr_cenadph) AS cenadph, SUM(mnozstvo * pr_cena * dan / 100) AS dph "
                                 "FROM dbo.skl_poh WHERE pr_vyd IN ('V', 'R') GROUP BY id_dl, sklad, dan, zlavap",
                                 {});
    if (!rs) {
      xb::messageBox("Chyba pri vykonani prikazu SQL ...");
      return Value::logical(false);
    }
    for (size_t r = 0; r < rs->rows.size(); ++r) {
      auto key = std::make_tuple(xb::rtrim(orders::column(*rs, r, "id_dl").str()),
                                 xb::rtrim(orders::column(*rs, r, "sklad").str()),
                                 orders::column(*rs, r, "dan").toDouble(), orders::column(*rs, r, "zlavap").toDouble());
      // Added rather than assigned, so rows whose keys become equal after trimming share one
      // group.
      G& g = groups[key];
      g.nak += orders::column(*rs, r, "nak_cena").toDouble();
      g.cena += orders::column(*rs, r, "cena").toDouble();
      g.cenadph += orders::column(*rs, r, "cenadph").toDouble();
      g.dph += orders::column(*rs, r, "dph").toDouble();
    }
    auto pn = stocklookup::query(h,
                                 "SELECT id_dl, sklad, SUM(nak_cena * mnozstvo) AS nak_cena FROM dbo.skl_pnc "
                                 "WHERE pr_vyd = 'V' GROUP BY id_dl, sklad",
                                 {});
    if (!pn) {
      xb::messageBox("Chyba pri vykonani sql prikazu ...");
      return Value::logical(false);
    }
    for (size_t r = 0; r < pn->rows.size(); ++r)
      pairing[{xb::rtrim(orders::column(*pn, r, "id_dl").str()), xb::rtrim(orders::column(*pn, r, "sklad").str())}] +=
          orders::column(*pn, r, "nak_cena").toDouble();
  } else {
    xb::SelectGuard keep;
    eachRow("skl_poh", [&](xb::Cursor& p) {
      const std::string dir = xb::upper(stockwork::text(p, "pr_vyd"));
      if (dir != "V" && dir != "R") return;
      const double q = stockwork::num(p, "mnozstvo");
      G& g = groups[{rtrimOf(p, "id_dl"), rtrimOf(p, "sklad"), stockwork::num(p, "dan"), stockwork::num(p, "zlavap")}];
      // The same rule as the CASE in the server query; the two must change together or the
      // branches would value a document differently.
      if (dir == "V" && q < 0) g.nak += q * stockwork::num(p, "nak_cena");
      g.cena += q * stockwork::num(p, "pr_cena");
      g.cenadph += q * stockwork::num(p, "pr_cenadph");
      g.dph += q * stockwork::num(p, "pr_cena") * stockwork::num(p, "dan") / 100;
    });
    eachRow("skl_pnc", [&](xb::Cursor& p) {
      if (xb::upper(stockwork::text(p, "pr_vyd")) != "V") return;
      pairing[{rtrimOf(p, "id_dl"), rtrimOf(p, "sklad")}] += stockwork::num(p, "mnozstvo") * stockwork::num(p, "nak_cena");
    });
  }
  // The discount applied per group, then its VAT again; summed per document.
  std::map<std::string, DocSum> docs;
  for (auto& [k, g] : groups) {
    const auto& [id, sklad, dan, zlava] = k;
    // Rounding to one decimal happens per group, before the sum. A group of 99.99 with 5 percent
    // discount gives 94.9905, so 95.0, and its VAT at 20 percent is 19.0, computed from the
    // rounded amount.
    const double cena = rnd(g.cena * (100 - zlava) / 100, 1);
    const double dph = rnd(cena * dan / 100, 1);
    DocSum& d = docs[id];
    d.nak += g.nak;
    d.cena += cena;
    d.cenadph += g.cenadph;
    d.dph += dph;
    // Each group overwrites these two. The map is ordered by warehouse, VAT rate and discount, so
    // the document keeps the values of its last group in that order.
    d.sklad = sklad;
    d.zlava = zlava;
  }
  for (const auto& [k, v] : pairing) {
    // A document known only from `skl_pnc` gets its entry here, with zero selling totals.
    DocSum& d = docs[k.first];
    d.nak += v;
    if (d.sklad.empty()) d.sklad = k.second;
  }
  xb::Cursor& out = freshCursor(
      "_sdlisty", {xb::dbf::field("id_dl", 'C', stock::kIdDlWidth), xb::dbf::field("nak_cena", 'N', 16, 4),
                   xb::dbf::field("cena", 'N', 16, 2), xb::dbf::field("cenadph", 'N', 16, 2),
                   xb::dbf::field("dan", 'N', 16, 2), xb::dbf::field("zlava", 'N', 6, 2)});
  for (const auto& [id, d] : docs) {
    xb::Row r;
    r.set("id_dl", C(id)).set("nak_cena", N(d.nak)).set("cena", N(d.cena)).set("cenadph", N(d.cenadph));
    // The column `dan` of the summary holds the VAT amount, unlike `skl_poh.dan`, which is the
    // rate in percent.
    r.set("dan", N(d.dph)).set("zlava", N(d.zlava));
    out.appendRow(r);
  }
  out.goTop();
  return Value::logical(true);
}

// Writes the value of issues and transfers into the headers. An SQL firm leaves the work to
// `update_ncvyd` of `s_sqlproc`; otherwise the summary is turned into header values by
// `rewriteHeaders`.
Value skladengine::zapisnc(Args&) {
  cteplomertext_assign("Výpočet hodnoty výdajok...");
  if (stockwork::sqlFirm()) {
    if (!xb::classRegistered("s_sqlproc")) return Value::logical(false);
    std::shared_ptr<xb::Object> proc = xb::createObject("s_sqlproc");
    Value ok = proc ? proc->call("update_ncvyd", {}) : Value::logical(false);
    // Only a logical true counts as success; any other kind of return value is reported as false.
    return Value::logical(ok.kind() == xb::Kind::Logical && ok.asBool());
  }
  noWait("Zápis nákupných cien do výdajok...");
  auto& s = xb::session();
  // A summary that is already open is used as it is, without being computed again.
  if (!s.used("_sdlisty")) {
    Args none;
    w_sumvync(none);
  }
  cteplomertext_assign("Výdajky");
  std::map<std::string, double> values = valuesOf("_sdlisty");
  // The check for the cursor guards the headers: without a summary the map would be empty, and
  // every current issue and transfer would be set to 0.
  bool ok = s.used("_sdlisty") && rewriteHeaders(*this, values, "VR", "VR");
  // Closed whatever the outcome, so the next run sums the movements afresh.
  if (s.used("_sdlisty")) s.closeAlias("_sdlisty");
  xb::waitClear();
  return Value::logical(ok);
}

// Builds `_spdlisty` with the purchase value of each receipt, the sum of quantity times price over
// its "P" lines: 4 at 2.50 and 2 at 3 give 16. On a failed query an existing summary is left
// alone.
Value skladengine::w_sumprnc(Args&) {
  std::map<std::string, std::pair<std::string, double>> docs;
  if (stockwork::sqlFirm()) {
    auto app = oapp();
    auto rs = stocklookup::query(app ? int(app->sqlhndl) : 0,
                                 "SELECT id_dl, MAX(sklad) AS sklad, SUM(mnozstvo * nak_cena) AS nak_cena FROM "
                                 "dbo.skl_poh WHERE pr_vyd = 'P' GROUP BY id_dl",
                                 {});
    if (!rs) {
      xb::messageBox("chyba pri vykonani prikazu na SQL...");
      return Value::logical(false);
    }
    for (size_t r = 0; r < rs->rows.size(); ++r)
      docs[xb::rtrim(orders::column(*rs, r, "id_dl").str())] = {xb::rtrim(orders::column(*rs, r, "sklad").str()),
                                                                 orders::column(*rs, r, "nak_cena").toDouble()};
  } else {
    xb::SelectGuard keep;
    eachRow("skl_poh", [&](xb::Cursor& p) {
      if (xb::upper(stockwork::text(p, "pr_vyd")) != "P") return;
      auto& d = docs[rtrimOf(p, "id_dl")];
      // The last line read decides the warehouse here, whereas the server query takes the greatest
      // code; the two differ only for a receipt spread over several warehouses.
      d.first = rtrimOf(p, "sklad");
      d.second += stockwork::num(p, "mnozstvo") * stockwork::num(p, "nak_cena");
    });
  }
  xb::Cursor& out =
      freshCursor("_spdlisty", {xb::dbf::field("id_dl", 'C', stock::kIdDlWidth), xb::dbf::field("sklad", 'C', 3),
                                xb::dbf::field("nak_cena", 'N', 16, 4)});
  for (const auto& [id, d] : docs) {
    xb::Row r;
    r.set("id_dl", C(id)).set("sklad", C(d.first)).set("nak_cena", N(d.second));
    out.appendRow(r);
  }
  out.goTop();
  return Value::logical(true);
}

// The counterpart of `zapisnc` for receipts. Here the server branch works from the same summary
// cursor as the DBF branch, so `_spdlisty` is needed in both.
Value skladengine::zapisncpr(Args&) {
  cteplomertext_assign("Výpočet hodnoty príjemiek...");
  noWait("Zápis nákupných cien do príjemiek...");
  auto& s = xb::session();
  if (!s.used("_spdlisty")) {
    Args none;
    w_sumprnc(none);
  }
  // Summing may have failed. Going on with an empty map would set every current receipt to 0 and
  // write nothing back.
  if (!s.used("_spdlisty")) {
    xb::waitClear();
    return Value::logical(false);
  }
  bool ok;
  if (stockwork::sqlFirm()) {
    // The headers are rewritten on the server in one transaction from the
    // rows of the summary, each value a bound parameter.
    cteplomertext_assign("Zápis - príjemky");
    std::vector<std::pair<std::string, std::vector<Value>>> stmts;
    // Zeroing has to be the first statement, as it would wipe the values if it followed them. It
    // spares archived headers, while the updates by `id_dl` reach those too, the same as in
    // `rewriteHeaders`.
    stmts.push_back({"UPDATE dbo.skl_dokl SET nak_cena = 0 WHERE pr_vyd = 'P' AND RTRIM(COALESCE(archiv, '')) = ''", {}});
    for (const auto& [id, v] : valuesOf("_spdlisty"))
      stmts.push_back({"UPDATE dbo.skl_dokl SET nak_cena = ?p1 WHERE pr_vyd = 'P' AND id_dl = ?p2", {N(v), C(id)}});
    ok = serverTransaction(stmts);
  } else {
    cteplomertext_assign("Príjemky");
    ok = rewriteHeaders(*this, valuesOf("_spdlisty"), "P", "P");
  }
  s.closeAlias("_spdlisty");
  xb::waitClear();
  return Value::logical(ok);
}

// Fills `skvn` with the lines of the edited issue, split by the layers they consumed, and puts
// their total purchase value into `ncelncena`. While `skvn` is open the call returns true without
// recomputing, so it must be closed for changes in `skv` to show.
Value skladengine::zistincvyd(Args&) {
  auto& s = xb::session();
  if (s.used("skvn")) return Value::logical(true);
  std::string id;
  std::shared_ptr<xb::Object> fa = faObject();
  {
    // The document key is looked for in `faObject()` first and then in the `fa` member of the
    // host. If neither gives a text, the function ends with false and creates no cursor.
    Value v = stockwork::faValue(fa, "id_dl");
    if (!v.isText()) {
      std::shared_ptr<xb::Object> h = host();
      Value hf = h && h->hasMember("fa") ? h->get("fa") : Value();
      v = hf.kind() == xb::Kind::Object ? stockwork::faValue(hf.obj(), "id_dl") : Value();
    }
    if (!v.isText()) return Value::logical(false);
    id = xb::alltrim(v.str());
  }
  const bool sql = stockwork::sqlFirm();
  noWait("Kontrola nákupných cien...");
  // Pairing rows of the document, by item.
  struct Pair {
    double q, price;
    std::string kluc;
  };
  std::map<std::string, std::vector<Pair>> paired;
  // Quantity and price of returned lines by item. This map is filled in the DBF branch only; on
  // the server the returns are queried later, group by group.
  std::map<std::string, std::vector<std::pair<double, double>>> returns;
  {
    xb::SelectGuard keep;
    if (sql) {
      auto rs = orders::query("SELECT skl_cislo, mnozstvo, nak_cena, kluc FROM dbo.skl_pnc WHERE id_dl = ?p1 AND pr_vyd = 'V'",
                              {C(id)});
      if (rs)
        for (size_t r = 0; r < rs->rows.size(); ++r)
          paired[xb::rtrim(orders::column(*rs, r, "skl_cislo").str())].push_back(
              {orders::column(*rs, r, "mnozstvo").toDouble(), orders::column(*rs, r, "nak_cena").toDouble(),
               xb::rtrim(orders::column(*rs, r, "kluc").str())});
    } else {
      eachRow("skl_pnc", [&](xb::Cursor& p) {
        if (stockwork::text(p, "id_dl") != id || xb::upper(stockwork::text(p, "pr_vyd")) != "V") return;
        paired[rtrimOf(p, "skl_cislo")].push_back(
            {stockwork::num(p, "mnozstvo"), stockwork::num(p, "nak_cena"), rtrimOf(p, "kluc")});
      });
      eachRow("skl_poh", [&](xb::Cursor& p) {
        if (stockwork::text(p, "id_dl") != id || xb::upper(stockwork::text(p, "pr_vyd")) != "V") return;
        const double q = stockwork::num(p, "mnozstvo");
        // Positive lines are left out because their prices come from `skl_pnc`.
        if (q < 0) returns[rtrimOf(p, "skl_cislo")].push_back({q, stockwork::num(p, "nak_cena")});
      });
    }
  }
  // The structure of `skvn`.
  auto w = stock::keyWidths();
  // Decimals of the purchase price, selling price and price with VAT. Under EUR the first two
  // follow `s_pmnc` and `s_pmpc` when those are numeric, and the third becomes 3 unless `s_pc2dm`
  // is a logical true, so a missing variable gives 3 and not the initial 2.
  int pnc = 3, pc = 3, pcd = 2;
  if (xb::upper(xb::alltrim(xb::setting<std::string>("e_mena", ""))) == "EUR") {
    auto& vs = xb::vars();
    if (vs.type("s_pmnc") == 'N') pnc = int(vs.get("s_pmnc").toDouble());
    if (vs.type("s_pmpc") == 'N') pc = int(vs.get("s_pmpc").toDouble());
    pcd = vs.type("s_pc2dm") == 'L' && vs.get("s_pc2dm").asBool() ? 2 : 3;
  }
  // The item width comes from `nn` and is held at 1 or more, since it sizes three character
  // columns.
  const int nnw = std::max(1, int(nn));
  using xb::dbf::field;
  std::vector<xb::FieldDef> cols = {
      field("por_c", 'N', 3, 0),       field("sklcis", 'C', nnw),       field("objcis", 'C', 20),
      field("druh", 'C', 40),          field("mnozstvo", 'N', 10, 3),   field("cena", 'N', 11, pc),
      field("mer_jed", 'C', 3),        field("dan", 'N', 2, 0),         field("cenasdph", 'N', 9, pcd),
      field("n_cena", 'N', 11, pnc),   field("n_cenad", 'N', 12, 4),    field("jkpov", 'C', 13),
      field("dopl_text", 'C', 40),     field("kluc", 'C', std::max(1, w.kluc)), field("sklad", 'C', 3),
      field("kurz", 'N', 10, 5),       field("celkom", 'N', 11, 3),     field("tlobj", 'L', 1),
      field("povmnoz", 'N', 10, 3),    field("pov_sklcis", 'C', nnw),   field("balenie", 'C', 5),
      field("vaha", 'N', 6, 2),        field("p_zl", 'N', 4, 1),        field("stcena", 'N', 11, 3),
      field("stcenadph", 'N', 10, 2),  field("skupina", 'C', 3),        field("uvolrez", 'N', 10, 3),
      field("ucet", 'C', 6),           field("kp", 'C', 8),             field("povzaznam", 'I', 4),
      field("psklcis", 'C', nnw),      field("mer_jed2", 'C', 3),       field("koefmj2", 'N', 9, 4),
      field("exskup", 'C', 6),         field("faktura", 'C', std::max(1, w.fa)), field("dat_spot", 'D', 8)};
  // The lines grouped per item and sign, in the order they first appear.
  struct Grp {
    std::string card;
    bool negative;
    double q = 0;
    xb::Row fields;
  };
  std::vector<Grp> grps;
  if (xb::Cursor* skv = s.cursor("skv")) {
    const uint32_t was = skv->recno();
    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      if (skv->deleted() || stockwork::flag(*skv, "praca")) continue;
      const std::string card = rtrimOf(*skv, "sklcis");
      const double q = stockwork::num(*skv, "mnozstvo");
      // Issued and returned quantities of one item stay apart: lines of 5 and -2 make two groups,
      // not one of 3, because their prices come from different tables. Zero goes with the positive
      // ones.
      const bool neg = q < 0;
      Grp* g = nullptr;
      for (auto& x : grps)
        if (x.card == card && x.negative == neg) g = &x;
      if (!g) {
        grps.push_back({card, neg, 0, {}});
        // The pointer is taken after `push_back`, which may move the elements; it is used only
        // within this pass.
        g = &grps.back();
      }
      g->q += q;
      // Each further line of a group overwrites these fields, so the last line of the item
      // supplies the texts and codes.
      for (const char* f : {"objcis", "druh", "dopl_text", "jkpov", "skupina", "exskup", "vaha", "mer_jed", "kluc",
                            "mer_jed2", "koefmj2", "dat_spot"})
        if (skv->hasField(f)) g->fields.set(f, skv->get(f));
    }
    if (was >= 1 && was <= skv->reccount()) skv->go(was);
  }
  xb::Cursor& out = freshCursor("skvn", cols);
  double total = 0;
  for (const Grp& g : grps) {
    // Adds one row to `skvn` from the group's fields. The price goes into both `n_cena` and
    // `cena`; a given `kluc` replaces the one from the document line, and null keeps it. The total
    // uses the price rounded to `pnc` decimals, as the column holds it: 3 pieces at 1.23456 with 3
    // decimals add 3 times 1.235, that is 3.705.
    auto put = [&](double q, double price, const std::string* kluc) {
      xb::Row r = g.fields;
      r.set("sklcis", C(g.card)).set("mnozstvo", N(q)).set("n_cena", N(price)).set("cena", N(price));
      if (kluc) r.set("kluc", C(*kluc));
      out.appendRow(r);
      total += q * rnd(price, pnc);
    };
    bool any = false;
    // The sign of the group chooses the source: returns take the price stored on their movements,
    // other groups the prices of their pairing rows.
    if (g.q < 0) {
      std::vector<std::pair<double, double>> rows;
      if (sql) {
        auto rs = orders::query(
            "SELECT mnozstvo, nak_cena FROM dbo.skl_poh WHERE id_dl = ?p1 AND skl_cislo = ?p2 AND pr_vyd = 'V' AND "
            "mnozstvo < 0",
            {C(id), C(g.card)});
        if (rs)
          for (size_t r = 0; r < rs->rows.size(); ++r)
            rows.push_back({orders::column(*rs, r, "mnozstvo").toDouble(), orders::column(*rs, r, "nak_cena").toDouble()});
      } else if (auto it = returns.find(g.card); it != returns.end()) {
        rows = it->second;
      }
      for (const auto& [q, price] : rows) {
        put(q, price, nullptr);
        any = true;
      }
    } else if (auto it = paired.find(g.card); it != paired.end()) {
      // One row per layer with the layer's own quantity: an issue of 10 paired as 6 at 2 and 4 at
      // 3 gives two rows and adds 24 to the total.
      for (const Pair& p : it->second) {
        put(p.q, p.price, &p.kluc);
        any = true;
      }
    }
    // An item without any stored price still appears, as one row with the group's quantity at
    // price 0, and adds nothing to the total.
    if (!any) put(g.q, 0, nullptr);
  }
  for (const auto& [tag, expr] : std::vector<std::pair<std::string, std::string>>{
           {"skl_cislo", "sklcis"}, {"druh", "druh"}, {"ean", "jkpov"}, {"objcis", "objcis"}, {"faktura", "faktura"},
           {"skupskl", "left(skupina,2)+sklcis"}, {"skupdruh", "left(skupina,2)+druh"}, {"por_c", "por_c"}})
    xb::indexOn(out, expr, tag);
  // With the order cleared after indexing, the cursor opens in the order in which the rows were
  // appended.
  out.setOrder("");
  out.goTop();
  ncelncena = rnd(total, int(nzaok));
  // The value is passed on only to an object that already has a numeric `cenacelknc`; no member is
  // added and none changes its type.
  if (fa && fa->hasMember("cenacelknc") && fa->get("cenacelknc").isNumeric()) fa->set("cenacelknc", N(ncelncena));
  xb::waitClear();
  // Leaves the document lines as the selected area rather than the new `skvn`.
  if (s.used("skv")) s.select("skv");
  return Value::logical(true);
}

}  // namespace trav
