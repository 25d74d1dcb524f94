// Revenue booking of a sale: the document, journal and VAT records of a
// cash or card sale (the register's own books) or of an invoice (the
// accounting module's books), built in the form's work cursors and saved
// in one transaction.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "books/books_util.h"
#include "documents/e_dphset.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/archive/cab_archive.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {

using namespace predaj;
// Rounds to cents, halves away from zero. The small nudge repairs products that fall just below a
// half: 1.005 * 100 is stored as 100.49999999999999 and would round to 1.00, with the nudge it
// gives 1.01. For negative values the nudge is negative, so -1.005 gives -1.01.
double r2(double v) { return std::round(v * 100.0 + (v >= 0 ? 1e-9 : -1e-9)) / 100.0; }
Value C(const std::string& s) { return Value::character(s); }
Value Num(double d) { return Value::number(d); }

std::string text(const xb::Cursor& c, const char* f) { return poleText(c, f); }
// Zero stands for a missing field as well as for a value that is not numeric, so sums and
// comparisons need no test of their own.
double num(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f)) return 0;
  Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : 0;
}
// Writes only into a field the cursor has. The same code can thus fill tables whose structures
// differ, but a mistyped field name is passed over without any error.
void put(xb::Cursor& c, const char* f, const Value& v) {
  if (c.hasField(f)) c.replace(f, v);
}

// A work cursor emptied: made again with its own fields.
xb::Cursor& nanovo(xb::DataSession& s, const std::string& alias, bool riadok) {
  // The field list has to be copied before the alias is closed, as the cursor goes with it.
  // Pointers and references taken earlier no longer hold after this call; callers go on with the
  // returned one.
  std::vector<xb::FieldDef> defs;
  if (xb::Cursor* c = s.cursor(alias)) defs = c->fields();
  s.closeAlias(alias);
  xb::Cursor& c = s.createCursor(alias, defs);
  if (riadok) c.appendBlank();
  return c;
}

// The current row of `src` appended to `dst`, field by field by name.
void prenes(const xb::Cursor& src, xb::Cursor& dst) {
  // Fields that only one side has are passed over, and nulls are not carried, so the target keeps
  // its blank there. The new row is then current in the target, which zauctpredddph relies on when
  // it overwrites single fields after the copy.
  std::vector<std::pair<int, Value>> vals;
  for (int i = 0; i < dst.fieldCount(); ++i) {
    const std::string& n = dst.fields()[size_t(i)].name;
    int j = src.fieldIndex(n);
    if (j < 0) continue;
    Value v = src.get(j);
    if (v.isNull()) continue;
    vals.emplace_back(i, v);
  }
  dst.append(vals);
}


// A table of the booking: DBF tables buffered until the set is saved; on
// SQL Server an empty cursor of the table, so only the new rows are sent.
bool otvor(const std::string& alias) {
  auto app = oapp();
  if (app && app->lsql) return opendbf(Value::character(alias), Value::character("SELECT TOP 0 * FROM " + alias));
  return opendbf(Value::character(alias), Value::number(5));
}

// The rate right-aligned in two places, as the journal text shows it: 5 gives " 5%" and 23 gives
// "23%".
std::string sadzba(double d) { return xb::padl(trim(xb::str(d, 2, 0)), 2) + "%"; }

}  // namespace

// Joins the document number, an underscore and the end of a unique name, cut to 14 characters. The
// longer the number, the later the tail starts: with ten characters it starts at position 6, and
// the cut leaves room for three characters of it. The number stays readable at the front of the
// key.
std::string klucdokladu(const std::string& cisloArg) {
  std::string cislo = trim(cisloArg);
  std::string u = xb::uniqueName();
  int n = int(cislo.size());
  size_t from = n <= 3 ? 0 : size_t(n - 4);
  std::string tail = from < u.size() ? u.substr(from) : std::string();
  return xb::left(cislo + "_" + tail, 14);
}

// Puts the header, totals and undeleted lines into one text, so that two states of a sale can be
// compared as strings. The order of fields and lines counts: the same lines in another order give
// another text.
std::string sklpredaj::obsahpredaja() {
  ui::FormSession in(this);
  std::ostringstream o;
  // The stream's default of six digits would write 12345.67 as 12345.7 and hide a change in cents.
  o.precision(12);
  o << trim(fa->druhobratu) << '|' << trim(fa->doklad) << '|' << trim(fa->dod_list) << '|' << trim(fa->partner)
    << '|' << trim(fa->faktura) << '|' << ncprcenasdph << '|' << ncena_0 << '|' << ncena_1 << '|' << ncena_2 << '|'
    << ndan_1 << '|' << ndan_2 << '|' << nzaokrozd << '|' << fa->zlava;
  if (xb::Cursor* skv = session().cursor("skv")) {
    // The loop moves the cursor, so the row is restored at the end. The range test there skips a
    // position past the last record, to which go could not return.
    const uint32_t at = skv->recno();
    for (skv->goTop(); !skv->eof(); skv->skip()) {
      if (skv->deleted()) continue;
      o << '\n';
      for (const char* f : {"sklcis", "druh", "skupina", "typprace", "mer_jed", "kp"}) o << trim(text(*skv, f)) << '|';
      for (const char* f : {"mnozstvo", "cena", "cenasdph", "dan"}) o << num(*skv, f) << '|';
    }
    if (at >= 1 && at <= skv->reccount()) skv->go(at);
  }
  return o.str();
}

