// The material state of job orders: the recomputation of a job's lines from
// all its movements (obj_zakopr), the booking of one saved issue or transfer
// into them (obj_zakzapis) and the split of a job's material over the
// products received now (okalkzak, table `sumsur`).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/job_rows.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_tables.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using jobrows::trimmed;
using orders::num;

namespace {

// An alias that is already in use counts as success and is not opened again, so callers may ask
// for a table at each step without tracking who opened it first.
bool openQuiet(const char* name) {
  xb::SelectGuard keep;
  if (xb::session().used(name)) return true;
  return opendbf(Value::character(name));
}

// A variable that is missing or of another type than logical reads as false, so a module switch
// that was never set simply leaves its branch out.
bool flag(const char* name) {
  auto& vs = xb::vars();
  return vs.type(name) == 'L' && vs.get(name).asBool();
}

// Gives the empty string for a variable that is missing or not of character type, so callers test
// for an empty setting instead of catching an error.
std::string setting(const char* name) {
  auto& vs = xb::vars();
  return vs.type(name) == 'C' ? vs.get(name).str() : std::string();
}

// Clears the waiting note on every way out.
struct WaitNote {
  explicit WaitNote(const std::string& text) {
    xb::WaitOptions o;
    o.nowait = true;
    xb::waitWindow(text, o);
  }
  ~WaitNote() { xb::waitClear(); }
};

// What the job methods read of a card.
struct Card {
  // Stays false when no card was found. The other members then keep their defaults: empty texts,
  // zero `dan`, neither work nor product.
  bool found = false;
  std::string druh, objcis, skupina, mer_jed;
  double dan = 0;
  bool praca = false, vlvyrobok = false;
};

// Card lookup with a memory for the length of one method run. Job methods ask for the same item
// many times, and without the cache each question would be a query or a scan of the card table
// from its first record.
class Cards {
 public:
  // The returned reference stays valid while further items are looked up, because a std::map does
  // not move its elements on insertion. An item without a card is remembered too, as an empty
  // `Card`, so it is searched for once.
  const Card& of(const std::string& item) {
    auto it = cache_.find(item);
    if (it != cache_.end()) return it->second;
    Card c;
    if (orders::sqlFirm()) {
      auto rs = stocklookup::query(jobrows::secondConnection(),
                                   "SELECT druh, objcis, skupina, mer_jed, dan, praca, vlvyrobok FROM druh_skl WHERE skl_cislo = ?p1",
                                   {Value::character(item)});
      if (rs && !rs->rows.empty()) {
        auto col = [&](const char* n) { return orders::column(*rs, 0, n); };
        auto txt = [&](const char* n) { return col(n).isText() ? xb::alltrim(col(n).str()) : std::string(); };
        // A yes/no column may arrive as a logical or as a number, depending on its type in the
        // database. Both forms are accepted and a null reads as no.
        auto yes = [&](const char* n) {
          Value v = col(n);
          return v.kind() == xb::Kind::Logical ? v.asBool() : v.isNumeric() && v.toDouble() != 0;
        };
        c = {true, txt("druh"), txt("objcis"), txt("skupina"), txt("mer_jed"),
             col("dan").isNumeric() ? col("dan").toDouble() : 0, yes("praca"), yes("vlvyrobok")};
      }
    } else if (openQuiet("druh_skl")) {
      xb::Cursor& t = xb::session().need("druh_skl");
      for (uint32_t r = 1; r <= t.reccount(); ++r) {
        t.go(r);
        // The scan stops at the first undeleted row with this item; later duplicates have no
        // effect.
        if (t.deleted() || trimmed(t, "skl_cislo") != item) continue;
        c = {true, trimmed(t, "druh"), trimmed(t, "objcis"), trimmed(t, "skupina"), trimmed(t, "mer_jed"), num(t, "dan"),
             orders::logical(t, "praca"), orders::logical(t, "vlvyrobok")};
        break;
      }
    }
    return cache_.emplace(item, c).first->second;
  }

