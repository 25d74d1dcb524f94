// Stock recomputation: the card stock per warehouse (and key, and job in the
// job warehouses) summed from every movement as of `ddatinv`
// (`aktstavdruh`), and the FIFO layers rebuilt from those balances on the
// rule that the stock left is the newest incoming quantities
// (`aktstavsklady`). In inventory mode the layers go into the work table
// `stavy` and the cards are left alone.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace stockwork;

namespace {


// One row of `_spohyby`: a movement row with its header.
struct Mv {
  // Day number of the document header. A 0, which cellDay gives for an unreadable date, is never
  // later than the reference day, so such a row still counts.
  int32_t datum = 0;
  // `pr_vyd` is the line's own direction and `pvyd` that of its header. For a transfer (header R)
  // they differ, and the line's P or V tells which half it is.
  std::string pr_vyd, pvyd, card, sklad, csklad, kluc, zakazka, druh_poh;
  // The quantity keeps its stored sign; direction is applied when the rows are summed. `nak_cenad`
  // stays 0 in rows read from the server, whose query does not select it.
  double mnozstvo = 0, nak_cena = 0, nak_cenad = 0;
};

struct Header {
  int32_t datum = 0;
  std::string pr_vyd, sklad, csklad, zakazka, druh_poh;
};

// Indexes the live headers by `id_dl` so that lines can be joined without a search per line. If an
// id occurs twice, the later record wins. The cursor is left on its last record, so callers work
// from the map afterwards.
std::map<std::string, Header> readHeaders(xb::Cursor& d) {
  std::map<std::string, Header> out;
  for (uint32_t r = 1; r <= d.reccount(); ++r) {
    d.go(r);
    if (d.deleted()) continue;
    out[text(d, "id_dl")] = {day(d, "datum"), xb::upper(text(d, "pr_vyd")), text(d, "sklad"), text(d, "csklad"),
                             text(d, "zakazka"), text(d, "druh_poh")};
  }
  return out;
}

// `praca` takes a card out of balances and layers altogether; `kluc` says its balances are split
// by key. A card missing from the map is handled as having neither flag.
struct CardInfo {
  bool praca = false, kluc = false;
};

// Tells the two job warehouses, in either letter case. A balance or layer carries a job only
// there.
bool xr(const std::string& code) {
  const std::string c = xb::upper(code);
  return c == "XXX" || c == "RRR";
}

// One balance, and one row of `_stav`. In aktstavdruh `card` holds the cardKey form, because the
// rows are made from the summing key, and the loop that writes the cards compares it directly with
// cardKey values.
struct Bal {
  std::string card, sklad, kluc, zakazka;
  double kon_stav = 0;
};

// The movements of every document (header fields joined), as of the
// DBF tables of the firm; false when a table cannot be opened.
bool readMovements(std::vector<Mv>& rows, std::map<std::string, CardInfo>& cards) {
  // All three tables are opened before any is read, so on failure both output containers are still
  // untouched.
  xb::Cursor* d = ensureOpen("skl_dokl");
  xb::Cursor* p = ensureOpen("skl_poh");
  xb::Cursor* k = ensureOpen("druh_skl");
  if (!d || !p || !k) return false;
  for (uint32_t r = 1; r <= k->reccount(); ++r) {
    k->go(r);
    if (!k->deleted()) cards[cardKey(k->get("skl_cislo").str())] = {flag(*k, "praca"), flag(*k, "kluc")};
  }
  const auto headers = readHeaders(*d);
  for (uint32_t r = 1; r <= p->reccount(); ++r) {
    p->go(r);
    if (p->deleted()) continue;
    // Works as an inner join: a line whose header is deleted or absent is left out, just as in the
    // server query.
    auto h = headers.find(text(*p, "id_dl"));
    if (h == headers.end()) continue;
    Mv m;
    m.datum = h->second.datum;
    m.pr_vyd = xb::upper(text(*p, "pr_vyd"));
    m.pvyd = h->second.pr_vyd;
    // Taken as stored here, while the server reader trims it, so cards from either source are
    // matched through cardKey.
    m.card = p->get("skl_cislo").str();
    m.sklad = h->second.sklad;
    m.csklad = h->second.csklad;
    m.kluc = text(*p, "kluc");
    m.zakazka = h->second.zakazka;
    m.druh_poh = h->second.druh_poh;
    m.mnozstvo = num(*p, "mnozstvo");
    m.nak_cena = num(*p, "nak_cena");
    m.nak_cenad = num(*p, "nak_cenad");
    if (xb::alltrim(m.card).empty()) continue;
    // A receipt or issue row keeps the warehouse it was posted to.
    if (m.pvyd != "R" && !text(*p, "sklad").empty()) m.sklad = text(*p, "sklad");
    rows.push_back(std::move(m));
  }
  return true;
}

// A column the result lacks, or a row shorter than the field list, gives null, which the typed
// helpers below turn into an empty string, 0 or false.
Value cell(const xb::odbc::ResultSet& rs, const std::vector<Value>& row, const char* name) {
  const int i = rs.field(name);
  return i >= 0 && size_t(i) < row.size() ? row[size_t(i)] : Value::null();
}
std::string cellText(const xb::odbc::ResultSet& rs, const std::vector<Value>& row, const char* name) {
  Value v = cell(rs, row, name);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}
double cellNum(const xb::odbc::ResultSet& rs, const std::vector<Value>& row, const char* name) {
  Value v = cell(rs, row, name);
  return v.isNumeric() ? v.toDouble() : 0;
}
// Accepts a date, a datetime or text, since drivers differ. For "2024-03-05" the pieces at
// positions 0, 5 and 8 give 2024, 3 and 5. Text under ten characters and other kinds give 0.
int32_t cellDay(const xb::odbc::ResultSet& rs, const std::vector<Value>& row, const char* name) {
  Value v = cell(rs, row, name);
  if (v.kind() == xb::Kind::Date) return v.julian();
  if (v.kind() == xb::Kind::DateTime) return xb::datetimeDay(v.dtMs());
  if (v.isText()) {
    // yyyy-mm-dd as some drivers hand dates over
    const std::string t = xb::alltrim(v.str());
    if (t.size() >= 10) return xb::julianFromYmd(std::atoi(t.substr(0, 4).c_str()), std::atoi(t.substr(5, 2).c_str()),
                                                 std::atoi(t.substr(8, 2).c_str()));
  }
  return 0;
}
// A flag column may arrive as a logical or as a number; any number but zero counts as set.
bool cellFlag(const xb::odbc::ResultSet& rs, const std::vector<Value>& row, const char* name) {
  Value v = cell(rs, row, name);
  return v.kind() == xb::Kind::Logical ? v.asBool() : (v.isNumeric() && v.toDouble() != 0);
}

// The same movements read from the server by one query on the first
// connection; false (after its message) when the query fails.
bool readServerMovements(std::vector<Mv>& rows, std::map<std::string, CardInfo>& cards) {
  auto app = oapp();
  const int h = app ? int(app->sqlhndl) : -1;
  // `rsklad` is the line's own warehouse, aliased because both tables have a `sklad` column. Every
  // later lookup goes by these result names, so an alias changed here must be changed in the
  // cellText calls too.
  auto mv = stocklookup::query(
      h,
      "SELECT d.datum, p.pr_vyd, d.pr_vyd AS pvyd, d.dod_list, p.skl_cislo, p.mnozstvo, p.nak_cena, "
      "d.sklad, d.csklad, p.kluc, p.id_dl, d.stredisko, d.zakazka, d.inykluc, d.druh_poh, p.sklad AS rsklad "
      "FROM skl_poh p INNER JOIN skl_dokl d ON p.id_dl = d.id_dl",
      {});
  if (!mv) {
    xb::messageBox("chyba pri nacitani spohybov", 0);
    return false;
  }
  // The flags come from a second query, and unlike the movements they are not required: with no
  // result `cards` stays empty and the recount goes on.
  if (auto k = stocklookup::query(h, "SELECT skl_cislo, praca, kluc FROM druh_skl", {}))
    for (const auto& r : k->rows)
      cards[cardKey(cellText(*k, r, "skl_cislo"))] = {cellFlag(*k, r, "praca"), cellFlag(*k, r, "kluc")};
  for (const auto& r : mv->rows) {
    Mv m;
    m.datum = cellDay(*mv, r, "datum");
    m.pr_vyd = xb::upper(cellText(*mv, r, "pr_vyd"));
    m.pvyd = xb::upper(cellText(*mv, r, "pvyd"));
    m.card = cellText(*mv, r, "skl_cislo");
    m.sklad = cellText(*mv, r, "sklad");
    m.csklad = cellText(*mv, r, "csklad");
    m.kluc = cellText(*mv, r, "kluc");
    m.zakazka = cellText(*mv, r, "zakazka");
    m.druh_poh = cellText(*mv, r, "druh_poh");
    m.mnozstvo = cellNum(*mv, r, "mnozstvo");
    m.nak_cena = cellNum(*mv, r, "nak_cena");
    if (m.card.empty()) continue;
    if (m.pvyd != "R" && !cellText(*mv, r, "rsklad").empty()) m.sklad = cellText(*mv, r, "rsklad");
    rows.push_back(std::move(m));
  }
  return true;
}

// A warehouse code usable inside a bracketed column name.
bool plainCode(const std::string& code) {
  // The code is joined into the statement text, because a column name cannot be a bound parameter.
  // So one to three letters or digits pass, and a bracket, quote or space rejects the code.
  if (code.empty() || code.size() > 3) return false;
  for (unsigned char ch : code)
    if (!std::isalnum(ch)) return false;
  return true;
}

// Card columns on the server: `stav` and every existing numeric STAV + code
// by statements on the first connection, every value bound.
void writeServerColumns(const std::vector<Bal>& bs) {
  auto app = oapp();
  const int h = app ? int(app->sqlhndl) : -1;
  std::vector<std::string> codes;
  if (auto w = stocklookup::query(h, "SELECT sklad FROM sklady", {}))
    for (const auto& r : w->rows)
      if (std::string c = cellText(*w, r, "sklad"); !c.empty()) codes.push_back(c);
  std::set<std::string> columns;
  // TOP 0 returns no rows but still describes the columns, which shows which stock columns exist
  // and are numeric.
  if (auto f = stocklookup::query(h, "SELECT TOP 0 * FROM druh_skl", {}))
    for (const auto& fd : f->fields)
      if (fd.type == 'N' || fd.type == 'I' || fd.type == 'Y' || fd.type == 'B' || fd.type == 'F')
        columns.insert(xb::lower(fd.name));
  std::vector<std::string> present;
  // The codes are users' data and may have no column of their own; naming a missing column would
  // make the whole UPDATE fail.
  for (const auto& c : codes)
    if (plainCode(c) && columns.count(xb::lower("stav" + c))) present.push_back(c);
  // Everything is set to zero first, because the loop at the end reaches only cards that have a
  // balance. Without this a card with no movements left would keep its old stock.
  if (!stocklookup::query(h, "UPDATE druh_skl SET stav = 0", {}))
    xb::messageBox("chyba pri zruseni stavov na SQL...", 0);
  if (!present.empty()) {
    std::string q = "UPDATE druh_skl SET ";
    // Builds one statement for all columns: codes 01 and 02 give "[stav01] = 0, [stav02] = 0".
    for (size_t i = 0; i < present.size(); ++i) q += (i ? ", [stav" : "[stav") + present[i] + "] = 0";
    if (!stocklookup::query(h, q, {})) xb::messageBox("chyba pri zruseni stavu skadov na SQL...", 0);
  }
  std::map<std::string, std::map<std::string, double>> perCard;
  std::map<std::string, double> total;
  std::map<std::string, std::string> name;
  for (const Bal& b : bs) {
    const std::string k = cardKey(b.card);
    // Keys and jobs are folded together here, as the card has one column per warehouse. Codes are
    // uppercased on both sides so that letter case cannot split a sum.
    perCard[k][xb::upper(b.sklad)] += b.kon_stav;
    total[k] += b.kon_stav;
    name[k] = xb::alltrim(b.card);
  }
  for (const auto& [k, cols] : perCard) {
    std::string q = "UPDATE druh_skl SET stav = ?p1";
    // Rounded to three decimals to drop the residue of adding doubles: 1.23456 becomes 1.235. This
    // value is ?p1, so the warehouse columns are numbered from ?p2.
    std::vector<Value> p{Value::number(std::round(total[k] * 1000) / 1000)};
    for (const auto& c : present) {
      auto it = cols.find(xb::upper(c));
      // No balance in this warehouse: the column keeps the zero set above.
      if (it == cols.end()) continue;
      p.push_back(Value::number(std::round(it->second * 1000) / 1000));
      // The marker number is the parameter count after the push, so text and values stay in step.
      // With two columns they are ?p2 and ?p3, and the card in the WHERE is ?p4.
      q += ", [stav" + c + "] = ?p" + std::to_string(p.size());
    }
    p.push_back(C(name[k]));
    q += " WHERE skl_cislo = ?p" + std::to_string(p.size());
    stocklookup::query(h, q, p);  // a failed card is not reported
  }
}

// Hands the balances to aktstavsklady through the session cursor `_stav`, replacing one left by an
// earlier run. The key field is at least one character wide, even when the configured width is 0.
void makeStavCursor(const std::vector<Bal>& bs) {
  auto& s = xb::session();
  if (s.used("_stav")) s.closeAlias("_stav");
  auto w = stock::keyWidths();
  xb::SelectGuard keep;
  xb::Cursor& c = s.createCursor(
      "_stav", {xb::dbf::field("skl_cislo", 'C', w.sklcis), xb::dbf::field("sklad", 'C', 3),
                xb::dbf::field("kluc", 'C', std::max(1, w.kluc)), xb::dbf::field("zakazka", 'C', 10),
                xb::dbf::field("kon_stav", 'N', 14, 3)});
  for (const Bal& b : bs) {
    xb::Row r;
    r.set("skl_cislo", C(b.card)).set("sklad", C(b.sklad)).set("kluc", C(b.kluc)).set("zakazka", C(b.zakazka));
    r.set("kon_stav", N(b.kon_stav));
    c.appendRow(r);
  }
}

// Reads `_stav` back in the order it was written, which is sorted by card, warehouse, key and job.
// Deleted rows are not checked, as makeStavCursor only appends.
std::vector<Bal> readStavCursor() {
  std::vector<Bal> out;
  xb::Cursor* c = xb::session().cursor("_stav");
  if (!c) return out;
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    out.push_back({c->get("skl_cislo").str(), text(*c, "sklad"), text(*c, "kluc"), text(*c, "zakazka"),
                   num(*c, "kon_stav")});
  }
  return out;
}

}  // namespace