// Removes the booking named by czauctovanydoklad from the tables listed in czauctovanetabulky.
// True means there is nothing left to cancel. On failure the key is kept, so the call can be
// repeated; on success it is cleared, and a second call does nothing.
bool sklpredaj::zruszauctovanie() {
  ui::FormSession in(this);
  xb::DataSession& s = session();
  auto app = oapp();
  const std::string key = trim(czauctovanydoklad);
  if (key.empty()) return true;
  std::vector<std::string> tabulky;
  {
    // The list is separated by commas; empty pieces and blanks around the names are dropped.
    std::stringstream zoznam(czauctovanetabulky);
    for (std::string t; std::getline(zoznam, t, ',');)
      if (!trim(t).empty()) tabulky.push_back(trim(t));
  }
  // Tells the user which table refused and returns false, so each failing branch can end with a
  // single return.
  auto odmietnute = [&](const std::string& t) {
    xb::messageBox("Predchádzajúce zaúčtovanie dokladu sa nepodarilo zrušiť (" + t + ").", 16, "Zaúčtovanie");
    return false;
  };
  // All the booking's rows go, or none: on SQL Server in one transaction, in
  // DBF tables only once every row of every table is locked for us.
  if (app && app->lsql) {
    const int h = int(app->sqlhndl);
    // Setting 2 means manual transactions, so the deletes wait for the commit. The connection is
    // shared through the application object, so its former setting is put back at the end, on
    // failure too.
    const int64_t rezim = xb::odbc::getProp(h, "Transactions");
    if (rezim != 2) xb::odbc::setProp(h, "Transactions", 2);
    // The marker in the SQL text is matched by name without regard to case, and the key goes as a
    // parameter rather than as part of the statement.
    auto params = [&](const xb::odbc::Marker& m) { return xb::lower(m.name) == "pdoklad" ? C(key) : Value::null(); };
    std::string zle;
    for (const auto& t : tabulky)
      if (xb::odbc::exec(h, "DELETE FROM " + xb::odbc::bracket(t) + " WHERE pdoklad = ?pdoklad", "", params) < 0) {
        zle = t;
        break;
      }
    if (zle.empty() && xb::odbc::commit(h) < 0) zle = tabulky.empty() ? std::string() : tabulky.front();
    // Has to come before the transaction setting is restored, so that the deletes already carried
    // out are withdrawn while the transaction is still open.
    if (!zle.empty()) xb::odbc::rollback(h);
    if (rezim != 2) xb::odbc::setProp(h, "Transactions", rezim);
    if (!zle.empty()) return odmietnute(zle);
    czauctovanydoklad.clear();
    return true;
  }
  xb::SelectGuard keep;
  // For one table, the records to delete, gathered and locked in the first pass and used in the
  // second. The record numbers also tell odomkni what to unlock.
  struct Riadky {
    std::string tabulka;
    xb::Cursor* c;
    std::vector<uint32_t> zaznamy;
  };
  std::vector<Riadky> vsetky;
  // Releases the locks of the tables collected so far. A table is added to the collection after
  // its locking succeeded, so the one that failed is not touched here.
  auto odomkni = [&] {
    for (auto& r : vsetky)
      if (r.c && r.c->table())
        for (uint32_t z : r.zaznamy) r.c->table()->unlock(z);
  };
  try {
    for (const auto& t : tabulky) {
      xb::Cursor* c = otvor(t) ? s.cursor(t) : nullptr;
      if (!c) {
        odomkni();
        return odmietnute(t);
      }
      Riadky r{t, c, {}};
      for (c->goTop(); !c->eof(); c->skip())
        if (!c->deleted() && trim(text(*c, "pdoklad")) == key) r.zaznamy.push_back(c->recno());
      // A table without rows of this booking needs no lock. A lock someone else holds ends the
      // whole cancellation at a point where nothing has been deleted yet.
      if (c->table() && !r.zaznamy.empty() && !c->table()->rlock(r.zaznamy)) {
        odomkni();
        return odmietnute(t);
      }
      vsetky.push_back(std::move(r));
    }
    // The second pass starts only when every table has been opened and its rows locked.
    for (auto& r : vsetky) {
      for (uint32_t z : r.zaznamy) {
        r.c->go(z);
        r.c->deleteCurrent();
      }
      // In a table with buffering above 1 the deletes are still pending, so they are written out
      // here; if that fails, the pending changes of this table are dropped.
      if (r.c->buffering() > 1 && !r.c->tableUpdate(1, true)) {
        r.c->tableRevert(true);
        odomkni();
        return odmietnute(r.tabulka);
      }
    }
  } catch (const xb::Error&) {
    // An error in either pass must not leave records locked for other users.
    odomkni();
    return odmietnute(tabulky.empty() ? std::string() : tabulky.front());
  }
  odomkni();
  czauctovanydoklad.clear();
  return true;
}