 private:
  std::map<std::string, Card> cache_;
};

// One line of the job in the working copy.
struct JobLine {
  // Says where the line is written back to, so it has to stay as it was read. Its meaning depends
  // on the database in use, and `writeJobLines` branches the same way as the loading code.
  double zaznam = 0;  // record number (DBF) or id_riadok (SQL); 0 for a line added here
  std::string id_obj, skl_cislo, fa_garant, real_dokl, objcis, druh;
  // `obj_zakopr` leaves `real_mnoz`, `blokovane` and `vyuctovane` at 0 when it loads a line: they
  // are rebuilt from the movements, and starting from the stored values would count every movement
  // twice.
  double mnozstvo = 0, real_mnoz = 0, blokovane = 0, vyuctovane = 0, cena = 0, poz_mnoz = 0, dan = 0;
  bool praca = false;
  Value real_datum = Value::date(0);
  // The part of the wanted quantity that nothing covers yet: 10 wanted with 4 realised, 3 invoiced
  // and 1 reserved leaves 2. The result is negative on an overbooked line and on an added line
  // with no wanted quantity, so the callers clamp it at 0 before sharing out a quantity.
  double free() const { return mnozstvo - real_mnoz - vyuctovane - blokovane; }
};

// A movement row of `_spohyby`.
struct Move {
  // Rows are built by position from a braced list in `obj_zakopr`, so the order of these members
  // must match that list. `dir` is "P" for a receipt and "V" for an issue.
  std::string item, dir, sklad, druh_poh, job, dod_list, rozvoz;
  double q = 0, price = 0;
  // Julian day number, 0 when the movement has no date. Such a movement counts as older than any
  // dated one when the latest is chosen.
  int32_t datum = 0;
};

// Sums of a group with its latest movement.
struct Group {
  std::string item, sklad, job;
  double in = 0, out = 0;
  // Points into the vector of movements, which must not grow or be reordered while groups are in
  // use. It stays null in groups that were never passed to `latest`, such as the product groups of
  // step 6.
  const Move* latest = nullptr;
};

// The later date wins; on the same day the higher `dod_list` wins, compared as text, and on a full
// tie the movement read last. The winner supplies the price, date and document number written to
// the job line.
void latest(Group& g, const Move& m) {
  if (!g.latest || m.datum > g.latest->datum || (m.datum == g.latest->datum && m.dod_list >= g.latest->dod_list))
    g.latest = &m;
}


// The job's row in `zakazka`: material complete (state 1 or 2) gets `ok_mat`
// and priority "0" + its second character; all invoiced on a job of kind
// "O" closes it today. A job without a row is left unmarked.
void markJob(const std::string& job, int state) {
  const bool complete = state == 1 || state == 2;
  if (orders::sqlFirm()) {
    auto rs = stocklookup::query(jobrows::secondConnection(), "SELECT priorita, typopravy FROM zakazka WHERE zakazka = ?p1",
                                 {Value::character(job)});
    if (!rs || rs->rows.empty()) return;
    Value pr = orders::column(*rs, 0, "priorita"), ty = orders::column(*rs, 0, "typopravy");
    std::string priorita = pr.isText() ? pr.str() : std::string();
    // An incomplete job just loses its `ok_mat` mark. Its priority and state stay, so a job closed
    // earlier is not reopened here.
    if (!complete) {
      orders::execute("UPDATE zakazka SET ok_mat = 0 WHERE zakazka = ?p1", {Value::character(job)});
      return;
    }
    // "35" becomes "05", and a priority of one character such as "3" becomes "0" followed by a
    // space, which keeps the value two characters wide.
    priorita = "0" + (priorita.size() > 1 ? priorita.substr(1, 1) : std::string(" "));
    if (state == 2 && ty.isText() && xb::upper(xb::alltrim(ty.str())) == "O")
      orders::execute("UPDATE zakazka SET ok_mat = 1, priorita = ?p1, stav = 'U', ukoncenie = ?p2 WHERE zakazka = ?p3",
                      {Value::character(priorita), Value::date(xb::today()), Value::character(job)});
    else
      orders::execute("UPDATE zakazka SET ok_mat = 1, priorita = ?p1 WHERE zakazka = ?p2",
                      {Value::character(priorita), Value::character(job)});
    return;
  }
  // With no `zakazka.dbf` there are no jobs to mark; that is a normal setup, so the method returns
  // silently.
  if (!xb::os::fileExists("zakazka.dbf") || !openQuiet("zakazka")) return;
  xb::Cursor& z = xb::session().need("zakazka");
  orders::Unbuffered now(&z);
  for (uint32_t r = 1; r <= z.reccount(); ++r) {
    z.go(r);
    if (z.deleted() || trimmed(z, "zakazka") != job) continue;
    orders::RowLock lock(z, r);
    // A row held by another user is logged and passed over instead of raising an error, so the
    // caller goes on to its remaining steps.
    if (!lock.ok()) {
      xb::logMessage("obj_zakopr: job row " + job + " is locked, not marked");
      return;
    }
    if (!complete) {
      z.replace("ok_mat", Value::logical(false));
      return;
    }
    const std::string priorita = z.get("priorita").isText() ? z.get("priorita").str() : std::string();
    std::vector<std::pair<std::string, Value>> put = {
        {"ok_mat", Value::logical(true)},
        {"priorita", Value::character("0" + (priorita.size() > 1 ? priorita.substr(1, 1) : std::string(" ")))}};
    // State 2 is needed here, not just a complete job: `obj_zakzapis` passes state 1 and therefore
    // never closes a job, whatever its kind.
    if (state == 2 && xb::upper(trimmed(z, "typopravy")) == "O") {
      put.push_back({"stav", Value::character("U")});
      put.push_back({"ukoncenie", Value::date(xb::today())});
    }
    z.replace(put);
    return;
  }
}

// The e-shop order of number `number` (SQL Server): fulfilled when all is
// invoiced (or any issue fulfils), its state letter when it changed.
void markOrder(const skladengine& e, const std::string& number, const std::string& letter) {
  auto rs = stocklookup::query(jobrows::secondConnection(), "SELECT id_obj, status FROM o_dokl WHERE obj_cislo = ?p1",
                               {Value::character(number)});
  // A number without an order is left alone, the same way as `markJob` treats a job without a row.
  if (!rs || rs->rows.empty()) return;
  Value id = orders::column(*rs, 0, "id_obj"), st = orders::column(*rs, 0, "status");
  const std::string status = st.isText() ? xb::alltrim(st.str()) : std::string();
  // With `o_uznok` set, the order is marked fulfilled even when `letter` is empty or "B", that is,
  // before everything is invoiced.
  if (letter == "U" || flag("o_uznok")) {
    auto fa = e.faObject();
    Value faktura = xb::propertyValue(fa, "faktura");
    // The invoice number and its date go together. Without a number neither column is touched, so
    // values from an earlier document are not overwritten with blanks.
    if (faktura.isText() && !xb::alltrim(faktura.str()).empty())
      orders::execute("UPDATE o_dokl SET real_ok = 1, faktura = ?p1, dat_spln = ?p2 WHERE id_obj = ?p3",
                      {Value::character(xb::alltrim(faktura.str())), xb::propertyValue(fa, "datum"), id});
    else
      orders::execute("UPDATE o_dokl SET real_ok = 1 WHERE id_obj = ?p1", {id});
  }
  // An empty letter means that the recount has no opinion on the state, so the old status stays.
  if (!letter.empty() && letter != status)
    orders::execute("UPDATE o_dokl SET status = ?p1 WHERE id_obj = ?p2", {Value::character(letter), id});
}

// Writes the working copy back line by line: new lines inserted, lines
// without any quantity deleted (a request kept by its requested quantity
// stays), the others updated at their row; a row that is gone is logged and
// skipped.
void writeJobLines(const std::vector<JobLine>& lines, size_t stored, const std::string& job, const std::string& owner) {
  // `stored` is the number of lines that were read from the table. They come first in `lines` and
  // added ones follow, so the index alone decides between update and insert; sorting or erasing in
  // `lines` before this call would break that.
  auto app = oapp();
  const std::string user = app ? app->cusername : std::string();
  // Compares exactly with 0, so a line with a negative balance is kept. `poz_mnoz` above 0 keeps a
  // line that has no other quantity.
  auto empty = [](const JobLine& l) {
    return l.mnozstvo == 0 && l.real_mnoz == 0 && l.blokovane == 0 && l.vyuctovane == 0 && l.poz_mnoz <= 0;
  };
  if (orders::sqlFirm()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const JobLine& l = lines[i];
      if (i >= stored) {
        orders::execute(
            "INSERT INTO o_polozky (id_obj, obj_cislo, skl_cislo, objcis, druh, cena, mnozstvo, real_mnoz, real_datum, "
            "real_dokl, blokovane, vyuctovane, dan, zakazka, praca, username, fa_garant) VALUES (?p1, ?p2, ?p3, ?p4, ?p5, "
            "?p6, ?p7, ?p8, ?p9, ?p10, ?p11, ?p12, ?p13, ?p14, ?p15, ?p16, ?p17)",
            {Value::character(owner), Value::character(job), Value::character(l.skl_cislo), Value::character(l.objcis),
             Value::character(l.druh), Value::number(l.cena), Value::number(l.mnozstvo), Value::number(l.real_mnoz),
             l.real_datum, Value::character(l.real_dokl), Value::number(l.blokovane), Value::number(l.vyuctovane),
             Value::number(l.dan), Value::character(job), Value::integer(l.praca ? 1 : 0), Value::character(user),
             Value::character(l.fa_garant)});
      } else if (empty(l)) {
        orders::execute("DELETE FROM o_polozky WHERE id_riadok = ?p1", {Value::number(l.zaznam)});
      } else {
        // `mnozstvo` is absent from the update because the recount never changes the wanted
        // quantity of a stored line; it sets one on added lines alone.
        orders::execute(
            "UPDATE o_polozky SET cena = ?p1, real_mnoz = ?p2, real_datum = ?p3, real_dokl = ?p4, blokovane = ?p5, "
            "vyuctovane = ?p6, fa_garant = ?p7, zakazka = ?p8 WHERE id_riadok = ?p9",
            {Value::number(l.cena), Value::number(l.real_mnoz), l.real_datum, Value::character(l.real_dokl),
             Value::number(l.blokovane), Value::number(l.vyuctovane), Value::character(l.fa_garant),
             Value::character(job), Value::number(l.zaznam)});
      }
    }
    return;
  }
  xb::Cursor& p = xb::session().need("o_polozky");
  orders::Unbuffered now(&p);
  for (size_t i = 0; i < lines.size(); ++i) {
    const JobLine& l = lines[i];
    // These fields are written for old and new lines alike. The identity of the line, its card
    // data and its wanted quantity are appended for an insert.
    std::vector<std::pair<std::string, Value>> put = {
        {"cena", Value::number(l.cena)},           {"real_mnoz", Value::number(l.real_mnoz)},
        {"real_datum", l.real_datum},               {"real_dokl", Value::character(l.real_dokl)},
        {"blokovane", Value::number(l.blokovane)}, {"vyuctovane", Value::number(l.vyuctovane)},
        {"fa_garant", Value::character(l.fa_garant)}, {"zakazka", Value::character(job)}};
    if (i >= stored) {
      put.insert(put.end(), {{"id_obj", Value::character(job)},
                             {"obj_cislo", Value::character(job)},
                             {"skl_cislo", Value::character(l.skl_cislo)},
                             {"objcis", Value::character(l.objcis)},
                             {"druh", Value::character(l.druh)},
                             {"dan", Value::number(l.dan)},
                             {"praca", Value::logical(l.praca)},
                             {"mnozstvo", Value::number(l.mnozstvo)},
                             {"username", Value::character(user)},
                             {"datumcas", orders::now()}});
      orders::insert(p, put);
      continue;
    }
    const uint32_t rec = uint32_t(l.zaznam);
    // The record number was taken when the lines were read. The table may have become shorter
    // since then, and going to a record outside it must be avoided.
    if (rec < 1 || rec > p.reccount()) {
      orders::goneRow("o_polozky", l.skl_cislo, l.zaznam);
      continue;
    }
    p.go(rec);
    orders::RowLock lock(p, rec);
    // A record number does not prove identity: the record may have been deleted or may hold
    // another line by now. Item and order are compared again under the lock, so the quantities do
    // not land on a foreign line.
    if (!lock.ok() || p.deleted() || trimmed(p, "skl_cislo") != l.skl_cislo || trimmed(p, "id_obj") != l.id_obj) {
      orders::goneRow("o_polozky", l.skl_cislo, l.zaznam);
      continue;
    }
    if (empty(l)) p.deleteCurrent();
    else orders::write(p, put);
  }
}