// The full recount runs both steps in this order, since the layers are built from the `_stav` that
// the first one leaves. With an argument, or with `linvlendruh` set, only the card step runs.
Value skladengine::aktstav(Args& a) {
  Args none;
  if (a.empty() && !linvlendruh) {
    aktstavdruh(none);
    aktstavsklady(none);
  } else {
    // A true value stands in for a missing argument, because aktstavdruh looks at whether it got
    // one and in a server firm then takes the procedure branch.
    Args one{a.empty() ? Value::logical(true) : a[0]};
    aktstavdruh(one);
  }
  return Value::logical(true);
}

// Reads all movements, normalises them (no `praca` cards, keys only where the card uses them,
// transfers split into two halves), sums them up to the reference day into `_stav`, and outside
// inventory mode writes the sums to the cards. `_stav` is left open for aktstavsklady.
Value skladengine::aktstavdruh(Args& a) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    // In a server firm any argument hands the job to the stored procedure. This branch returns
    // before the sums, so no `_stav` is made.
    if (sqlFirm() && !a.empty()) {
      noWait("Zápis stavov položiek...");
      if (ossql) {
        try {
          ossql->call("sql_aktstav", {});
        } catch (const std::exception&) {
        }
      }
      xb::waitClear();
      return Value::logical(true);
    }
    // An ordinary recount is as of today. The date is stored in the member, not just used here, so
    // that aktstavsklady, which reads `ddatinv` again, works to the same day.
    if (!lciinv && !linvlendruh) ddatinv = Value::date(xb::today());
    const int32_t limit = ddatinv.kind() == xb::Kind::Date ? ddatinv.julian() : xb::today();
    noWait("Sumarizácia stavov...");
    const bool sql = sqlFirm();
    if (!sql) {
      ensureOpen("druh_skl", 5);
      // Raised to mode 5 so that the many replaces below stay pending until a single tableUpdate.
      if (xb::Cursor* k = s.cursor("druh_skl"); k && k->buffering() < 4) k->setBuffering(5);
    }
    std::vector<Mv> rows;
    std::map<std::string, CardInfo> cards;
    if (sql) {
      if (!readServerMovements(rows, cards)) return Value::logical(false);
    } else if (!readMovements(rows, cards)) {
      xb::messageBox("Chyba pri otváraní tabuliek, stavy nebudú zaktualizované...", 48, "Výpočet stavov");
      return Value::logical(false);
    }
    std::vector<Mv> moves;
    for (Mv& m : rows) {
      auto ci = cards.find(cardKey(m.card));
      if (ci != cards.end() && ci->second.praca) continue;
      // A card without the flag gets a blank key, so that stray keys on its lines do not split the
      // balance.
      if (ci == cards.end() || !ci->second.kluc) m.kluc = "";
      // A transfer is stored as two lines, but only the issue half is used and the receipt half is
      // derived from it, so the two sides must balance. A line of 5 from 01 to 02 takes 5 from 01
      // and adds 5 to 02.
      if (m.pvyd == "R") {
        if (m.pr_vyd == "P") continue;  // the stored receipt half
        // A negative transfer is turned round: -5 from 01 to 02 becomes 5 from 02 to 01. This must
        // come before the copy below, which takes its warehouses from the corrected line.
        if (m.mnozstvo < 0) {
          std::swap(m.sklad, m.csklad);
          m.mnozstvo = -m.mnozstvo;
        }
        Mv in = m;
        in.pr_vyd = "P";
        in.sklad = m.csklad;
        in.csklad = m.sklad;
        moves.push_back(m);
        moves.push_back(in);
        continue;
      }
      moves.push_back(m);
    }
    cteplomertext_assign("Stavy");
    nteplomer_assign(0.01);
    // With this setting stock is kept without keys, so all of them are blanked before summing.
    if (s_ako == 1)
      for (Mv& m : moves) m.kluc = "";

    // `order` lists the distinct keys once each. A key is entered with its first movement, so
    // movements that cancel out still yield a balance row of 0.
    std::map<std::tuple<std::string, std::string, std::string, std::string>, double> sums;
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> order;
    const bool perJob = linvxxzak && !linvlendruh;
    for (const Mv& m : moves) {
      if (m.datum > limit) continue;
      // Elsewhere than in the job warehouses the job stays blank, and movements of different jobs
      // fall into one balance.
      const std::string job = perJob && xr(m.sklad) ? m.zakazka : std::string();
      auto k = std::make_tuple(cardKey(m.card), m.sklad, m.kluc, job);
      auto [it, fresh] = sums.emplace(k, 0.0);
      if (fresh) order.push_back(k);
      // Only P adds; any other direction subtracts. With P 10, V 4 and V -1 the balance is 10 - 4
      // + 1 = 7.
      it->second += m.pr_vyd == "P" ? m.mnozstvo : -m.mnozstvo;
    }
    std::sort(order.begin(), order.end());
    std::vector<Bal> bs;
    for (const auto& k : order)
      bs.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), sums[k]});
    // Made in inventory mode too, where the cards are left alone but the layers still need these
    // balances.
    makeStavCursor(bs);

    // The server's cards are written only when no substitute table is named. Any other name in
    // `cinvsubdruh` leads to the table branch below, even in a server firm.
    const bool serverCards = sql && (cinvsubdruh.empty() || xb::lower(cinvsubdruh) == "druh_skl");
    if (!lciinv && serverCards) writeServerColumns(bs);
    if (!lciinv && !serverCards) {
      xb::Cursor* t = ensureOpen(cinvsubdruh.empty() ? "druh_skl" : cinvsubdruh);
      if (t) {
        // True when the substitute table holds a row per card and key. With `s_ako` at 1 the keys
        // were blanked above and could not be matched, so the card's first row is used then.
        const bool keyRows = s_ako != 1 && xb::lower(cinvsubdruh) != "druh_skl" && t->hasField("kluc") &&
                             t->fieldType("kluc") == 'C';
        std::vector<std::string> codes;
        if (xb::Cursor* w = ensureOpen("sklady"))
          for (uint32_t r = 1; r <= w->reccount(); ++r) {
            w->go(r);
            if (!w->deleted() && !text(*w, "sklad").empty()) codes.push_back(text(*w, "sklad"));
          }
        // Collects the record numbers of each card and clears the old stock in the same pass, so
        // cards without a balance end at zero. Columns already zero are skipped and leave their
        // rows unchanged.
        std::map<std::string, std::vector<uint32_t>> rowsOf;
        for (uint32_t r = 1; r <= t->reccount(); ++r) {
          t->go(r);
          if (t->deleted()) continue;
          rowsOf[cardKey(t->get("skl_cislo").str())].push_back(r);
          if (t->fieldType("stav") == 'N' && num(*t, "stav") != 0) t->replace("stav", N(0));
          for (const auto& code : codes)
            if (hasStockColumn(*t, code) && num(*t, ("stav" + code).c_str()) != 0) t->replace("stav" + code, N(0));
        }
        size_t done = 0;
        for (const auto& [card, rs] : rowsOf) {
          std::map<uint32_t, std::map<std::string, double>> perRow;
          std::map<uint32_t, double> total;
          for (const Bal& b : bs) {
            if (b.card != card) continue;
            ++done;
            // Without rows per key, all balances of the card go to its first record; further
            // records of the same card stay at zero.
            uint32_t row = rs.front();
            if (keyRows) {
              // Record numbers start at 1, so 0 can mean "no row for this key". Such a balance is
              // not written, and among several matching rows the last one is taken.
              row = 0;
              for (uint32_t r : rs) {
                t->go(r);
                if (text(*t, "kluc") == b.kluc) row = r;
              }
              if (!row) continue;
            }
            perRow[row][xb::upper(b.sklad)] += b.kon_stav;
            // The total also takes in warehouses that have no column of their own. With 5 in 01
            // and 3 in a warehouse without a column, `stav` gets 8 and only 01 its 5.
            total[row] += b.kon_stav;
          }
          for (const auto& [row, cols] : perRow) {
            t->go(row);
            if (!codes.empty())
              for (const auto& [code, v] : cols)
                if (hasStockColumn(*t, code)) t->replace("stav" + code, N(std::round(v * 1000) / 1000));
            if (t->fieldType("stav") == 'N') t->replace("stav", N(std::round(total[row] * 1000) / 1000));
          }
          if (!bs.empty()) nteplomer_assign(double(done) / double(bs.size()) * 100);
        }
        if (t->buffering() >= 2 && t->hasPending()) t->tableUpdate(1, true);
      }
    }
    // Another table may have been the target above, so `druh_skl` is checked for pending changes
    // on its own.
    if (xb::Cursor* k = s.cursor("druh_skl"); k && k->hasPending()) k->tableUpdate(1, true);
    if (s.used("druh_skl") && !sql) {
      s.closeAlias("druh_skl");
      opendbf(C("druh_skl"));
    }
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