// Books the sale in numbered steps that depend on their order: amounts and accounts first, then
// the work cursors, then keys and transfer into the tables, and last one save. Lzauctovane becomes
// true only when that save succeeds. The form's state is reset for the next sale whether it
// succeeded or not.
void sklpredaj::zaucttrzby() {
  ui::FormSession in(this);
  xb::DataSession& s = session();
  lzauctovane = false;
  const std::string kind = trim(fa->druhobratu);
  const bool faktura = kind == "01";
  // Any "druc" other than "J" means double entry. This decides between the journal tables and
  // between vytvordennik and vytvorjdennik.
  const bool dvoj = trim(S("druc")) != "J";
  const bool platca = B("ldph");
  auto app = oapp();
  const bool sql = app && app->lsql;

  // 1. Totals and working values.
  if (Skl && Skl->ldevizy) Skl->ksuma();
  p_dan5 = ndan_1;
  p_dan23 = ndan_2;
  // The base is what remains of the total after VAT, not a sum of its own, so base and VAT add up
  // to the total: 123.00 with 23.00 VAT gives 100.00.
  pcenabdph = r2(ncprcenasdph - p_dan5 - p_dan23);
  // The amount to pay includes the cash rounding: 12.31 with a rounding of -0.01 gives 12.30.
  pcenacel = r2(ncprcenasdph + nzaokrozd);
  // Zero when the sale has no foreign amount. An export takes the sale's foreign total, another
  // sale the header's foreign amount with VAT.
  pdevcena = ncprcenadev != 0 ? (fa->lexport ? ncprcenadev : fa->cenasdphd) : 0;
  pmena = ncprcenadev != 0 ? cmenapouz : std::string();
  // An empty currency marks a document in the home currency, even when the foreign amount was
  // filled.
  if (trim(pmena) == trim(S("e_mena"))) pmena.clear();

  // 2. Record key.
  cprimkeydoklad = klucdokladu(trim(faktura ? fa->doklad : fa->dod_list));

  // 3. Document type.
  pznak = std::string(6, ' ');
  {
    // The search may open and move typydokl; the guard puts the caller's work area back when the
    // block ends.
    xb::SelectGuard keep;
    xb::Cursor* t = s.cursor("typydokl");
    if (!t && opendbf("typydokl")) t = s.cursor("typydokl");
    if (t)
      for (t->goTop(); !t->eof(); t->skip())
        if (!t->deleted() && trim(text(*t, "typobratu")) == trim(ctypobratu)) {
          // The first undeleted row of the type gives the account and mark. When none matches, the
          // mark stays six blanks and cucetpredpis keeps the value it had before.
          cucetpredpis = text(*t, "ucet");
          pznak = text(*t, "znak");
          break;
        }
  }
  pucet = cucetpredpis;

  // 4. Revenue account and text.
  if (faktura) psuvucet = S("s_utfd"), pnazov = "Odberateľská faktúra";
  else if (kind == "08") psuvucet = S("s_utud"), pnazov = "Tržba za tovar-platba kartou";
  else psuvucet = S("s_uthd"), pnazov = "Tržba za tovar v hotovosti";
  // Two settings matter here: 3 takes the revenue account and text from the warehouse, 2 splits
  // the revenue by item group in vytvordennik.
  const int utrz = int(Nset("s_utrz", 0));
  if (utrz == 3) {
    xb::SelectGuard keep;
    xb::Cursor* t = s.cursor("sklady");
    if (!t && opendbf("sklady")) t = s.cursor("sklady");
    if (t)
      for (t->goTop(); !t->eof(); t->skip())
        if (!t->deleted() && trim(text(*t, "sklad")) == trim(fa->sklad)) {
          // Replaces the account and text chosen by the kind of sale; a warehouse not found leaves
          // those in place.
          psuvucet = text(*t, "ucet_trzba");
          pnazov = text(*t, "text_trzba");
          break;
        }
  }
  xb::Cursor& skv = s.need("skv");
  skv.goTop();
  // The first line alone decides. With typprace "Z" the account s_utzd replaces the one chosen
  // above, the warehouse's too; with the split by group it is left alone.
  if (!skv.eof() && trim(text(skv, "typprace")) == "Z" && utrz != 2) psuvucet = S("s_utzd");

  // 5. Table list.
  std::vector<std::string> list;
  // Names of the views belonging to the tables, joined by commas. Step 13 passes on those that are
  // really open.
  std::string views;
  if (faktura) {
    // Invoices go into the accounting module's tables, cash and card sales into the register's
    // tables with the prefix s_. The VAT tables are added for a VAT payer only, and an invoice
    // outside double entry gets no journal table.
    list = {"doklady", "podbfakt", "podbftext"};
    if (dvoj) list.push_back("pdennik");
    if (platca) list.insert(list.end(), {"pdph", "pdphkv"});
    views = "odb_fakt";
    if (dvoj) views += ",dennik";
    if (platca) views += ",dph";
  } else {
    list = {"s_doklady", dvoj ? "s_dennik" : "s_jdennik"};
    if (platca) list.push_back("s_dph");
    views = dvoj ? "sdennik" : "sdennikj";
  }
  // All tables are opened before the transfer, because zapisprimkluca looks them up by alias.
  for (const auto& t : list) otvor(t);

  // 6. Document record.
  xb::Cursor& dok = nanovo(s, xdoklady, true);
  put(dok, "doklad", C(trim(faktura ? fa->doklad : fa->dod_list)));
  put(dok, "datum", fa->datum);
  put(dok, "datumzdpln", fa->datzdpln);
  put(dok, "faktura", C(fa->faktura));
  // The credited invoice is recorded only when the total is really negative; a number left in the
  // header of an ordinary sale is not carried over.
  put(dok, "fadobro", C(pcenacel < 0 && !trim(fa->fadobro).empty() ? fa->fadobro : std::string()));
  // The invoice partner has precedence over the buyer when it is filled.
  put(dok, "partner", C(trim(fa->fapartner).empty() ? fa->partner : fa->fapartner));
  put(dok, "stredisko", C(fa->stredisko));
  put(dok, "zakazka", C(fa->zakazka));
  put(dok, "kasa", C(ckasy));

  // 7. Invoice-book record.
  xb::Cursor& fakt = nanovo(s, xfakt, true);
  // For a cancellation the record stays blank: zapisprimkluca then adds no new invoice to the book
  // but marks the cancelled one.
  if (faktura && !lstorno) {
    put(fakt, "dat_vyst", fa->datvyst);
    put(fakt, "dat_splat", fa->datsplat);
    put(fakt, "dat_zarad", dvoj ? fa->datum : fa->datvyst);
    put(fakt, "c_dlist", C(fa->dod_list));
    put(fakt, "c_objed", C(fa->objednavka));
    put(fakt, "v_symbol", C(fa->vsymbol));
    put(fakt, "k_symbol", C(fa->ksymbol));
    put(fakt, "zlava", Num(fa->zlava));
    put(fakt, "dan5", Num(p_dan5));
    put(fakt, "dan23", Num(p_dan23));
    put(fakt, "znak", C(pznak));
  }

  // 8. VAT record.
  if (platca && !xdph.empty() && s.cursor(xdph)) {
    xb::Cursor& dph = nanovo(s, xdph, true);
    // Emptied without a blank row, since detail rows are added one by one below and zapisprimkluca
    // would carry a blank one into pdphkv.
    nanovo(s, xdphkv, false);
    // Starting value of the section code: "D1" for cash and card, "D2" or "A1" for an invoice
    // depending on cpformapodn. Later conditions may change or clear it, so it is written into the
    // record only at the end of the step.
    std::string kv = faktura ? (trim(cpformapodn) == "S" ? "D2" : "A1") : "D1";
    if (trim(ctypdph) == "S" || !trim(ckatdph).empty()) kv.clear();
    if (!trim(ckatdph).empty() || trim(ctypdph) == "S") {
      // With a VAT category or type "S" the record takes the header's amounts ending in d instead
      // of the sale's own totals.
      put(dph, "suma", Num(fa->cenasdphd));
      put(dph, "vsum5t", Num(fa->cena_1d));
      put(dph, "vsum23t", Num(fa->cena_2d));
      put(dph, "vdan5t", Num(fa->dan_1d));
      put(dph, "vdan23t", Num(fa->dan_2d));
      put(dph, "vsumos", Num(fa->cena_0d));
      put(dph, "vsum0k", Num(fa->cenazaok));
      put(dph, "katdph", C(ckatdph));
    } else {
      put(dph, "suma", Num(pcenacel));
      put(dph, "vsum5t", Num(r2(ncena_1)));
      put(dph, "vsum23t", Num(r2(ncena_2)));
      put(dph, "vdan5t", Num(p_dan5));
      put(dph, "vdan23t", Num(p_dan23));
      put(dph, "vsum0k", Num(nzaokrozd));
    }
    put(dph, "typ", C(ctypdph));
    bool oprava = false;
    if (pcenacel < 0) {
      if (B("s_dphmop")) oprava = true;
      // A negative invoice moves from "A1" to "C1" when s_dphmop is set or the credited invoice is
      // known. For example, -50.00 with a number in fadobro becomes "C1" and counts as a
      // correction, while a cash refund keeps "D1".
      if (kv == "A1" && (B("s_dphmop") || !trim(fa->fadobro).empty())) oprava = true, kv = "C1";
    }
    // Amounts without VAT go into a field chosen by the export code, and each named code also
    // clears the section code. An unknown or empty code puts the amount into vsumos and clears the
    // section only if the sale has no VAT at all.
    if (ncena_0 != 0) {
      std::string ex = trim(fa->cexport);
      // Writes the code and the rounded amount into the given field and clears kv, which is
      // captured by reference; the record gets kv after this block.
      auto vynimka = [&](const char* urc, const char* pole, double v) {
        put(dph, "urc", C(urc));
        put(dph, pole, Num(r2(v)));
        kv.clear();
      };
      if (ex == "EU") vynimka("E", "vzahra", ncena_0);
      else if (ex == "ES") vynimka("E", "vssv", ncena_0);
      else if (ex == "TP") vynimka(" ", "vssv", ncena_0 + fa->zvssv);
      else if (ex == "WO") vynimka("E", "vyvoz", ncena_0);
      else if (ex == "TO") vynimka("E", "vzahraos", ncena_0);
      else {
        put(dph, "vsumos", Num(r2(ncena_0 + fa->zvssv)));
        if (p_dan5 == 0 && p_dan23 == 0) kv.clear();
      }
    }
    if (ncena_tp != 0) {
      put(dph, "vssv", Num(r2(ncena_tp)));
      xb::Cursor& kvc = s.need(xdphkv);
      // One detail row for each undeleted line marked dph_tp.
      for (skv.goTop(); !skv.eof(); skv.skip()) {
        if (skv.deleted() || !skv.hasField("dph_tp") || !skv.get("dph_tp").asBool()) continue;
        // The header discount is applied to each line: 2 pieces at 100 with a 10 % discount give
        // 180.
        double zd = num(skv, "mnozstvo") * num(skv, "cenasdph");
        if (fa->zlava > 0) zd = zd * (100 - fa->zlava) / 100;
        std::string mj = xb::lower(text(skv, "mer_jed"));
        // Any unit containing the letter m, in either case, is written as plain "m".
        if (mj.find('m') != std::string::npos) mj = "m";
        kvc.appendBlank();
        put(kvc, "zd", Num(r2(zd)));
        // The first four characters of the line's kp are used; a shorter value goes in whole.
        put(kvc, "ctk", C(xb::left(text(skv, "kp"), 4)));
        put(kvc, "mnozstvo", Num(num(skv, "mnozstvo")));
        put(kvc, "mer_jed", C(mj));
      }
    }
    put(dph, "kv", C(kv));
    put(dph, "loprava", Value::logical(oprava));
  }

  // 9. Journal.
  nanovo(s, xdennik, false);
  if (dvoj) vytvordennik();
  else if (kind == "02") vytvorjdennik();

  // 10. Advance correction.
  if (platca && faktura && fa->zdan_1 + fa->zdan_2 + fa->zvssv != 0 && s.cursor(xdph)) {
    xb::Cursor& dph = s.need(xdph);
    // The header first takes the VAT amounts as they were before the correction, then the
    // advance's amounts are added to the record with their own signs. Taking them the other way
    // round would put the corrected values into the header.
    fa->cena_1 = num(dph, "vsum5t"), fa->cena_2 = num(dph, "vsum23t"), fa->cena_0 = num(dph, "vsumos");
    fa->dan_1 = num(dph, "vdan5t"), fa->dan_2 = num(dph, "vdan23t"), fa->vssv = num(dph, "vssv");
    put(dph, "vsum5t", Num(fa->cena_1 + fa->zcena_1));
    put(dph, "vdan5t", Num(fa->dan_1 + fa->zdan_1));
    put(dph, "vsum23t", Num(fa->cena_2 + fa->zcena_2));
    put(dph, "vdan23t", Num(fa->dan_2 + fa->zdan_2));
    put(dph, "vssv", Num(fa->vssv + fa->zvssv));
    // The total is added up again from the corrected parts, because the old one still belonged to
    // the invoice before the advance.
    put(dph, "suma", Num(num(dph, "vsum5t") + num(dph, "vsum23t") + num(dph, "vdan5t") + num(dph, "vdan23t") +
                         num(dph, "vsumos") + num(dph, "vssv")));
  }

  // 11. Keys and transfer into the tables (rows pending until the save).
  odb->czoznamdbf.clear();
  // The list becomes the text from which zapisprimkluca reads its target tables, so it must be
  // complete before the next call.
  for (const auto& t : list) odb->czoznamdbf += (odb->czoznamdbf.empty() ? "" : ",") + t;
  zapisprimkluca();

  // 12. Advances settled by the invoice (their books are updated after the save).
  const std::string faktpredd = fa->faktura;
  const bool predd = s.cursor("_aktpredd") != nullptr && s.need("_aktpredd").reccount() > 0;
  // Must follow zapisprimkluca: the settlement documents copy the finished document record and
  // number their journal rows after the invoice's.
  if (faktura && predd) zauctpredddph();

  // 13. Save.
  odb->czoznamview.clear();
  // The commas on both sides make the search match whole names; otherwise "dennik" would also be
  // found inside "sdennik".
  for (const auto& v : {std::string("odb_fakt"), std::string("dennik"), std::string("dph"), std::string("sdennik"),
                        std::string("sdennikj")})
    if (("," + views + ",").find("," + v + ",") != std::string::npos && s.cursor(v))
      odb->czoznamview += (odb->czoznamview.empty() ? "" : ",") + v;
  odb->setHost(std::static_pointer_cast<xb::Object>(shared_from_this()));
  // the set save looks at the current row of each table: the new rows are last
  for (const auto& t : list)
    if (xb::Cursor* c = s.cursor(t)) c->goBottom();
  // Up to this point the rows are only pending. What follows in the first branch writes outside
  // this save, so it may happen only once the booking is in.
  bool ok = odb->ulozsada();
  if (ok) {
    // Set right after the save: trouble with the later stores is reported to the user but does not
    // make the booking count as failed.
    lzauctovane = true;
    xb::bell();
    xb::WaitOptions o;
    // The notice does not wait for a key and goes away after a second, so the cashier is not held
    // up.
    o.nowait = true;
    o.timeoutSec = 1;
    xb::waitWindow("Doklad bol zaúčtovaný...", o);
    // Stores outside the transaction, only once the booking is saved.
    if (faktura && trim(app ? app->ctypapl : std::string()) == "D") {
      // Stays false on every path that did not finish the write, including an exception, so one
      // message below covers them all.
      bool zapisane = false;
      if (sql) {
        auto params = [&](const xb::odbc::Marker& m) {
          std::string n = xb::lower(m.name);
          if (n == "faktura") return C(fa->faktura);
          if (n == "partner") return C(fa->partner);
          if (n == "cena") return Num(r2(pcenacel));
          if (n == "dat_vyst") return fa->datvyst;
          if (n == "dat_splat") return fa->datsplat;
          if (n == "datumzdpln") return fa->datzdpln;
          return Value::null();
        };
        // Sent through the second connection, sqlhndl2, apart from the booking's own. The values
        // go in by marker name, and a name not listed becomes null.
        zapisane = xb::odbc::exec(int(app->sqlhndl2),
                                  "INSERT INTO d_podbfakt (faktura, partner, cena, dat_vyst, dat_splat, datumzdpln, typfa) "
                                  "VALUES (?faktura, ?partner, ?cena, ?dat_vyst, ?dat_splat, ?datumzdpln, N'W')",
                                  "", params) >= 0;
      } else {
        xb::SelectGuard keep;
        try {
          if (opendbf(Value::character("d_podbfakt"), Value::number(1))) {
            xb::Cursor& d = s.need("d_podbfakt");
            d.appendBlank();
            put(d, "faktura", C(fa->faktura));
            put(d, "partner", C(fa->partner));
            put(d, "cena", Num(r2(pcenacel)));
            put(d, "dat_vyst", fa->datvyst);
            put(d, "dat_splat", fa->datsplat);
            put(d, "datumzdpln", fa->datzdpln);
            put(d, "typfa", C("W"));
            d.flush();
            zapisane = true;
          }
        } catch (const xb::Error&) {
        }
      }
      if (!zapisane) xb::messageBox("Faktúra nebola zapísaná do knihy expedície.", 48, "d_podbfakt");
    }
    if (faktura && predd) {
      // the advances' books: platba, date and the settling invoice
      xb::Cursor& a = s.need("_aktpredd");
      // Failures are collected and reported once after the loop, so one advance that cannot be
      // updated does not stop the others.
      bool chyba = false;
      for (a.goTop(); !a.eof(); a.skip()) {
        // The same filter as in zauctpredddph: the advances updated here are those whose
        // settlement was booked, marked in citlac and with a positive amount.
        if (a.deleted() || num(a, "uhradit") <= 0 || !a.get("citlac").asBool()) continue;
        std::string key = trim(text(a, "pdoklad"));
        double uhradit = num(a, "uhradit");
        if (sql) {
          auto params = [&](const xb::odbc::Marker& m) {
            std::string n = xb::lower(m.name);
            if (n == "uhradit") return Num(uhradit);
            if (n == "datum") return fa->datum;
            if (n == "faktura") return C(fa->faktura);
            if (n == "doklad") return C(fa->doklad);
            if (n == "pdoklad") return C(key);
            return Value::null();
          };
          // The server adds the payment to the value it holds at that moment, so the old amount
          // need not be read first.
          if (xb::odbc::exec(int(app->sqlhndl2),
                             "UPDATE podbfadph SET platba = platba + ?uhradit, dat_uhrady = ?datum, u_faktura = ?faktura, "
                             "u_doklad = ?doklad WHERE pdoklad = ?pdoklad",
                             "", params) < 0)
            chyba = true;
          continue;
        }
        try {
          xb::SelectGuard keep;
          // Thrown on purpose so that a table that would not open ends in the same catch as a
          // failed write.
          if (!opendbf(Value::character("podbfadph"), Value::number(1))) throw xb::Error(1, "podbfadph");
          xb::Cursor& p = s.need("podbfadph");
          bool najdeny = false;
          for (p.goTop(); !p.eof(); p.skip())
            if (!p.deleted() && trim(text(p, "pdoklad")) == key) {
              // The payment is added to what was already paid: 30 paid and 20 now give 50. The
              // date and the settling invoice replace the former ones.
              p.replace({{"platba", Num(num(p, "platba") + uhradit)},
                         {"dat_uhrady", fa->datum},
                         {"u_faktura", C(fa->faktura)},
                         {"u_doklad", C(fa->doklad)}});
              p.flush();
              najdeny = true;
              break;
            }
          // A missing advance counts as a failure too, because its payment was recorded nowhere.
          if (!najdeny) chyba = true;
        } catch (const xb::Error&) {
          chyba = true;
        }
      }
      if (chyba) xb::messageBox("Úhrada preddavku nebola zapísaná.", 48, "podbfadph");
    }
  } else {
    xb::messageBox("Doklad nebol zapísaný", 16);
  }

  // 14. Back to a domestic document.
  if (predd) {
    // Closed only now, since the updates above still read it. Left open, its rows would count as
    // advances of the next invoice.
    s.closeAlias("_aktpredd");
    if (Stavuhropr) Stavuhropr->spusti("OF", faktpredd);
  }
  // From here the export, currency, partner type and VAT type return to their domestic values.
  // This happens after a failed save as well, so code that needs the sale's own values must run
  // before it.
  fa->lexport = false;
  fa->cexport = S("e_region");
  fa->id_predd.clear();
  cmenapouz.clear();
  ctypfapart.clear();
  cregionoss.clear();
  ctypdph = "Y";
  // Called last in the reset, with the document date, once the VAT type is back at "Y".
  e_dphset(fa->datum);

  // 15. The invoice number confirmed.
  if (ok && !trim(fa->faktura).empty() && Autcisfak) Autcisfak->zapiscisla(C(fa->faktura));
}