// What received orders still want of `item`: requested less realised and
// invoiced, summed over the lines of orders that exist; with the job-order
// module (outside the e-shop mode) only orders whose job is open or unknown.
double reservedOnOrders(const std::string& item, bool eshop) {
  // The e-shop recount ignores the state of jobs altogether; otherwise an order whose job is in a
  // state other than blank, "P" or "R" drops out of the sum.
  const bool jobs = flag("zak") && !eshop;
  if (orders::sqlFirm()) {
    std::string sql =
        "SELECT SUM(p.mnozstvo - p.real_mnoz - p.vyuctovane) FROM o_polozky p JOIN o_dokl o ON o.id_obj = p.id_obj "
        "LEFT JOIN zakazka z ON z.zakazka = o.zakazka WHERE p.skl_cislo = ?p1 AND RTRIM(ISNULL(p.id_obj, '')) <> '' "
        "AND ISNULL(p.praca, 0) = 0";
    if (jobs) sql += " AND (z.zakazka IS NULL OR RTRIM(ISNULL(z.stav, '')) IN ('', 'P', 'R'))";
    auto rs = stocklookup::query(jobrows::secondConnection(), sql, {Value::character(item)});
    // SUM over no rows yields null in SQL, which is not numeric, so an item that nobody wants
    // gives 0 here.
    return rs && !rs->rows.empty() && !rs->rows[0].empty() && rs->rows[0][0].isNumeric() ? rs->rows[0][0].toDouble() : 0;
  }
  auto& s = xb::session();
  std::map<std::string, std::string> orderJob;
  // One pass over the headers builds the lookup from order to job, which spares a search of
  // `o_dokl` for each line. With duplicate keys the first undeleted header counts, as `emplace`
  // does not replace.
  xb::Cursor& h = s.need("o_dokl");
  for (uint32_t r = 1; r <= h.reccount(); ++r) {
    h.go(r);
    if (!h.deleted()) orderJob.emplace(trimmed(h, "id_obj"), trimmed(h, "zakazka"));
  }
  std::map<std::string, std::optional<std::string>> jobState;
  // When the job table is absent the map stays empty, each job counts as unknown and its order is
  // included.
  if (jobs && xb::os::fileExists("zakazka.dbf") && openQuiet("zakazka")) {
    xb::Cursor& z = s.need("zakazka");
    for (uint32_t r = 1; r <= z.reccount(); ++r) {
      z.go(r);
      if (!z.deleted()) jobState.emplace(trimmed(z, "zakazka"), xb::upper(trimmed(z, "stav")));
    }
  }
  double total = 0;
  xb::Cursor& p = s.need("o_polozky");
  for (uint32_t r = 1; r <= p.reccount(); ++r) {
    p.go(r);
    if (p.deleted() || trimmed(p, "skl_cislo") != item || orders::logical(p, "praca")) continue;
    auto it = orderJob.find(trimmed(p, "id_obj"));
    // Drops lines whose order header is gone, and lines with an empty order key even if some
    // header has an empty key too.
    if (it == orderJob.end() || it->first.empty()) continue;
    if (jobs) {
      auto st = jobState.find(it->second);
      // A job in state "U", for instance, no longer reserves anything, while a blank state counts
      // as open.
      if (st != jobState.end() && st->second && !st->second->empty() && *st->second != "P" && *st->second != "R") continue;
    }
    // The difference is not clamped: a line with 10 wanted and 12 realised adds -2 and lowers the
    // sum of the other lines. `blokovane` is not subtracted, so a reserved quantity still counts
    // as wanted.
    total += num(p, "mnozstvo") - num(p, "real_mnoz") - num(p, "vyuctovane");
  }
  return total;
}

}  // namespace

// ---- obj_zakopr ----