// Rebuilds the layers from `_stav` in three stages: collect the incoming quantities, settle
// negative receipts against them, then cover each balance from the newest incoming backwards. The
// result replaces the contents of `sklad`, or in inventory mode the file `stavy`. aktstavdruh has
// to run first, and `_stav` is closed at the end, so each run needs a new one.
Value skladengine::aktstavsklady(Args&) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    if (!s.used("_stav")) return Value::logical(false);
    if (sqlFirm()) {
      // The server's layers are rebuilt by its own procedure (fifopol).
      s.closeAlias("_stav");
      return Value::logical(true);
    }
    noWait("Prepočet nákupných cien...");
    const int32_t limit = ddatinv.kind() == xb::Kind::Date ? ddatinv.julian() : xb::today();
    xb::Cursor* w = ensureOpen("sklady");
    // `skl_pnc` adds incoming rows only in a firm that has warehouses set up.
    const bool warehouses = w && w->reccount() > 0;
    xb::Cursor* pnc = ensureOpen("skl_pnc");
    xb::Cursor* L = ensureOpen("sklad", 1);
    if (!L) return Value::logical(false);
    std::vector<Bal> bs = readStavCursor();

    std::map<std::string, CardInfo> cards;
    std::vector<Mv> all;
    // Called for the card flags, and because it opens `skl_poh` and `skl_dokl`, which the block
    // below takes from the session.
    if (!readMovements(all, cards)) return Value::logical(false);
    // `qty` is the incoming quantity as a positive number, lowered when a negative receipt is
    // settled against it; `m.mnozstvo` keeps the stored sign.
    struct In {
      Mv m;
      double qty = 0;
    };
    std::vector<In> in;
    std::vector<Mv> minprij;
    // The view's rows: the row's own warehouse and the header's date and kind.
    {
      xb::Cursor* p = s.cursor("skl_poh");
      xb::Cursor* d = s.cursor("skl_dokl");
      const auto headers = readHeaders(*d);
      for (uint32_t r = 1; r <= p->reccount(); ++r) {
        p->go(r);
        if (p->deleted()) continue;
        auto h = headers.find(text(*p, "id_dl"));
        if (h == headers.end() || h->second.datum > limit) continue;
        // Lines of kind 9 are passed over here and come from `skl_pnc` below instead. The kind is
        // compared as a number, so "9" and "09" both match.
        if (std::atoi(h->second.druh_poh.c_str()) == 9 && !h->second.druh_poh.empty()) continue;
        Mv m;
        m.datum = h->second.datum;
        m.pr_vyd = xb::upper(text(*p, "pr_vyd"));
        m.card = p->get("skl_cislo").str();
        m.sklad = text(*p, "sklad");
        m.kluc = text(*p, "kluc");
        m.zakazka = h->second.zakazka;
        m.mnozstvo = num(*p, "mnozstvo");
        m.nak_cena = num(*p, "nak_cena");
        m.nak_cenad = num(*p, "nak_cenad");
        // Negative receipts are set aside for settling. Incoming are the other receipts and
        // negative issues, so an issue of -3 counts as 3 coming in. Zero receipts and ordinary
        // issues are ignored.
        if (m.pr_vyd == "P" && m.mnozstvo < 0) minprij.push_back(m);
        else if ((m.pr_vyd == "P" && m.mnozstvo != 0) || (m.pr_vyd == "V" && m.mnozstvo < 0))
          in.push_back({m, std::fabs(m.mnozstvo)});
      }
      if (warehouses && pnc) {
        for (uint32_t r = 1; r <= pnc->reccount(); ++r) {
          pnc->go(r);
          if (pnc->deleted()) continue;
          auto h = headers.find(text(*pnc, "id_dl"));
          if (h == headers.end() || h->second.datum > limit) continue;
          // For kind 9 a negative issue in `skl_pnc` also counts as incoming; for other kinds only
          // a positive receipt does.
          const bool trans = std::atoi(h->second.druh_poh.c_str()) == 9 && !h->second.druh_poh.empty();
          const std::string pv = xb::upper(text(*pnc, "pr_vyd"));
          const double q = num(*pnc, "mnozstvo");
          if (!((pv == "P" && q > 0) || (trans && pv == "V" && q < 0))) continue;
          Mv m;
          m.datum = h->second.datum;
          m.pr_vyd = pv;
          m.card = pnc->get("skl_cislo").str();
          m.sklad = text(*pnc, "sklad");
          m.kluc = text(*pnc, "kluc");
          m.zakazka = h->second.zakazka;
          m.mnozstvo = q;
          m.nak_cena = num(*pnc, "nak_cena");
          m.nak_cenad = num(*pnc, "nak_cenad");
          in.push_back({m, std::fabs(q)});
        }
      }
    }
    // Oldest first: negative receipts are settled from the front of this list and balances covered
    // from its back. The sort is stable, so rows of one day keep their reading order and a
    // repeated run gives the same layers.
    std::stable_sort(in.begin(), in.end(), [](const In& x, const In& y) { return x.m.datum < y.m.datum; });
    std::stable_sort(minprij.begin(), minprij.end(), [](const Mv& x, const Mv& y) { return x.datum < y.datum; });

    struct Layer {
      std::string card, sklad, kluc, zakazka;
      double qty = 0, price = 0, priceD = 0;
      int32_t datum = 0;
    };
    std::vector<Layer> out;
    // A negative receipt is taken off the oldest incoming row with the same card, warehouse and
    // price that is large enough to cover it whole. With 10 received at 2.50 and -4 at 2.50, that
    // row has 6 left to offer.
    for (const Mv& z : minprij) {
      const double ret = -z.mnozstvo;
      bool settled = false;
      for (In& p : in) {
        if (cardKey(p.m.card) == cardKey(z.card) && p.m.sklad == z.sklad && q3(p.m.nak_cena) == q3(z.nak_cena) &&
            q3(p.qty) >= q3(ret)) {
          p.qty -= ret;
          settled = true;
          break;
        }
      }
      if (settled) continue;
      // With no such row, it becomes a negative layer of its own and the balance is raised by the
      // same amount, which keeps the total. A balance of 6 with -4 unsettled gives a layer of -4
      // and 10 to cover, together still 6.
      out.push_back({z.card, z.sklad, "", "", z.mnozstvo, z.nak_cena, 0, z.datum});
      for (Bal& b : bs)
        if (cardKey(b.card) == cardKey(z.card) && b.sklad == z.sklad) {
          b.kon_stav += ret;
          // Only the first matching balance is raised; raising each key's or job's row would count
          // the amount several times.
          break;
        }
    }
    cteplomertext_assign("Nák. ceny");
    nteplomer_assign(0.01);
    noWait("Zápis inventúrnych stavov...");
    size_t done = 0;
    for (const Bal& b : bs) {
      ++done;
      if (q3(b.kon_stav) == 0) continue;
      const std::string job = xr(b.sklad) ? b.zakazka : std::string();
      if (b.kon_stav < 0) {
        // Dated at the reference date: a fixed rule, not the last row read.
        out.push_back({b.card, b.sklad, b.kluc, job, b.kon_stav, 0, 0, limit});
        continue;
      }
      double left = b.kon_stav;
      // The test comes before the decrement, so the unsigned index runs from the last element to 0
      // and an empty list ends at once. With 7 in stock, 5 received last at 3.00 and 10 before
      // that at 2.00, the layers are 5 at 3.00 and 2 at 2.00.
      for (size_t i = in.size(); i-- > 0 && q3(left) > 0;) {
        const In& p = in[i];
        if (cardKey(p.m.card) != cardKey(b.card) || p.m.sklad != b.sklad || q3(p.qty) <= 0) continue;
        // A blank job or key on the balance accepts any incoming row; one that is filled in must
        // match exactly.
        if (!b.zakazka.empty() && p.m.zakazka != b.zakazka) continue;
        if (!b.kluc.empty() && p.m.kluc != b.kluc) continue;
        const double take = std::min(left, p.qty);
        out.push_back({b.card, b.sklad, b.kluc, job, take, p.m.nak_cena, 0, p.m.datum});
        left -= take;
      }
      nteplomer_assign(double(done) / double(bs.size()) * 100);
    }
    // Balances of `praca` cards never reach `_stav`, but negative receipts were read straight from
    // `skl_poh`, so their layers are filtered here.
    std::vector<Layer> kept;
    for (const Layer& l : out) {
      auto ci = cards.find(cardKey(l.card));
      if (ci == cards.end() || !ci->second.praca) kept.push_back(l);
    }

    if (!lciinv) {
      // All old layers are deleted before the first new one is appended; in the other order this
      // loop would delete the new rows as well.
      for (uint32_t r = 1; r <= L->reccount(); ++r) {
        L->go(r);
        if (!L->deleted()) L->deleteCurrent();
      }
      for (const Layer& l : kept) {
        xb::Row row;
        row.set("skl_cislo", C(l.card)).set("sklad", C(l.sklad)).set("kluc", C(l.kluc)).set("zakazka", C(l.zakazka));
        row.set("mnozstvo", N(l.qty)).set("nak_cena", N(l.price)).set("datum", Value::date(l.datum));
        L->appendRow(row);
      }
      if (L->hasPending()) L->tableUpdate(1, true);
    } else {
      // Built beside and renamed over an earlier table.
      std::vector<xb::FieldDef> f = L->fields();
      std::vector<std::vector<Value>> rows;
      for (const Layer& l : kept) {
        std::vector<Value> v;
        for (const auto& fd : f) {
          const std::string n = xb::lower(fd.name);
          if (n == "skl_cislo") v.push_back(C(l.card));
          else if (n == "sklad") v.push_back(C(l.sklad));
          else if (n == "kluc") v.push_back(C(l.kluc));
          else if (n == "zakazka") v.push_back(C(l.zakazka));
          else if (n == "mnozstvo") v.push_back(N(l.qty));
          else if (n == "nak_cena") v.push_back(N(l.price));
          else if (n == "nak_cenad") v.push_back(N(l.priceD));
          else if (n == "datum") v.push_back(Value::date(l.datum));
          else v.push_back(Value());
        }
        rows.push_back(std::move(v));
      }
      // An earlier `stavy` must be closed before its file is replaced.
      if (s.used("stavy")) s.closeAlias("stavy");
      const std::string final_ = xb::os::resolve("stavy.dbf");
      // The process id keeps two running programs from writing the same temporary file.
      const std::string temp = xb::os::resolve("_stavy" + std::to_string(::getpid()) + ".dbf");
      for (auto& fd : f) fd.nullable = false;
      xb::createTableWithRows(temp, f, rows);
      // The old index file describes the earlier table's records and must not be left beside the
      // new one. Cutting the four characters of ".dbf" turns stavy.dbf into stavy.cdx.
      std::remove((final_.substr(0, final_.size() - 4) + ".cdx").c_str());
      // Until the rename succeeds the earlier `stavy.dbf` stays as it was; on failure the
      // temporary file is removed and no `stavy` alias is opened.
      if (std::rename(temp.c_str(), final_.c_str()) != 0) {
        std::remove(temp.c_str());
        xb::messageBox("Chyba pri zápise tabuľky stavy", 48);
      } else {
        xb::UseOptions o;
        o.table = final_;
        o.alias = "stavy";
        o.newArea = true;
        s.use(o);
      }
    }
    s.closeAlias("_stav");
    if (xb::Cursor* p = s.cursor("skl_poh")) p->setFilter("");
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

}  // namespace trav