void sklpredaj::vytvordennik() {
  xb::DataSession& s = session();
  xb::Cursor& d = s.need(xdennik);
  // Appends a row and leaves it current, so a put right after the call adds further fields to the
  // same row. Amounts are rounded here.
  auto riadok = [&](const std::string& ucet, const std::string& suv, double md, double dal, const std::string& nazov,
                    const std::string& stred) {
    d.appendBlank();
    put(d, "ucet", C(ucet));
    put(d, "suv_ucet", C(suv));
    put(d, "ma_dat", Num(r2(md)));
    put(d, "dal", Num(r2(dal)));
    put(d, "nazov", C(nazov));
    put(d, "stredisko", C(stred));
    put(d, "zakazka", C(fa->zakazka));
  };
  // 1. Receivable.
  riadok(pucet, psuvucet, pcenacel, 0, pnazov, fa->stredisko);
  put(d, "dev_md", Num(pdevcena));
  put(d, "mena", C(pmena));
  // 2. Revenue, whole or by group.
  xb::Cursor& skv = s.need("skv");
  // Revenue is split when it goes by item group or when the cost centre comes from the line;
  // otherwise one row carries the whole base.
  if (Nset("s_utrz", 0) == 2 || luctstrpodlakarty || B("e_sw_strlok")) {
    if (B("e_sw_strlok")) luctstrpodlakarty = true;
    std::map<std::string, std::pair<std::string, std::string>> skup;  // group: account, text, cost centre
    std::map<std::string, std::string> skupstr;
    // The groups' accounts are read into maps once, so skl_skup need not be searched again for
    // each line. When the cost centre comes from the line they are not needed.
    if (!luctstrpodlakarty) {
      xb::SelectGuard keep;
      xb::Cursor* g = s.cursor("skl_skup");
      if (!g && opendbf("skl_skup")) g = s.cursor("skl_skup");
      if (g)
        for (g->goTop(); !g->eof(); g->skip())
          if (!g->deleted()) {
            std::string k = trim(text(*g, "skupina"));
            skup[k] = {text(*g, "t_ucet"), text(*g, "t_text")};
            skupstr[k] = text(*g, "stredisko");
          }
    }
    // One future revenue row: the account, cost centre and text with the running total of its
    // lines.
    struct Skupina {
      std::string ucet, stred, text;
      double suma = 0;
      size_t poradie = 0;
    };
    std::vector<Skupina> g;
    for (skv.goTop(); !skv.eof(); skv.skip()) {
      if (skv.deleted()) continue;
      // The line's own account and centre apply when its group is not found. A group with an
      // account replaces them; a group without one falls back to the sale's account and the
      // header's centre.
      std::string ucet = text(skv, "t_ucet"), txt = text(skv, "t_text"), stred = text(skv, "stredisko");
      if (luctstrpodlakarty) {
        // In this mode the account is the same for all lines and only the line's location tells
        // the rows apart.
        ucet = psuvucet, txt = pnazov, stred = text(skv, "location");
      } else if (auto it = skup.find(trim(text(skv, "skupina"))); it != skup.end()) {
        if (!trim(it->second.first).empty())
          ucet = it->second.first, txt = it->second.second, stred = skupstr[it->first];
        else
          ucet = psuvucet, txt = pnazov, stred = fa->stredisko;
      }
      double suma = num(skv, "mnozstvo") * num(skv, "cena");
      // Lines with the same account and cost centre are added together; when their texts differ,
      // the last one is kept.
      auto it = std::find_if(g.begin(), g.end(), [&](const Skupina& x) {
        return trim(x.ucet) == trim(ucet) && trim(x.stred) == trim(stred);
      });
      if (it == g.end()) g.push_back({ucet, stred, txt, suma, g.size()});
      else it->suma += suma, it->text = txt;
    }
    // Each group is rounded before the sum is taken, because the journal holds rounded amounts and
    // the difference has to be measured on those.
    for (auto& x : g) x.suma = r2(x.suma);
    std::stable_sort(g.begin(), g.end(), [](const Skupina& a, const Skupina& b) { return a.suma > b.suma; });
    double spolu = 0;
    for (auto& x : g) spolu += x.suma;
    // The largest group takes the whole difference from the base, so that the rows add up exactly.
    // Groups of 66.67 and 33.34 make 100.01; with a base of 100.00 the first becomes 66.66. A
    // difference caused by a header discount ends up here as well.
    if (!g.empty()) g.front().suma = r2(g.front().suma - (spolu - pcenabdph));
    // The split by cost centre shows in the journal only with s_uskstr; without it each row gets
    // the header's centre, though the groups stay separate.
    for (auto& x : g) riadok(x.ucet, pucet, 0, x.suma, x.text, B("s_uskstr") ? x.stred : fa->stredisko);
  } else {
    riadok(psuvucet, pucet, 0, pcenabdph, pnazov, fa->stredisko);
    put(d, "dev_d", Num(trim(ckatdph).empty() ? pdevcena : fa->cenabezdphd));
    put(d, "mena", C(pmena));
  }
  // 3. VAT by rate.
  const bool oss = trim(ctypdph) == "S", kat = !trim(ckatdph).empty();
  // A rate without tax gets no row. The foreign amount is added only with a VAT category.
  auto dan = [&](double suma, double rate, const std::string& ucet, double dev) {
    if (suma == 0) return;
    riadok(ucet, pucet, 0, suma, "Daň z pridanej hodnoty - " + sadzba(rate), fa->stredisko);
    if (kat) put(d, "dev_d", Num(dev));
  };
  double dph1 = Nset("dph1", 0), dph2 = Nset("dph2", 0);
  // The account comes from the VAT category if there is one, then from type "S", and otherwise
  // from the ordinary domestic setting.
  dan(p_dan5, dph1, kat ? ucet_katdph1 : oss ? S("u_doss1") : S("u_dan1"), fa->dan_1d);
  dan(p_dan23, dph2, kat ? ucet_katdph2 : oss ? S("u_doss2") : S("u_dan2"), fa->dan_2d);
  // 4. Rounding.
  if (nzaokrozd < 0) riadok(S("u_cvhon"), pucet, -nzaokrozd, 0, "Centové vyrovnanie", fa->stredisko);
  else if (nzaokrozd > 0) riadok(S("u_cvhov"), pucet, 0, nzaokrozd, "Centové vyrovnanie", fa->stredisko);
}