Value skladengine::obj_zakopr(Args& a) {
  // The recount works on a copy. Steps 2 to 7 read movements and lines and rebuild the quantities
  // in `lines`; step 8 derives the state, step 9 writes the copy back and step 10 refreshes the
  // cards from the written rows. A first argument that is not text gives an empty job number.
  const std::string job = !a.empty() && a[0].isText() ? xb::alltrim(a[0].str()) : std::string();
  const bool eshop = a.size() > 1 && a[1].isText() && xb::upper(xb::alltrim(a[1].str())) == "ESHOP";
  const bool sql = orders::sqlFirm();
  auto& s = xb::session();
  WaitNote note(eshop ? "Kontrola párovania položiek objednávky..." : "Kontrola párovania položiek zo zákazky...");
  try {
    // 2. The job's movements.
    if (s.used("_spohybyp")) s.closeAlias("_spohybyp");
    // Either branch is expected to leave the movements under the alias `_spohybyp`. The old alias
    // was closed before, so a run that produced nothing shows up as a missing cursor and not as
    // the rows of the job handled last.
    if (sql) {
      if (xb::classRegistered("s_sqlproc")) {
        auto proc = xb::createObject("s_sqlproc");
        proc->call("sql_obj_zakopr", {Value::character(job), Value::character(eshop ? "ESHOP" : "")});
      }
    } else {
      openQuiet("o_polozky");
      if (xb::os::fileExists("s_pohneuzak.dbf")) openQuiet("s_pohneuzak");
      Args v{Value::character(job)};
      vyber_poh_zak(v);
    }
    xb::Cursor* pohyby = s.cursor("_spohybyp");
    if (!pohyby) {
      xb::messageBox("Chyba pri spracovaní údajov, kontrola nebude ukončená...", 16, "Kontrola zákazky");
      return Value::logical(false);
    }

    // 3. Warehouses and their kinds.
    std::map<std::string, std::pair<bool, bool>> kinds;  // code -> job warehouse, product warehouse
    // Without a warehouse table the map stays empty: the two fixed codes below still count as job
    // warehouses, and the product step is skipped.
    if (openQuiet("sklady")) {
      xb::Cursor& w = s.need("sklady");
      for (uint32_t r = 1; r <= w.reccount(); ++r) {
        w.go(r);
        if (!w.deleted()) kinds[trimmed(w, "sklad")] = {orders::logical(w, "lzakazkovy"), orders::logical(w, "lvyrobky")};
      }
    }
    // "XXX" and "RRR" are job warehouses by their code alone, with or without a row in `sklady`;
    // others need the `lzakazkovy` flag.
    auto jobWarehouse = [&](const std::string& code) {
      auto it = kinds.find(code);
      return code == "XXX" || code == "RRR" || (it != kinds.end() && it->second.first);
    };
    bool anyProducts = false;
    for (const auto& [code, k] : kinds) anyProducts = anyProducts || k.second;
    std::vector<Move> moves;
    for (pohyby->goTop(); !pohyby->eof(); pohyby->skip()) {
      // The values follow the order in which `Move` declares its members. `rozvoz` is put in upper
      // case for the comparison with "A" in step 7.
      Move m{trimmed(*pohyby, "skl_cislo"), trimmed(*pohyby, "pr_vyd"), trimmed(*pohyby, "sklad"),
             trimmed(*pohyby, "druh_poh"), trimmed(*pohyby, "zakazka"), trimmed(*pohyby, "dod_list"),
             xb::upper(trimmed(*pohyby, "rozvoz"))};
      if (m.item.empty()) continue;
      m.q = num(*pohyby, "mnozstvo");
      m.price = num(*pohyby, "pr_cena");
      Value d = pohyby->get("datum");
      m.datum = d.kind() == xb::Kind::Date ? d.julian() : 0;
      moves.push_back(m);
    }

    // 4. The job's lines.
    std::vector<JobLine> lines;
    std::vector<std::string> orderIds;
    Cards cards;
    if (sql) {
      // A column name cannot be passed as a query parameter, so one of two fixed names is placed
      // in the text; the job number itself goes in as ?p1.
      const std::string by = eshop ? "o.obj_cislo" : "o.zakazka";
      auto rs = stocklookup::query(
          jobrows::secondConnection(),
          "SELECT p.id_riadok, p.id_obj, p.skl_cislo, p.objcis, p.druh, p.mnozstvo, p.real_mnoz, p.blokovane, p.vyuctovane, "
          "p.cena, p.poz_mnoz, p.dan, p.praca, p.fa_garant, p.real_dokl, p.real_datum FROM o_dokl o JOIN o_polozky p ON "
          "p.id_obj = o.id_obj WHERE LTRIM(RTRIM(" + by + ")) = ?p1 ORDER BY p.id_riadok",
          {Value::character(job)});
      if (rs)
        for (size_t r = 0; r < rs->rows.size(); ++r) {
          auto col = [&](const char* n) { return orders::column(*rs, r, n); };
          auto txt = [&](const char* n) { return col(n).isText() ? xb::alltrim(col(n).str()) : std::string(); };
          auto nm = [&](const char* n) { return col(n).isNumeric() ? col(n).toDouble() : 0.0; };
          JobLine l;
          l.zaznam = nm("id_riadok");
          l.id_obj = txt("id_obj");
          l.skl_cislo = txt("skl_cislo");
          l.objcis = txt("objcis");
          l.druh = txt("druh");
          l.mnozstvo = nm("mnozstvo");
          l.cena = nm("cena");
          l.poz_mnoz = nm("poz_mnoz");
          l.dan = nm("dan");
          Value pr = col("praca");
          l.praca = pr.kind() == xb::Kind::Logical ? pr.asBool() : pr.isNumeric() && pr.toDouble() != 0;
          l.fa_garant = txt("fa_garant");
          l.real_dokl = txt("real_dokl");
          if (col("real_datum").kind() == xb::Kind::Date) l.real_datum = col("real_datum");
          lines.push_back(l);
        }
    } else {
      if (!openQuiet("o_dokl") || !openQuiet("o_polozky")) return Value::logical(false);
      xb::Cursor& h = s.need("o_dokl");
      for (uint32_t r = 1; r <= h.reccount(); ++r) {
        h.go(r);
        // A job may have several orders. The keys of all of them are collected, and their lines
        // then form one list in the order of the table.
        if (!h.deleted() && trimmed(h, "zakazka") == job) orderIds.push_back(trimmed(h, "id_obj"));
      }
      xb::Cursor& p = s.need("o_polozky");
      for (uint32_t r = 1; r <= p.reccount(); ++r) {
        p.go(r);
        if (p.deleted()) continue;
        const std::string id = trimmed(p, "id_obj");
        if (std::find(orderIds.begin(), orderIds.end(), id) == orderIds.end()) continue;
        JobLine l;
        // Here the record number takes the role that `id_riadok` has in the SQL branch.
        l.zaznam = r;
        l.id_obj = id;
        l.skl_cislo = trimmed(p, "skl_cislo");
        l.objcis = trimmed(p, "objcis");
        l.druh = trimmed(p, "druh");
        l.mnozstvo = num(p, "mnozstvo");
        l.cena = num(p, "cena");
        l.poz_mnoz = num(p, "poz_mnoz");
        l.dan = num(p, "dan");
        l.praca = orders::logical(p, "praca");
        l.fa_garant = trimmed(p, "fa_garant");
        l.real_dokl = trimmed(p, "real_dokl");
        l.real_datum = orders::date(p, "real_datum");
        lines.push_back(l);
      }
    }
    // Lines added here belong to the job's order: an e-shop order is keyed
    // apart from its number, so its added lines take its key, or the next
    // recount would not find them and add them again.
    std::string owner = job;
    // In the other modes the job number itself stays the key of added lines.
    if (sql && eshop) {
      auto rs = stocklookup::query(jobrows::secondConnection(), "SELECT id_obj FROM o_dokl WHERE obj_cislo = ?p1",
                                   {Value::character(job)});
      if (rs && !rs->rows.empty() && orders::column(*rs, 0, "id_obj").isText()) {
        const std::string id = xb::alltrim(orders::column(*rs, 0, "id_obj").str());
        if (!id.empty()) owner = id;
      }
    }
    // Fixes the border between read and added lines; it must be taken before the first `addLine`.
    const size_t stored = lines.size();
    // Returns indexes and not pointers, because `addLine` may reallocate the vector. Their order
    // is the order in which the lines were read, and that decides which line is filled first.
    auto linesOf = [&](const std::string& item) {
      std::vector<size_t> at;
      for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].skl_cislo == item) at.push_back(i);
      return at;
    };
    // The reference is good until the next `addLine`. The wanted quantity of the new line stays 0,
    // so `free()` offers no room on it and later quantities for the same item reach it as the
    // remainder.
    auto addLine = [&](const std::string& item, double price) -> JobLine& {
      const Card& c = cards.of(item);
      JobLine l;
      l.id_obj = owner;
      l.skl_cislo = item;
      l.objcis = c.objcis;
      l.druh = c.druh;
      l.dan = c.dan;
      l.praca = c.praca;
      l.cena = price;
      lines.push_back(l);
      return lines.back();
    };

    // 5. Invoiced: issues other than transfers, from any warehouse.
    bool refresh = true;
    if (sql && !eshop) {
      auto rs = stocklookup::query(jobrows::secondConnection(), "SELECT typopravy FROM zakazka WHERE zakazka = ?p1",
                                   {Value::character(job)});
      if (rs && !rs->rows.empty()) {
        Value t = orders::column(*rs, 0, "typopravy");
        // For a job of kind "S" the lines keep their own price; otherwise step 5 replaces it with
        // the price of the latest issue. Kind is read in the SQL branch alone, so with DBF tables
        // the price is refreshed each time.
        refresh = !(t.isText() && xb::upper(xb::alltrim(t.str())) == "S");
      }
    }
    std::vector<Group> groups;
    // The returned reference may dangle after the next call that adds a group, so each caller
    // finishes with one group before asking for another.
    auto groupOf = [&](std::vector<Group>& gs, const std::string& item, const std::string& wh, const std::string& j) -> Group& {
      for (Group& g : gs)
        if (g.item == item && g.sklad == wh && g.job == j) return g;
      gs.push_back({item, wh, j});
      return gs.back();
    };
    for (const Move& m : moves) {
      if (m.dir != "V" || m.druh_poh == "09") continue;
      // The empty warehouse code merges issues of one item from several warehouses into a single
      // group; step 7 passes the real code and keeps them apart.
      Group& g = groupOf(groups, m.item, "", m.job);
      g.out += m.q;
      latest(g, m);
    }
    for (const Group& g : groups) {
      std::vector<size_t> at = linesOf(g.item);
      // The issued quantity fills the lines in turn. With lines wanting 5 and 3 and 10 issued, the
      // first takes 5, the second 3, and the remaining 2 go to the last line, which ends with 5
      // invoiced.
      double rest = g.out;
      if (at.empty()) {
        JobLine& l = addLine(g.item, g.latest->price);
        l.vyuctovane = g.out;
        // With `lservis` set the issue also becomes the wanted quantity of the new line, so it
        // counts in the material state of step 8, which skips lines wanting nothing.
        if (lservis) l.mnozstvo = g.out;
        continue;
      }
      for (size_t i : at) {
        JobLine& l = lines[i];
        // The clamp keeps an overbooked line from handing quantity back. A negative total, more
        // returned than issued, is smaller than any free room, so the first line takes it whole.
        const double take = std::min(rest, std::max(l.free(), 0.0));
        l.vyuctovane += take;
        rest -= take;
        // The latest price goes to each line of the item, including those that took nothing.
        if (refresh && l.cena != g.latest->price) l.cena = g.latest->price;
      }
      if (rest != 0) lines[at.back()].vyuctovane += rest;
    }

    // 6. Products received into product warehouses and not yet issued.
    if (anyProducts) {
      // These groups carry sums alone: `latest` is not called for them, so its pointer is null and
      // must not be read.
      std::vector<Group> products;
      for (const Move& m : moves) {
        auto it = kinds.find(m.sklad);
        if (it == kinds.end() || !it->second.second || m.druh_poh == "09") continue;
        Group& g = groupOf(products, m.item, "", m.job);
        if (m.dir == "P") g.in += m.q;
        else if (m.dir == "V") g.out += m.q;
      }
      for (const Group& g : products) {
        std::vector<size_t> at = linesOf(g.item);
        if (at.empty()) continue;
        // Replaces what step 5 booked on this line, so the order of the two steps matters. With 8
        // received and 3 issued the first line shows 3 invoiced and 5 reserved. Further lines of
        // the product are not touched.
        lines[at.front()].vyuctovane = g.out;
        lines[at.front()].blokovane = g.in - g.out;
      }
    }

    // 7. What lies in the job warehouses (movements of closed years left out).
    std::vector<Group> held;
    for (const Move& m : moves) {
      // Unlike steps 5 and 6, transfers of kind "09" count here, since they are what moves
      // material into and out of the job warehouses.
      if (!jobWarehouse(m.sklad) || m.rozvoz == "A") continue;
      Group& g = groupOf(held, m.item, m.sklad, m.job);
      if (m.dir == "P") g.in += m.q;
      else if (m.dir == "V") g.out += m.q;
      latest(g, m);
    }
    // Puts the groups in order of job and item. The sort is stable, so several warehouses holding
    // the same item keep the order in which their movements were read.
    std::stable_sort(held.begin(), held.end(), [](const Group& x, const Group& y) {
      return x.job != y.job ? x.job < y.job : x.item < y.item;
    });
    auto garant = [&](const std::string& item) {
      // Uses `skv` when it is already open and does not open it. An empty answer leaves the
      // `fa_garant` of the line as it is.
      xb::Cursor* skv = s.cursor("skv");
      if (!skv) return std::string();
      for (uint32_t r = 1; r <= skv->reccount(); ++r) {
        skv->go(r);
        if (!skv->deleted() && trimmed(*skv, "sklcis") == item) return trimmed(*skv, "fa_garant");
      }
      return std::string();
    };
    for (const Group& g : held) {
      const double balance = g.in - g.out;
      if (balance == 0) continue;
      // A warehouse code with an "R" in it books to `blokovane`, any other to `real_mnoz`; of the
      // fixed codes "RRR" is therefore the reserve and "XXX" is not.
      const bool reserve = g.sklad.find('R') != std::string::npos;
      const Value date = Value::date(g.latest->datum);
      std::vector<size_t> at = linesOf(g.item);
      if (at.empty()) {
        JobLine& l = addLine(g.item, g.latest->price);
        l.real_mnoz = balance;
        l.real_datum = date;
        l.real_dokl = g.latest->dod_list;
        continue;
      }
      // The balance is spread over the free room left by the earlier steps. With lines wanting 4
      // and 6 and a balance of 7, the first gets 4 and the second the remaining 3.
      double rest = balance;
      bool done = false;
      for (size_t i : at) {
        JobLine& l = lines[i];
        const double free = std::max(l.free(), 0.0);
        if (!reserve) {
          // Work does not lie in a warehouse: its realised quantity is cleared and the rest of
          // this balance is deliberately not passed on, because `done` also blocks the remainder
          // below.
          if (l.praca) {
            l.real_mnoz = 0;
            done = true;
            break;
          }
          // Date and document are set on each line the loop reaches, also on one without free
          // room.
          l.real_datum = date;
          l.real_dokl = g.latest->dod_list;
          const std::string fg = garant(g.item);
          if (!fg.empty()) l.fa_garant = fg;
          if (free >= rest) {
            l.real_mnoz = rest;
            done = true;
            break;
          }
          l.real_mnoz += free;
          rest -= free;
        } else {
          if (free >= rest) {
            l.blokovane = rest;
            done = true;
            break;
          }
          l.blokovane += free;
          rest -= free;
        }
      }
      // More lies in the warehouse than the lines want. Nothing may be lost, so the excess goes to
      // the last line: with 4 and 6 wanted and a balance of 12, that line ends at 8.
      if (!done && rest != 0) {
        JobLine& l = lines[at.back()];
        if (reserve) {
          l.blokovane += rest;
        } else {
          l.real_mnoz += rest;
          l.real_datum = date;
          l.real_dokl = g.latest->dod_list;
        }
      }
    }

    // 8. The material state of the job.
    if (flag("o_rezzak")) {
      const bool eob = flag("s_eob");
      const std::string cob = xb::alltrim(setting("s_cob"));
      bool counted = false, missing = false, invoiced = true, held_ = true;
      for (const JobLine& l : lines) {
        // Lines added by the recount normally want nothing and so have no say in whether the
        // material is complete.
        if (l.praca || l.mnozstvo <= 0) continue;
        // A prefix test: an item is left out when its group begins with the text in `s_cob`. A
        // blank setting is excluded first, as an empty prefix would match each item.
        if (eob && !cob.empty() && cards.of(l.skl_cislo).skupina.compare(0, cob.size(), cob) == 0) continue;
        counted = true;
        // Reserved quantity does not count as delivered. A line wanting 10 with 4 realised and 6
        // invoiced is covered; one with 10 merely reserved is missing.
        if (l.real_mnoz + l.vyuctovane < l.mnozstvo) missing = true;
        if (!(l.vyuctovane >= l.mnozstvo && l.vyuctovane >= l.real_mnoz)) invoiced = false;
        if (l.blokovane < l.mnozstvo) held_ = false;
      }
      // 0 means that no line counts, 5 that something is missing, 2 that everything is invoiced
      // and 1 that all is covered but not all invoiced. The test for missing material comes before
      // the one for invoicing.
      const int state = !counted ? 0 : missing ? 5 : invoiced ? 2 : 1;
      // "B" is tested apart from `state`: an order whose lines are wholly reserved has state 5 and
      // still gets the letter. In the remaining cases the letter is empty and the status stays.
      const std::string letter = (!counted || state == 2) ? "U" : held_ ? "B" : "";
      if (!eshop) markJob(job, state);
      else if (sql) markOrder(*this, job, letter);
    }

    // 9. Write the lines back.
    writeJobLines(lines, stored, job, owner);

    // 10. Card reservations of the items of the job's lines.
    std::vector<std::string> items;
    for (const JobLine& l : lines)
      if (!l.praca && std::find(items.begin(), items.end(), l.skl_cislo) == items.end()) items.push_back(l.skl_cislo);
    for (const std::string& item : items) {
      // Passes the whole reservation computed afresh, not a difference, so repeating the recount
      // does not add it up again.
      Args r{Value::character(item), Value::number(reservedOnOrders(item, eshop)), Value::character("R"), Value::number(1)};
      kar_rez_zapis(r);
    }
    if (!sql && s.used("druh_skl")) s.need("druh_skl").tableUpdate(1, true);
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("obj_zakopr: ") + e.what());
    return Value::logical(false);
  }
}