// The single-entry journal holds a cash sale in one row: the amount received including rounding,
// with the tax of both rates together. Rounding is written separately, and only when there is
// some.
void sklpredaj::vytvorjdennik() {
  xb::Cursor& d = session().need(xdennik);
  d.appendBlank();
  put(d, "hot_pr", Num(pcenacel));
  put(d, "dan_vy", Num(r2(p_dan5 + p_dan23)));
  put(d, "znak", C("PTO"));
  put(d, "nazov", C(pnazov));
  put(d, "stredisko", C(fa->stredisko));
  put(d, "zakazka", C(fa->zakazka));
  if (nzaokrozd != 0) {
    put(d, "suma2", Num(nzaokrozd));
    put(d, "znak2", C(S("u_cvznv")));
  }
}

// Puts the common key into the work cursors and then copies them into the open tables. It needs
// the cursors finished and odb->czoznamdbf filled. Nothing is saved here; the rows wait for
// ulozsada.
void sklpredaj::zapisprimkluca() {
  xb::DataSession& s = session();
  const bool faktura = trim(fa->druhobratu) == "01";
  const bool dvoj = trim(S("druc")) != "J";
  xb::Cursor& dok = s.need(xdoklady);
  put(dok, "pdoklad", C(cprimkeydoklad));
  put(dok, "typobratu", C(ctypobratu));
  put(dok, "mena", C(pmena));
  // 2. Journal row keys.
  xb::Cursor& d = s.need(xdennik);
  double k = 1;
  if (faktura && dvoj) {
    // Invoice rows continue the numbering of the shared pdennik, starting at 1 when no number
    // comes back. For the register's journals the rows are numbered from 1 within the booking.
    Value v = odb->zistiprimarnykluc("pdennik");
    k = v.isNumeric() ? v.toDouble() : 1;
  }
  for (d.goTop(); !d.eof(); d.skip()) {
    put(d, "pdoklad", C(cprimkeydoklad));
    put(d, "primkey", Num(k++));
  }
  // 3. Invoice book and text.
  xb::Cursor& fakt = s.need(xfakt);
  if (faktura && !lstorno) {
    put(fakt, "pdoklad", C(cprimkeydoklad));
    put(fakt, "nazov", C(pnazov));
    put(fakt, "cena", Num(pcenacel));
    put(fakt, "devizy", Num(pdevcena));
    // The texts go straight into the open podbftext, without a work cursor, so the table is not
    // handled again in the loop over the list.
    if (xb::Cursor* t = s.cursor("podbftext")) {
      t->appendBlank();
      put(*t, "pdoklad", C(cprimkeydoklad));
      put(*t, "faktura", C(fa->faktura));
      put(*t, "zahlavie", Value::memo(cfazahlavie));
      put(*t, "pata", Value::memo(cfapata));
      put(*t, "prevzal", C(fa->prebral));
      put(*t, "cexport", C(fa->cexport));
      put(*t, "ucet_uhr", C(fa->ucet));
      put(*t, "jazyk_fa", C(fa->jazyk_fa));
      put(*t, "jazyk_pol", C(fa->jazyk_pol));
      put(*t, "spdopravy", C(fa->spdopravy));
      put(*t, "forma_uhr", C(fa->forma_uhr));
      put(*t, "preddavok", Num(fa->preddavok));
      put(*t, "vystavil", C(fa->vystavil));
      // The lines as a table file packed into one cabinet, in a folder of
      // this booking's own that is removed afterwards.
      std::string bytes, why;
      std::error_code ec;
      // The unique name keeps two registers that book at the same time and share a temporary
      // folder from overwriting each other's files.
      fs::path dir = fs::path(xb::os::tempFolder()) / ("fapol" + xb::uniqueName());
      // Creation also reports false when the folder already exists, so a folder belonging to
      // someone else is neither used nor removed.
      if (!fs::create_directory(dir, ec)) {
        why = dir.string() + ": " + ec.message();
      } else {
        fs::permissions(dir, fs::perms::owner_all, ec);
        try {
          xb::Cursor& skv = s.need("skv");
          std::vector<xb::FieldDef> defs = skv.fields();
          // The nullable mark is removed from the copied definitions only; the sale's own cursor
          // keeps its structure.
          for (auto& f : defs) f.nullable = false;
          std::vector<std::vector<Value>> rows;
          // Only undeleted lines go into the packed table, with all their fields in the cursor's
          // order, matching defs.
          for (skv.goTop(); !skv.eof(); skv.skip()) {
            if (skv.deleted()) continue;
            std::vector<Value> r;
            for (int i = 0; i < skv.fieldCount(); ++i) r.push_back(skv.get(i));
            rows.push_back(std::move(r));
          }
          std::string pol = (dir / "fa_pol.dbf").string();
          xb::createTableWithRows(pol, defs, rows);
          xb::archive::CabOptions o;
          o.maxVolumeBytes = xb::archive::kCabVolumeDiskette;
          auto res = xb::archive::packCabinetSet((dir / "fa_pol").string(), {{pol, "fa_pol.dbf"}}, o);
          if (res.ok) {
            std::ifstream in(dir / "fa_pol_1.cab", std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            bytes = ss.str();
            // A file that could not be read or is empty counts as a failure, with its path as the
            // reason for the message.
            if (!in || bytes.empty()) why = (dir / "fa_pol_1.cab").string();
          } else {
            why = res.error;
          }
        } catch (const xb::Error& e) {
          // Errors end as text in why, so a failed packing does not stop the booking; bytes stays
          // empty and the folder is still removed.
          why = e.text();
        } catch (const std::exception& e) {
          why = e.what();
        }
        fs::remove_all(dir, ec);
      }
      // the books then hold the invoice without its lines: the cashier is told
      if (bytes.empty() && t->hasField("pakpol"))
        xb::messageBox("Položky faktúry " + trim(fa->faktura) + " sa nepodarilo zbaliť do poľa pakpol" +
                           (why.empty() ? std::string() : ":\r\n" + why),
                       xb::mb::IconExclamation, "Zaúčtovanie faktúry");
      if (t->hasField("pakpol")) t->replace("pakpol", Value::binary(bytes, 'M'));
    }
  }
  // 4. VAT record: written only when some amount is not zero.
  bool dphzapis = false;
  // Without a VAT cursor, or with one that has no row, dphzapis stays false and the VAT tables get
  // nothing.
  if (xb::Cursor* dph = xdph.empty() ? nullptr : s.cursor(xdph); dph && !dph->eof()) {
    put(*dph, "pdoklad", C(cprimkeydoklad));
    if (trim(ckatdph).empty()) put(*dph, "suma", Num(pcenacel));
    // The total and the rounding are not among the tested fields, so a sale with nothing but those
    // gets no VAT row.
    for (const char* f : {"psum5t", "psum23t", "psum5d", "psum23d", "psum0", "pdan5t", "pdan23t", "pdan5d", "pdan23d",
                          "vsum5t", "vsum23t", "vdan5t", "vdan23t", "vsumos", "vyvoz", "vzahra", "vzahraos", "vprpod",
                          "vssv"})
      if (num(*dph, f) != 0) dphzapis = true;
  }
  // 5. Into the tables of the list.
  for (const std::string& t : [&] {
         // The list is split into a vector of its own, which lives as long as the loop does.
         std::vector<std::string> v;
         std::stringstream ss(odb->czoznamdbf);
         for (std::string x; std::getline(ss, x, ',');) v.push_back(trim(x));
         return v;
       }()) {
    xb::Cursor* c = s.cursor(t);
    // A table that is not open is passed over.
    if (!c) continue;
    if (t == "pdennik" || t == "s_dennik" || t == "s_jdennik") {
      for (d.goTop(); !d.eof(); d.skip()) prenes(d, *c);
    } else if (t == "podbfakt") {
      if (!lstorno) {
        // Asked for just before the copy, so the work record already carries its key when it is
        // appended; without a numeric answer the key is 1.
        Value v = odb->zistiprimarnykluc("podbfakt");
        put(fakt, "primkey", v.isNumeric() ? v : Num(1));
        prenes(fakt, *c);
      } else if (!trim(cprimkeyfa).empty()) {
        // A cancellation adds no new row to the invoice book. The cancelled invoice is found by
        // cprimkeyfa and given the cancellation date.
        for (c->goTop(); !c->eof(); c->skip())
          if (!c->deleted() && trim(text(*c, "pdoklad")) == trim(cprimkeyfa)) {
            put(*c, "storno", fa->datum);
            // The link to the cancelling document is a text key, so it is written only where the
            // field is of character type.
            if (c->fieldType("storno_id") == 'C') c->replace("storno_id", C(cprimkeydoklad));
            break;
          }
      }
    } else if ((t == "pdph" || t == "s_dph") && dphzapis) {
      xb::Cursor& dph = s.need(xdph);
      if (t == "pdph") {
        Value v = odb->zistiprimarnykluc("pdph");
        put(dph, "primkey", v.isNumeric() ? v : Num(1));
      }
      prenes(dph, *c);
    } else if (t == "pdphkv" && dphzapis) {
      xb::Cursor& kv = s.need(xdphkv);
      // The detail rows get the document's key here and go along only when the VAT record itself
      // is written.
      for (kv.goTop(); !kv.eof(); kv.skip()) {
        put(kv, "pdoklad", C(cprimkeydoklad));
        prenes(kv, *c);
      }
    } else if (t == "doklady" || t == "s_doklady") {
      prenes(dok, *c);
    }
  }
}

// For each advance used by the invoice it makes a settlement document, reverses the used part of
// the advance's journal rows and adds the pair of payment rows. The new rows stay pending with the
// invoice's, so one save covers both.
void sklpredaj::zauctpredddph() {
  xb::DataSession& s = session();
  xb::Cursor& a = s.need("_aktpredd");
  xb::Cursor* doklady = s.cursor("doklady");
  // Brings in pdph and pdennik, where both the advance's earlier booking is looked up and the
  // settlement rows are added.
  otvor("pdph");
  otvor("pdennik");
  xb::Cursor* pdph = s.cursor("pdph");
  xb::Cursor* pden = s.cursor("pdennik");
  const bool dvoj = trim(S("druc")) != "J";
  // the settlement rows number on after the invoice's own journal rows
  double kluc = 0;
  // The highest key used by the invoice is the starting point, and each settlement row takes the
  // next one. With invoice rows 101 to 104 the first settlement row gets 105.
  if (xb::Cursor* d = s.cursor(xdennik))
    for (d->goTop(); !d->eof(); d->skip()) kluc = std::max(kluc, num(*d, "primkey"));
  if (kluc == 0) {
    Value v = odb->zistiprimarnykluc("pdennik");
    // One less than the number returned, because the counter is raised before each use.
    kluc = v.isNumeric() ? v.toDouble() - 1 : 0;
  }
  int poradie = 0;
  for (a.goTop(); !a.eof(); a.skip()) {
    if (a.deleted() || num(a, "uhradit") <= 0 || !a.get("citlac").asBool()) continue;
    // Counts only the advances that pass the filter, so the document numbers run without gaps:
    // invoice document F12 gives F12ID1 and F12ID2.
    ++poradie;
    const std::string key = trim(text(a, "pdoklad"));
    const double uhradit = num(a, "uhradit");
    std::string doklad = trim(fa->doklad) + "ID" + std::to_string(poradie);
    std::string pdoklad;
    {
      // The same scheme as in klucdokladu, but without the underscore: an eight-character document
      // makes "12345678ID1", and the cut at 14 leaves three places for the unique name.
      std::string u = xb::uniqueName();
      size_t l = trim(fa->doklad).size() + 2;
      size_t from = l <= 3 ? 0 : l - 4;
      pdoklad = xb::left(doklad + (from < u.size() ? u.substr(from) : std::string()), 14);
    }
    if (doklady) {
      xb::Cursor& dok = s.need(xdoklady);
      // The invoice's document record serves as the pattern; the copied row is current afterwards,
      // and the fields that differ are overwritten in it.
      prenes(dok, *doklady);
      put(*doklady, "doklad", C(doklad));
      put(*doklady, "pdoklad", C(pdoklad));
      put(*doklady, "typobratu", C(S("u_ofuid")));
      put(*doklady, "faktdph", C(text(a, "faktdph")));
    }
    double suma = 0;
    bool mavat = false;
    if (pdph)
      for (pdph->goTop(); !pdph->eof(); pdph->skip())
        if (!pdph->deleted() && trim(text(*pdph, "pdoklad")) == key) suma = num(*pdph, "suma"), mavat = true;
    // The factor turns the advance's rows around in proportion to the part used. An advance of 200
    // with 50 used gives -0.25; a full use gives -1. Without a VAT record, or with a zero total,
    // -1 applies as well, so nothing is divided by zero.
    double kf = !mavat ? -1 : (std::fabs(suma - uhradit) > 1e-9 && suma != 0 ? -(uhradit / suma) : -1);
    // Only double entry has journal rows to reverse; otherwise the settlement consists of the
    // document alone.
    if (!dvoj || !pden) continue;
    std::vector<std::vector<std::pair<std::string, Value>>> rows;
    std::string ucetA, posledny_suv;
    std::vector<std::pair<std::string, Value>> posledny;
    // The rows are only gathered here and appended after the loop, so the search does not run into
    // rows it has added itself.
    for (pden->goTop(); !pden->eof(); pden->skip()) {
      if (pden->deleted() || trim(text(*pden, "pdoklad")) != key) continue;
      std::vector<std::pair<std::string, Value>> r;
      for (int i = 0; i < pden->fieldCount(); ++i) r.emplace_back(xb::lower(pden->fields()[size_t(i)].name), pden->get(i));
      // The first account outside 343 is taken as the advance's account for the payment pair
      // below.
      if (ucetA.empty() && xb::left(trim(text(*pden, "ucet")), 3) != "343") ucetA = text(*pden, "ucet");
      posledny_suv = text(*pden, "suv_ucet");
      // The last row read serves as the pattern for the payment rows, so fields not named there
      // come along from the advance's booking.
      posledny = r;
      for (auto& [n, v] : r)
        if (n == "ma_dat" || n == "dal") v = Num(r2(v.toDouble() * kf));
      rows.push_back(r);
    }
    // An advance without journal rows gets no payment pair, since there is neither a pattern nor
    // an account for it.
    if (rows.empty()) continue;
    // When all the rows lie on 343, the contra account of the last one is used.
    if (ucetA.empty()) ucetA = posledny_suv;
    std::string txt = "Úhrada faktúry z preddavku DPH " + trim(fa->zfaktdph);
    auto uhrada = [&](const std::string& ucet, const std::string& suv, double md, double dal) {
      auto r = posledny;
      for (auto& [n, v] : r) {
        if (n == "ucet") v = C(ucet);
        else if (n == "suv_ucet") v = C(suv);
        else if (n == "ma_dat") v = Num(md);
        else if (n == "dal") v = Num(dal);
        else if (n == "nazov") v = C(txt);
      }
      rows.push_back(r);
    };
    // The amount used is credited to the document type's account against the advance's account and
    // debited the other way round. Using 50 lowers the invoice's receivable by 50, and the two
    // rows balance.
    uhrada(cucetpredpis, ucetA, 0, uhradit);
    uhrada(ucetA, cucetpredpis, uhradit, 0);
    for (auto& r : rows) {
      double md = 0, dal = 0;
      for (auto& [n, v] : r) {
        if (n == "ma_dat") md = v.toDouble();
        if (n == "dal") dal = v.toDouble();
      }
      // Rows whose amounts came out as zero are left out before numbering, so they use up no key.
      if (md == 0 && dal == 0) continue;
      for (auto& [n, v] : r) {
        if (n == "pdoklad") v = C(pdoklad);
        // The key is raised once for each row kept, across all advances, so no two settlement rows
        // share a number.
        if (n == "primkey") v = Num(++kluc);
      }
      pden->append({});
      pden->replace(r);
    }
  }
  // The searches and opened tables have changed the work area; doklady is selected again if it is
  // open.
  if (doklady) s.select(doklady->area());
}

// Gives an invoice its number from the series of its document type. The type is passed on for
// other sales too, but the number is drawn only for code "01" while the invoice has none, so a
// repeated print keeps its number. Zaucttrzby confirms it with zapiscisla after a successful save.
void sklpredaj::autcistrzba() {
  if (!Autcisfak) return;
  Autcisfak->ckey = ctypobratu;
  Autcisfak->ctypobratu = trim(ctypobratu);
  if (trim(fa->druhobratu) != "01" || !trim(fa->faktura).empty()) return;
  Autcisfak->datum = fa->datum;
  // With e_sw_bezrez the number is drawn with lbloksiet switched off. The former value is restored
  // right after, so the setting affects this one call.
  bool blok = Autcisfak->lbloksiet;
  if (B("e_sw_bezrez")) Autcisfak->lbloksiet = false;
  Autcisfak->autcis_();
  Autcisfak->lbloksiet = blok;
  // The invoice and its accounting document get separate numbers from the same call; both must be
  // there before the booking, which uses fa->doklad for its key.
  fa->faktura = Autcisfak->cninecislo;
  fa->doklad = Autcisfak->cndokcislo;
}

}  // namespace trav