// ---- obj_zakzapis ----

Value skladengine::obj_zakzapis(Args& a) {
  // Two ways lead from here. A request to recount, or application type "S" or "V", hands the job
  // to `obj_zakopr`; otherwise the rows of the saved document are booked onto the existing lines
  // one after another, without reading older movements.
  const bool lenupr = !a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool();
  auto fa = faObject();
  const std::string job0 = xb::alltrim(orders::memberText(fa, "zakazka"));
  auto app = oapp();
  const std::string letter = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
  if (lenupr || letter == "S" || letter == "V") {
    Args r{Value::character(job0)};
    return obj_zakopr(r);
  }
  if (!fa) return Value::logical(false);
  auto& s = xb::session();
  try {
    const std::string from = xb::alltrim(orders::memberText(fa, "sklad"));
    const std::string to = xb::alltrim(orders::memberText(fa, "csklad"));
    // The absence of a target warehouse is what tells an issue from a transfer. It decides below
    // whether `vyuctovane` grows.
    const bool issue = to.empty();
    const std::string id_dl = xb::alltrim(orders::memberText(fa, "id_dl"));
    const std::string dod_list = xb::alltrim(orders::memberText(fa, "dod_list"));
    const Value datum = xb::propertyValue(fa, "datum");
    // Without `o_rezzak` the key is the document's order and not its job. The name `job` stands
    // for either one in the rest of the method and is compared with `id_obj`.
    const std::string job = flag("o_rezzak") ? job0 : xb::alltrim(orders::memberText(fa, "id_obj"));
    if (!openQuiet("o_dokl") || !openQuiet("o_polozky") || !openQuiet("skl_poh")) return Value::logical(false);
    xb::Cursor& lines = s.need("o_polozky");
    // Written at once, after the save's own transaction.
    orders::Unbuffered nowLines(&lines);
    orders::Unbuffered nowHeaders(&s.need("o_dokl"));
    struct Row {
      std::string item;
      double q, price;
    };
    // The outgoing rows of the document are copied first, so the booking loop does not depend on
    // the record position in `skl_poh`.
    std::vector<Row> rows;
    {
      xb::Cursor& p = s.need("skl_poh");
      for (uint32_t r = 1; r <= p.reccount(); ++r) {
        p.go(r);
        if (!p.deleted() && trimmed(p, "id_dl") == id_dl && trimmed(p, "pr_vyd") == "V")
          rows.push_back({trimmed(p, "skl_cislo"), num(p, "mnozstvo"), num(p, "pr_cena")});
      }
    }
    // No value and a price of 0 are different answers: with no value, `nak_cena` of the line is
    // left as it was.
    auto firstPairPrice = [&](const std::string& item) -> std::optional<double> {
      if (!openQuiet("skl_pnc")) return std::nullopt;
      xb::Cursor& c = s.need("skl_pnc");
      for (uint32_t r = 1; r <= c.reccount(); ++r) {
        c.go(r);
        if (!c.deleted() && trimmed(c, "id_dl") == id_dl && trimmed(c, "skl_cislo") == item) return num(c, "nak_cena");
      }
      return std::nullopt;
    };
    Cards cards;
    const bool srcX = from == "XXX", srcR = from == "RRR", dstX = to == "XXX", dstR = to == "RRR";
    for (const Row& row : rows) {
      // With no key there is no line to book to, and the cards are not touched either.
      if (job.empty()) break;
      const std::optional<double> nc = firstPairPrice(row.item);
      // Record numbers are gathered before booking because `book` moves the record position of the
      // same cursor.
      std::vector<uint32_t> at;
      for (uint32_t r = 1; r <= lines.reccount(); ++r) {
        lines.go(r);
        if (!lines.deleted() && trimmed(lines, "id_obj") == job && trimmed(lines, "skl_cislo") == row.item) at.push_back(r);
      }
      if (at.empty()) {
        const Card& c = cards.of(row.item);
        orders::Put put = {{"id_obj", Value::character(job)},       {"obj_cislo", Value::character(job)},
                           {"zakazka", Value::character(job)},      {"skl_cislo", Value::character(row.item)},
                           {"objcis", Value::character(c.objcis)},  {"druh", Value::character(c.druh)},
                           {"dan", Value::number(c.dan)},           {"praca", Value::logical(c.praca)},
                           {"real_mnoz", Value::number(row.q)},     {"real_dokl", Value::character(dod_list)},
                           {"real_datum", datum},                   {"cena", Value::number(row.price)},
                           {"username", Value::character(app ? app->cusername : std::string())},
                           {"datumcas", orders::now()}};
        // For work the issued quantity is also the wanted one, so the new line is neither short
        // nor in excess.
        if (c.praca) put.push_back({"mnozstvo", Value::number(row.q)});
        orders::insert(lines, put);
      } else {
        double rest = row.q;
        // Books `part` on the line at `r`; `last` books without the work-line
        // exception. The line is locked and read afresh, so what another
        // program booked meanwhile stays.
        auto book = [&](uint32_t r, bool last) -> bool {
          orders::RowLock lock(lines, r);
          if (!lock.ok() || lines.deleted()) {
            orders::goneRow("o_polozky", row.item, r);
            return false;
          }
          // A work line does not change `real_mnoz` or `blokovane`, yet an issue still raises its
          // `vyuctovane`.
          const bool work = orders::logical(lines, "praca") && !last;
          const double real = num(lines, "real_mnoz"), blok = num(lines, "blokovane"), vyuct = num(lines, "vyuctovane");
          const double free = num(lines, "mnozstvo") - real - vyuct - blok;
          double part = 0;
          // The limit depends on the direction: material leaving "XXX" or "RRR" can take no more
          // than the line holds there, material arriving fills the free room, and the final call
          // takes everything. Issuing 5 from "XXX" with 3 and 4 realised takes 3 from the first
          // line and 2 from the second.
          if (last) part = rest;
          else if (srcX) part = std::min(rest, std::max(real, 0.0));
          else if (srcR) part = std::min(rest, std::max(blok, 0.0));
          else if (dstX || dstR) part = std::min(rest, std::max(free, 0.0));
          else part = rest;
          // A line with nothing to give or take is not written, but it still counts as visited and
          // may receive the remainder.
          if (part == 0 && !last) return true;
          orders::Put put;
          double nreal = real, nblok = blok, nvyuct = vyuct;
          if (srcX && !work) nreal -= part;
          if (srcR && !work) nblok -= part;
          // Since `issue` implies an empty target, this raises the invoiced quantity for issues
          // and never for transfers.
          if ((srcX || srcR || (!dstX && !dstR)) && issue) nvyuct += part;
          if (dstX && !work) {
            nreal += part;
            put.push_back({"real_datum", datum});
            put.push_back({"real_dokl", Value::character(dod_list)});
          }
          // A transfer from "XXX" to "RRR" runs through both sides in one call: `real_mnoz` falls
          // and `blokovane` rises by the same part.
          if (dstR && !work) nblok += part;
          put.push_back({"real_mnoz", Value::number(nreal)});
          put.push_back({"blokovane", Value::number(nblok)});
          put.push_back({"vyuctovane", Value::number(nvyuct)});
          if (nc) put.push_back({"nak_cena", Value::number(*nc)});
          orders::write(lines, put);
          rest -= part;
          return true;
        };
        // Record numbers start at 1, so 0 can stand for no line booked.
        uint32_t visited = 0;
        for (uint32_t r : at) {
          if (rest == 0) break;
          if (book(r, false)) visited = r;
          if (!srcX && !srcR && !dstX && !dstR) break;  // the whole quantity on the first line
        }
        // What did not fit goes in full to the last line that could be locked, even if that takes
        // its quantities below zero or above what is wanted. If no line was available, the
        // remainder stays unbooked and the log holds the rows concerned.
        if (rest != 0 && visited) book(visited, true);
      }
      Args z{Value::character(row.item), Value::number(row.q), Value::character("R")};
      kar_rez_zrus(z);
    }

    // Completion of the job.
    if (!job.empty()) {
      // Checks each line of the order, not just the items of this document, and rereads them after
      // booking. An order with no line to count is taken as complete. When something is short,
      // earlier marks are left as they are; clearing them is up to the recount.
      bool complete = true;
      for (uint32_t r = 1; r <= lines.reccount(); ++r) {
        lines.go(r);
        if (lines.deleted() || trimmed(lines, "id_obj") != job || orders::logical(lines, "praca") ||
            num(lines, "mnozstvo") <= 0)
          continue;
        if (num(lines, "real_mnoz") + num(lines, "vyuctovane") < num(lines, "mnozstvo")) complete = false;
      }
      if (complete) {
        xb::Cursor& h = s.need("o_dokl");
        for (uint32_t r = 1; r <= h.reccount(); ++r) {
          h.go(r);
          if (h.deleted() || trimmed(h, "id_obj") != job) continue;
          h.replace("real_ok", Value::logical(true));
          break;
        }
        // Without `o_rezzak` the variable holds an order key, which must not be looked up among
        // the jobs.
        if (flag("o_rezzak")) markJob(job, 1);
      }
    }
    if (s.used("druh_skl")) s.need("druh_skl").tableUpdate(1, true);
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("obj_zakzapis: ") + e.what());
    return Value::logical(false);
  }
}

// ---- okalkzak ----

Value skladengine::okalkzak(Args& a) {
  if (a.empty() || !a[0].isText()) return Value::logical(false);
  const std::string job = xb::alltrim(a[0].str());
  // The ratio divides by the products received now: anything but a number
  // above 0 is refused before it, and an earlier `sumsur` stays.
  if (a.size() < 2 || !a[1].isNumeric() || !(a[1].toDouble() > 0)) {
    // Phrased as not above 0, the test turns away NaN too, for which each comparison is false.
    xb::logMessage("okalkzak: job " + job + ": the number of products received must be above 0, sumsur not written");
    return Value::logical(false);
  }
  const double npocet = a[1].toDouble();
  std::string table = xb::alltrim(csubkalk);
  for (char ch : table)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) table.clear();
  if (table.empty()) {
    xb::logMessage("okalkzak: the result table name is not a plain name");
    return Value::logical(false);
  }
  try {
    WaitNote note("Sumarizácia surovín...");
    auto& s = xb::session();
    // From here on true does not promise a result table: when there is no table, order or product
    // to work from, the method ends without writing and without reporting an error.
    if (!openQuiet("o_dokl") || !openQuiet("o_polozky")) return Value::logical(true);
    std::string order;
    xb::Cursor& h = s.need("o_dokl");
    // Stops at the first matching order of kind "V"; further orders of the job do not enter the
    // split.
    for (uint32_t r = 1; r <= h.reccount() && order.empty(); ++r) {
      h.go(r);
      if (!h.deleted() && trimmed(h, "zakazka") == job && trimmed(h, "pr_vyd") == "V") order = trimmed(h, "id_obj");
    }
    if (order.empty()) return Value::logical(true);
    struct L {
      std::string item;
      double mnozstvo, real, vyuct;
      bool praca;
    };
    std::vector<L> lines;
    xb::Cursor& p = s.need("o_polozky");
    for (uint32_t r = 1; r <= p.reccount(); ++r) {
      p.go(r);
      if (p.deleted() || trimmed(p, "id_obj") != order) continue;
      lines.push_back({trimmed(p, "skl_cislo"), num(p, "mnozstvo"), num(p, "real_mnoz"), num(p, "vyuctovane"),
                       orders::logical(p, "praca")});
    }
    Cards cards;
    // The first line whose card is marked as a product sets the quantity for the whole split;
    // other product lines are merely left out of the material.
    auto product = std::find_if(lines.begin(), lines.end(), [&](const L& l) { return cards.of(l.item).vlvyrobok; });
    if (product == lines.end()) return Value::logical(true);
    const double all = product->mnozstvo, before = product->real + product->vyuct;
    // The ordered quantity divided by what is received now: 100 ordered and 25 received gives 4,
    // so a quarter of each material belongs to this receipt.
    const double k = all / npocet;
    bool everything = false;
    // With 100 ordered, 75 received before and 25 now, this receipt finishes the order. The user
    // is then asked whether to issue all delivered material, which also clears what rounding left
    // over.
    if (all <= before + npocet)
      everything = xb::messageBox("Budú prijaté všetky výrobky. Chcete vyskladniť aj všetok materiál dodaný na zákazku ?",
                                  4 + 32, "Vyskladnenie materiálu") == 6;
    struct Sum {
      double mnozstvo = 0, real = 0;
    };
    // Merges several lines of one material, so the share is rounded once per item. The map also
    // delivers the rows sorted by item.
    std::map<std::string, Sum> sums;
    for (const L& l : lines) {
      // Work is recognised by the line or by its card, so a line that lacks the mark is still left
      // out.
      if (l.praca || cards.of(l.item).praca || cards.of(l.item).vlvyrobok) continue;
      sums[l.item].mnozstvo += l.mnozstvo;
      sums[l.item].real += l.real;
    }
    using xb::dbf::field;
    const stock::KeyWidths w = stock::keyWidths();
    std::vector<std::vector<Value>> rows;
    for (const auto& [item, x] : sums) {
      double cel = x.real;
      // The share is rounded to two decimals and capped by what was delivered: 7 wanted with a
      // ratio of 3 gives 2.33, but with 1.5 delivered it gives 1.5.
      if (!everything) cel = std::min(std::round(x.mnozstvo / k * 100) / 100, x.real);
      const Card& c = cards.of(item);
      // The values stand in the order of the field list given to `createTableWithRows` below; a
      // change in one needs the same change in the other.
      rows.push_back({Value::date(xb::today()), Value::character(item), Value::number(cel), Value::number(x.real),
                      Value::number(k), Value::character(c.druh), Value::character(c.mer_jed)});
    }
    // Other programs read the table: it is written beside under a name of
    // its own and renamed over the old one, so no reader meets half a file.
    if (s.used(table)) s.closeAlias(table);
    namespace fs = std::filesystem;
    const fs::path folder = xb::os::defaultFolder().empty() ? fs::current_path() : fs::path(xb::os::defaultFolder());
    const fs::path target = folder / (table + ".dbf");
    // Placed in the folder of the target so that the rename stays within one file system; across
    // two it could fail.
    const fs::path beside = folder / (xb::lower(xb::uniqueName()) + ".dbf");
    try {
      xb::createTableWithRows(beside.string(),
                              {field("datum", 'D', 8), field("surovina", 'C', w.sklcis), field("celpocet", 'N', 12, 3),
                               field("real_mnoz", 'N', 12, 3), field("koefkalkmn", 'N', 12, 4), field("nazov", 'C', 40),
                               field("mer_jed", 'C', 3)},
                              rows);
      fs::rename(beside, target);
    } catch (...) {
      // The error code form of `remove` does not throw, so a failed cleanup cannot hide the error
      // that led here. That error is passed on and logged by the outer handler.
      std::error_code ec;
      fs::remove(beside, ec);
      throw;
    }
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("okalkzak: ") + e.what());
    return Value::logical(false);
  }
}

}  // namespace trav
