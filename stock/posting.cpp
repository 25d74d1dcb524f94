// Posting of a new stock document: `vydaj` (issues and transfers) and
// `prijem` (receipts). Both write into the tables the save opened (DBF:
// buffered; SQL Server: empty updatable cursors), so the save commits or
// reverts everything together; what must reach the server's second
// connection goes through stock::saveSql.
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/save_sql.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace stockwork;

namespace {


// Drops the lines without a card or quantity (deleted, as the line cursor
// keeps deleted lines until packed).
void dropEmptyLines(xb::Cursor& skv) {
  // Deleting only marks a row, so reccount() and the record numbers stay the same during the walk.
  // The posting loops still meet the marked lines and skip them through deleted().
  for (uint32_t r = 1; r <= skv.reccount(); ++r) {
    skv.go(r);
    if (skv.deleted()) continue;
    // Only a quantity of exactly zero is dropped. Negative ones stay, as they are the returns that
    // both postings treat separately.
    if (text(skv, "sklcis").empty() || num(skv, "mnozstvo") == 0) skv.deleteCurrent();
  }
}

// Rows of `c` that this save holds: the pending ones when buffered, else all.
std::vector<uint32_t> savedRows(xb::Cursor& c) {
  // Without pending rows the result covers the whole table, deleted rows and other documents
  // included, so callers must still test deleted(), id_dl and pr_vyd on each record.
  if (c.hasPending()) return c.pendingRecnos();
  std::vector<uint32_t> all;
  for (uint32_t r = 1; r <= c.reccount(); ++r) all.push_back(r);
  return all;
}

// A warehouse code usable as part of a column name.
bool plainCode(const std::string& code) {
  // A column name cannot be bound as a statement parameter, so the code is spliced into the SQL
  // text and has to be one to three letters or digits. "01" passes; "A-1", "0001" and an empty
  // code do not.
  if (code.empty() || code.size() > 3) return false;
  for (unsigned char ch : code)
    if (!std::isalnum(ch)) return false;
  return true;
}

// Called as much for its side effect as for its answer: callers go on to work with the row on
// which the cdruh_skl cursor then stands.
bool findCard(skladengine& e, const std::string& card) {
  skladengine::Args a{C(card)};
  return e.najdisklcislo(a).asBool();
}

// The card read into a cursor of its own and closed again: its `praca` and
// `pos_ncena`. False when the card does not exist.
bool readCardFacts(skladengine& e, const std::string& card, bool& praca, double& posNcena) {
  xb::SelectGuard keep;
  skladengine::Args a{C(card), C("_pohkarta")};
  const bool found = e.najdisklcislo(a).asBool();
  if (xb::Cursor* c = xb::session().cursor("_pohkarta")) {
    // The out parameters are written only when the card was found. Otherwise the caller's values
    // stand, which in vydaj are the line's own `praca` flag and a price of 0.
    if (found && !c->eof()) {
      praca = flag(*c, "praca");
      posNcena = num(*c, "pos_ncena");
    }
    xb::session().closeAlias("_pohkarta");
  }
  return found;
}

// Location stock of the current card row (DBF; a numeric `stavloc` only).
void locationStock(xb::Cursor& cards, double qty, const std::string& from, const std::string& to) {
  if (cards.eof() || cards.fieldType("stavloc") != 'N') return;
  // The second argument tells the leaving side (true) from the receiving side (false), so one
  // warehouse may count differently in the two roles. An empty `to` means nothing is received.
  const bool src = warehouseCounts(from, true);
  const bool dst = !to.empty() && warehouseCounts(to, false);
  // Only a move across the boundary changes the figure. Moving 5 from a counted warehouse to one
  // that is not gives -5, the reverse gives +5, and a move between two counted ones leaves it
  // alone.
  if (src && !dst) addTo(cards, "stavloc", -qty);
  else if (dst && !src) addTo(cards, "stavloc", qty);
  // Once nothing is left the card loses its location text. This runs even when neither branch
  // above changed the quantity.
  if (num(cards, "stavloc") <= 0 && cards.hasField("location")) cards.replace("location", C(""));
}

// The line note: a row of skl_poh_poznpol (server statement on SQL Server).
void writeNote(const std::string& idDl, const std::string& card, const std::string& kluc, const std::string& note) {
  if (sqlFirm()) {
    stock::saveSql("INSERT INTO skl_poh_poznpol (id_dl, skl_cislo, kluc, poznamka) VALUES (?p1, ?p2, ?p3, ?p4)",
                   {C(idDl), C(card), C(xb::alltrim(kluc)), C(note)});
    return;
  }
  xb::Cursor* n = xb::session().cursor("skl_poh_poznpol");
  if (!n) {
    stock::openPostedTable("skl_poh_poznpol");
    n = xb::session().cursor("skl_poh_poznpol");
  }
  if (!n) return;
  // A failed append is reported and swallowed here, so a note that cannot be stored does not stop
  // the posting of the remaining lines.
  try {
    xb::Row row;
    row.set("id_dl", C(idDl)).set("skl_cislo", C(card)).set("kluc", C(xb::alltrim(kluc))).set("poznamka", C(note));
    n->appendRow(row);
  } catch (const std::exception&) {
    xb::messageBox("Problém so zápisom do tabuľky skl_poh_poznpol", 0);
  }
}

// On SQL Server the card's layers of every warehouse are read into the
// work cursor `sklad` with both tags; on DBF the layer table of the save.
xb::Cursor* layerCursor(const std::string& card) {
  auto& s = xb::session();
  if (sqlFirm()) {
    // Read afresh: what the cursor holds pending goes first, as it belongs
    // to the save.
    if (xb::Cursor* old = s.cursor("sklad")) {
      if (old->hasPending()) old->tableUpdate(1, true);
      // Closing the alias ends the life of any pointer an earlier call returned on SQL Server.
      // Callers must use the pointer from their latest call and not keep one from line to line.
      s.closeAlias("sklad");
    }
    return readCardLayers(card);
  }
  return ensureOpen("sklad", 5);
}

// Keys may come padded from a table or bare from a variable, so both sides are trimmed. A blank
// key therefore equals an empty one.
bool sameKey(const std::string& a, const std::string& b) { return xb::alltrim(a) == xb::alltrim(b); }

}  // namespace

// Works in three passes. The first writes each line to skl_poh and to the work cursor oprpoh, the
// second walks oprpoh to lower the card stock and take the layers, and the third adds up the cost.
// False means only that the document object or the line cursor was not there.
Value skladengine::vydaj(Args&) {
  auto& s = xb::session();
  const int entry = s.selected();
  try {
    auto fa = faObject();
    xb::Cursor* skv = s.cursor("skv");
    if (!fa || !skv) return Value::logical(false);
    dropEmptyLines(*skv);
    // The totals are cleared first and set only at the very end, so a posting broken off by an
    // exception leaves 0 and not the figures of an earlier document.
    ncelncena = 0;
    ncelncenad = 0;
    noWait("Zápis skladových obratov...");
    auto app = oapp();
    const bool sql = sqlFirm();
    const int wKluc = app ? int(app->npmkluc) : 20;
    const std::string idDl = faText(fa, "id_dl");
    const Value datum = xb::propertyValue(fa, "datum");
    const std::string zakazka = faText(fa, "zakazka"), faSklad = faText(fa, "sklad");
    const bool transfer = xb::alltrim(prvyd) == "R";
    const std::string target = transfer ? faText(fa, "csklad") : std::string();
    const bool countUsed = transfer && xb::upper(target) == "XXX";
    const double ceprdo = xb::setting<double>("s_ceprdo", 0);
    const bool kardopl = xb::setting<bool>("s_kardopl", false);
    const std::string letter = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();

    using F = xb::FieldDef;
    // Card number and key take their widths from the program's settings so that values are not cut
    // in oprpoh. The lower bound of 1 is there because a character column cannot have width 0.
    const int wCard = std::max(1, int(nn));
    std::vector<F> fields = {
        xb::dbf::field("id_dl", 'C', 14),      xb::dbf::field("skl_cislo", 'C', wCard),
        xb::dbf::field("mnozstvo", 'N', 9, 3), xb::dbf::field("nak_cena", 'N', 11, 3),
        xb::dbf::field("nak_cenad", 'N', 12, 4), xb::dbf::field("pr_cena", 'N', 11, 3),
        xb::dbf::field("pr_cenadph", 'N', 10, 2), xb::dbf::field("pos_ncena", 'N', 10, 2),
        xb::dbf::field("pr_vyd", 'C', 1),      xb::dbf::field("sklad", 'C', 3),
        xb::dbf::field("csklad", 'C', 3),      xb::dbf::field("dan", 'N', 2),
        xb::dbf::field("dph_tp", 'L', 1),      xb::dbf::field("kluc", 'C', std::max(1, wKluc)),
        xb::dbf::field("druh_poh", 'C', 2),    xb::dbf::field("zauct", 'L', 1),
        xb::dbf::field("datum", 'D', 8),       xb::dbf::field("dat_spot", 'D', 8),
        xb::dbf::field("zlavap", 'N', 4, 1),   xb::dbf::field("export", 'L', 1),
        xb::dbf::field("praca", 'L', 1),       xb::dbf::field("zakazka", 'C', 10),
        xb::dbf::field("original", 'L', 1)};
    // A work cursor left from an earlier posting would bring its rows into the second pass, so it
    // is closed before a new one is created.
    if (s.used("oprpoh")) s.closeAlias("oprpoh");
    xb::Cursor& q = s.createCursor("oprpoh", fields);
    xb::Cursor* poh = s.cursor("skl_poh");
    if (!poh) {
      stock::openPostedTable("skl_poh");
      poh = s.cursor("skl_poh");
    }
    Args none;

    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      if (skv->deleted()) continue;
      const std::string card = skv->get("sklcis").str();
      const double qty = num(*skv, "mnozstvo");
      objcreate(none);
      setRecord(*this, "id_dl", C(idDl));
      setRecord(*this, "datum", datum);
      setRecord(*this, "zakazka", C(zakazka));
      setRecord(*this, "pr_vyd", C("V"));
      setRecord(*this, "druh_poh", C(transfer ? "09" : ""));
      if (transfer) setRecord(*this, "partner", C("PR."));
      setRecord(*this, "skl_cislo", C(card));
      setRecord(*this, "mnozstvo", N(qty));
      setRecord(*this, "nak_cena", N(num(*skv, "n_cena")));
      setRecord(*this, "nak_cenad", N(num(*skv, "n_cenadev")));
      setRecord(*this, "pr_cena", N(num(*skv, "cena")));
      setRecord(*this, "pr_cenadph", N(num(*skv, "cenasdph")));
      setRecord(*this, "pr_cenadd", N(num(*skv, "cenadevd")));
      setRecord(*this, "pr_cenabz", N(num(*skv, "stcena")));
      setRecord(*this, "dan", N(num(*skv, "dan")));
      setRecord(*this, "zlavap", N(num(*skv, "p_zl")));
      // Lines of typprace "T" are posted with a blank key whatever the line holds; prijem applies
      // the same rule.
      setRecord(*this, "kluc", C(text(*skv, "typprace") == "T" ? "" : skv->get("kluc").str()));
      bool praca = flag(*skv, "praca");
      double posNcena = 0;
      setRecord(*this, "pripoj2", C(text(*skv, "pripoj2")));
      // The quantity in the second unit: 3 pieces with a koefmj2 of 2.5 give 7.5, and a missing
      // factor gives 0.
      setRecord(*this, "nmnozstvo", N(qty * num(*skv, "koefmj2")));
      setRecord(*this, "vaha_br", N(num(*skv, "vaha_br")));
      // These columns are taken over only when the line cursor has them with the expected type;
      // otherwise the record keeps what objcreate gave it.
      if (skv->fieldType("id_akcia") == 'I' || skv->fieldType("id_akcia") == 'N')
        setRecord(*this, "id_akcia", N(num(*skv, "id_akcia")));
      if (skv->fieldType("dat_spot") == 'D') setRecord(*this, "dat_spot", skv->get("dat_spot"));
      if (skv->fieldType("dph_tp") == 'L') setRecord(*this, "dph_tp", Value::logical(flag(*skv, "dph_tp")));
      const std::string lineSklad = text(*skv, "sklad");
      // a line without a warehouse of its own is the document's, as the stock check takes it
      const std::string whs =
          xb::alltrim(lineSklad).empty() ? faSklad : (faSklad.empty() || lvydajzviacskladov) ? lineSklad : faSklad;
      // With the document on "01" and the line on "02", the result is "02" if lvydajzviacskladov
      // is set and "01" if not. A blank line warehouse gives "01", and a document without a
      // warehouse gives "02".
      setRecord(*this, "sklad", C(whs));
      // Leaving before the inserts keeps oprpoh empty as well, so the second pass finds nothing to
      // take from cards or layers.
      if (lcistorno) continue;  // a cancelled issue posts nothing

      double prCena = num(*skv, "cena");
      // Level 4 carries no selling price. Clearing the local copy matters too, because the returns
      // below may use it as their cost.
      if (ncenuroven == 4) {
        prCena = 0;
        setRecord(*this, "pr_cena", N(0));
      }
      if (kardopl && !sql && findCard(*this, card)) {
        if (xb::Cursor* cards = s.cursor(cdruh_skl); cards && !cards->eof() && cards->hasField("dopl_nazov"))
          cards->replace("dopl_nazov", C(text(*skv, "dopl_text")));
      }
      // The card's own `praca` flag replaces the line's when the card exists. It decides whether a
      // return gets a cost and whether the second pass touches the card stock.
      readCardFacts(*this, card, praca, posNcena);
      setRecord(*this, "praca", Value::logical(praca));
      setRecord(*this, "pos_ncena", N(posNcena));
      // A return has no layer to take its cost from, so one is chosen here. With ceprdo 1, a
      // najdiposnc result of 12.5 is used as it is; if that result is 0 and the line price is 20,
      // the cost is 20, or 0 when the letter is "D". With other settings the line price is used,
      // and `praca` cards get 0.
      if (qty < 0) {
        double price = 0;
        if (!praca) {
          if (ceprdo == 1) {
            Args a{C(card)};
            const double last = najdiposnc(a).toDouble();
            if (last > 0) price = last;
            if (price == 0 && letter != "D") price = prCena;
          } else {
            price = prCena;
          }
        }
        setRecord(*this, "nak_cena", N(price));
      }
      // The card lookups ran since the line was read, so the line cursor is put back on its row
      // before the inserts and the reads that follow.
      skv->go(r);
      insertRecord(*this, "skl_poh");
      // Set between the two inserts, so that the oprpoh row carries the mark the second pass looks
      // for.
      setRecord(*this, "original", Value::logical(true));
      insertRecord(*this, "oprpoh");
      // The layers taken move to the target in either layout; only the older
      // layout stores the receipt half and raises the target's column.
      if (transfer && lnewalg) q.replace("csklad", C(target));
      // The receipt half is built from the skl_poh row just inserted, so that cursor must still
      // stand on it. At end of file there is nothing to copy and the half is left out.
      if (transfer && !lnewalg && poh && !poh->eof()) {
        q.replace("csklad", C(target));
        poh->replace("csklad", C(target));
        {
          // objscatter works on the selected area, so skl_poh is selected just for this call and
          // the guard then restores the previous selection.
          xb::SelectGuard keep;
          s.select("skl_poh");
          objscatter(none);
        }
        // The warehouses change places. A transfer from "01" to "02" leaves a "V" row with sklad
        // "01" and csklad "02", and a "P" row with sklad "02" and csklad "01".
        setRecord(*this, "pr_vyd", C("P"));
        setRecord(*this, "csklad", C(whs));
        setRecord(*this, "sklad", C(target));
        // A transfer may also change the unit: the receipt half then names the card in pripoj2 and
        // carries the converted quantity. Issuing 4 with a factor of 6 is received as 24.
        if (lprevodmj && !text(*skv, "pripoj2").empty() && qty * num(*skv, "koefmj2") != 0) {
          setRecord(*this, "cskl_cislo", C(text(*skv, "pripoj2")));
          setRecord(*this, "mnozstvo", N(qty * num(*skv, "koefmj2")));
        }
        insertRecord(*this, "skl_poh");
      }
      const std::string note = text(*skv, "poznpol");
      if (!note.empty()) writeNote(idDl, card, skv->get("kluc").str(), note);
      if (countUsed && sql && !text(*skv, "fa_garant").empty() && num(*skv, "id_ma") > 0)
        stock::saveSql("UPDATE skl_poh SET id_akcia = id_akcia + ?p1 WHERE id_riadok = ?p2",
                       {N(qty), N(num(*skv, "id_ma"))});
    }

    objcreate(none);
    xb::Cursor* cards = s.cursor(cdruh_skl);
    // reccount() is asked again on every turn, so rows added to oprpoh while the loop runs are
    // visited too. The `original` test below keeps them from lowering the card stock a second
    // time.
    for (uint32_t r = 1; r <= q.reccount(); ++r) {
      q.go(r);
      const std::string card = q.get("skl_cislo").str();
      const double qty = num(q, "mnozstvo");
      if (flag(q, "original") && !flag(q, "praca")) {
        if (sql) {
          stock::saveSql("UPDATE druh_skl SET pos_vydaj = ?p1 WHERE skl_cislo = ?p2", {datum, C(xb::alltrim(card))});
        } else if (findCard(*this, card) && (cards = s.cursor(cdruh_skl)) && !cards->eof()) {
          const std::string whs = text(q, "sklad"), to = text(q, "csklad");
          // A transfer only moves goods between warehouses, so the card's total and its last issue
          // date stay. Moving 5 from "01" to "02" in the older layout changes stav01 by -5 and
          // stav02 by +5, with `stav` untouched.
          if (!transfer) {
            addTo(*cards, "stav", -qty);
            if (cards->hasField("pos_vydaj")) cards->replace("pos_vydaj", datum);
          }
          if (hasStockColumn(*cards, whs)) addTo(*cards, "stav" + whs, -qty);
          // Left empty for the newer layout, so that neither the target's column nor the location
          // stock is credited here.
          const std::string stored = transfer && !lnewalg ? to : std::string();
          if (hasStockColumn(*cards, stored)) addTo(*cards, "stav" + stored, qty);
          locationStock(*cards, qty, whs, stored);
        }
      }
      // The layer routines get no arguments: they rely on oprpoh being selected and standing on
      // this row, which the card lookup may have disturbed. Keep both statements directly before
      // the calls.
      q.go(r);
      s.select("oprpoh");
      // Zero quantities were dropped at the start, so the second branch serves the returns, which
      // put goods back instead of taking them.
      if (qty > 0) fifovydaj(none);
      else fifominvydaj(none);
    }

    double sum = 0, sumd = 0;
    if (poh) {
      for (uint32_t r : savedRows(*poh)) {
        poh->go(r);
        if (poh->deleted() || text(*poh, "id_dl") != idDl || text(*poh, "pr_vyd") != "V") continue;
        const double m = num(*poh, "mnozstvo");
        // Only returns are valued from the movement row itself. Positive issues are skipped
        // because their cost comes from the layer rows in skl_pnc; counting both would double it.
        if (m < 0) sum += m * num(*poh, "nak_cena"), sumd += m * num(*poh, "nak_cenad");
      }
    }
    if (xb::Cursor* pnc = s.cursor("skl_pnc")) {
      for (uint32_t r : savedRows(*pnc)) {
        pnc->go(r);
        if (pnc->deleted() || text(*pnc, "id_dl") != idDl || text(*pnc, "pr_vyd") != "V") continue;
        // Each layer taken counts at its own price. With 3 at 4 and 1 at 5 the layers give 17; a
        // return of 2 at 10 counted above brings the document's cost to -3.
        sum += num(*pnc, "mnozstvo") * num(*pnc, "nak_cena");
        sumd += num(*pnc, "mnozstvo") * num(*pnc, "nak_cenad");
      }
    }
    ncelncena = sum;
    ncelncenad = sumd;
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
  }
  if (entry) s.select(entry);
  removeProperty("objmvar");
  return Value::logical(true);
}

// Each line is finished in one turn: first the layers, then the card, then any pairing with
// orders, and last the skl_poh row. A positive quantity adds to the layers, a negative one takes
// goods back out of them.
Value skladengine::prijem(Args&) {
  auto& s = xb::session();
  const int entry = s.selected();
  try {
    auto fa = faObject();
    xb::Cursor* skv = s.cursor("skv");
    if (!fa || !skv) return Value::logical(false);
    dropEmptyLines(*skv);
    const std::string mena = xb::upper(faText(fa, "mena"));
    const std::string home = xb::upper(xb::alltrim(xb::setting<std::string>("e_mena", "")));
    // Only the first two letters are compared, so "EU" and "EUR" count as the same currency while
    // "USD" against "EUR" switches to foreign prices. The member is only ever raised here, not
    // cleared.
    if (!mena.empty() && xb::left(mena, 2) != xb::left(home, 2)) ldevizy = true;
    cobj_pouz = "";
    noWait(" Pripočítanie položiek do skladu...");
    double sum = 0, sumd = 0;
    const bool sql = sqlFirm();
    const std::string idDl = faText(fa, "id_dl"), whs = faText(fa, "sklad"), partner = faText(fa, "partner");
    const std::string dodList = faText(fa, "dod_list"), objednavka = faText(fa, "objednavka");
    const Value datum = xb::propertyValue(fa, "datum");
    // A document date that is not a plain date counts as day 0 in the comparison with the layers'
    // days.
    const int32_t jday = datum.kind() == xb::Kind::Date ? datum.julian() : 0;
    const double klako = xb::setting<double>("s_klako", 0);
    const bool aktdod = xb::setting<bool>("s_aktdod", false), kardopl = xb::setting<bool>("s_kardopl", false);
    const bool plnen = xb::setting<bool>("o_plnen", false);
    const bool pelorn = xb::upper(xb::setting<std::string>("e_regfir", "")).rfind("PELORN", 0) == 0;
    if (!s.cursor("skl_poh")) stock::openPostedTable("skl_poh");
    Args none;

    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      if (skv->deleted()) continue;
      const std::string card = skv->get("sklcis").str();
      const double qty = num(*skv, "mnozstvo");
      const double price = num(*skv, "n_cena");
      const double priceD = ldevizy ? num(*skv, "n_cenadev") : 0;
      std::string kluc = skv->hasField("kluc") ? skv->get("kluc").str() : std::string();
      // A blank key pools such goods by price and warehouse, and it also opens the way to joining
      // a layer of another day below.
      if (klako > 5 || text(*skv, "typprace") == "T") kluc = "";
      const std::string note = text(*skv, "poznpol"), doplText = text(*skv, "dopl_text");
      const std::string objvyst = text(*skv, "objvyst"), linePosDod = text(*skv, "pos_dod");
      const double cena = num(*skv, "cena"), cenasdph = num(*skv, "cenasdph"), dan = num(*skv, "dan");
      const std::string rez1 = text(*skv, "rez1");
      sum += qty * price;
      sumd += qty * priceD;
      // Taken anew for each line, because on SQL Server the work cursor holds the layers of one
      // card only.
      xb::Cursor* L = layerCursor(card);
      xb::Cursor* cards = nullptr;
      bool cardAtHand = false;

      if (qty > 0) {
        if (L) {
          bool done = false;
          const std::vector<uint32_t> inDate = cardRows(*L, "datum", card);
          for (uint32_t rec : cardRows(*L, "druh", card)) {
            L->go(rec);
            // First choice is a layer equal in price, key, day and warehouse. Raising its quantity
            // keeps several receipts of one day from splitting into many small layers.
            if (q3(num(*L, "nak_cena")) == q3(price) && sameKey(L->get("kluc").str(), kluc) &&
                day(*L, "datum") == jday && text(*L, "sklad") == whs) {
              L->replace("mnozstvo", N(num(*L, "mnozstvo") + qty));
              done = true;
              break;
            }
          }
          // Goods with a key are not merged across days; without an exact match they get a layer
          // of their own.
          if (!done && xb::alltrim(kluc).empty()) {
            // The newest layer of the card here; joined only at the same
            // price and when no later layer of the card follows it.
            std::vector<uint32_t> here;
            for (uint32_t rec : inDate) {
              L->go(rec);
              if (text(*L, "sklad") == whs && xb::alltrim(L->get("kluc").str()).empty()) here.push_back(rec);
            }
            // Walks back from the newest layer to the latest one at this price, and joins it only
            // if it is the last. With prices 10, 12, 10 a receipt at 10 goes into the third layer;
            // with 10, 12 it opens a new one, since joining the first would place new goods ahead
            // of older ones in the issue order.
            for (size_t i = here.size(); i-- > 0;) {
              L->go(here[i]);
              if (q3(num(*L, "nak_cena")) != q3(price)) continue;
              if (i + 1 == here.size()) {
                L->replace("mnozstvo", N(num(*L, "mnozstvo") + qty));
                done = true;
              }
              break;
            }
          }
          if (!done) {
            if (sql) {
              stock::saveSql(
                  "INSERT INTO sklad (skl_cislo, nak_cena, mnozstvo, sklad, datum, kluc, nak_cenad) "
                  "VALUES (?p1, ?p2, ?p3, ?p4, ?p5, ?p6, ?p7)",
                  {C(xb::alltrim(card)), N(price), N(qty), C(whs), datum, C(xb::alltrim(kluc)), N(priceD)});
              // The statement went past the cursor, so the layers are read again. This may close
              // the cursor behind L, which must not be used for the rest of this line.
              layerCursor(card);
            } else {
              xb::Row row;
              row.set("skl_cislo", C(card)).set("nak_cena", N(price)).set("mnozstvo", N(qty)).set("sklad", C(whs));
              row.set("datum", datum).set("kluc", C(kluc)).set("nak_cenad", N(priceD));
              try {
                L->appendRow(row);
              } catch (const std::exception&) {
                xb::messageBox("Problém so zápisom do tabuľky sklad", 0);
              }
            }
          }
        }
        if (sql) {
          std::string q = "UPDATE druh_skl SET pos_prijem = ?p1, pos_ncena = ?p2";
          // Rounded to four decimals before it is sent: 1.234567 becomes 1.2346.
          std::vector<Value> p{datum, N(std::round(price * 10000) / 10000)};
          if (!partner.empty() && (linePosDod.empty() || aktdod)) {
            q += ", pos_dod = ?p3";
            p.push_back(C(partner));
          }
          // The number of the last placeholder depends on whether the supplier was added: ?p3
          // after two values, ?p4 after three. The card number must be pushed right after this.
          q += " WHERE skl_cislo = ?p" + std::to_string(p.size() + 1);
          p.push_back(C(xb::alltrim(card)));
          stock::saveSql(q, p);
        } else if (findCard(*this, card) && (cards = s.cursor(cdruh_skl)) && !cards->eof()) {
          cardAtHand = true;
          addTo(*cards, "stav", qty);
          if (hasStockColumn(*cards, whs)) addTo(*cards, "stav" + whs, qty);
          // A cancellation still moves the quantity, but must not leave its date, price or
          // supplier on the card as the latest purchase.
          if (!lcistorno) {
            if (cards->hasField("pos_prijem")) cards->replace("pos_prijem", datum);
            if (cards->hasField("pos_ncena")) cards->replace("pos_ncena", N(price));
            if (kardopl && cards->hasField("dopl_nazov")) cards->replace("dopl_nazov", C(doplText));
            if (!partner.empty() && cards->hasField("pos_dod") && (text(*cards, "pos_dod").empty() || aktdod))
              cards->replace("pos_dod", C(partner));
          }
        } else {
          xb::bell();
          xb::waitWindow("Chyba !. Nebol pripísaný stav skl. čísla " + xb::alltrim(card));
        }
        if (plnen) {
          double rest = qty;
          // An order named on the line takes precedence over the one in the document header.
          const std::string order = !objvyst.empty() ? objvyst : objednavka;
          if (!order.empty()) {
            Args a{C(order), C(card), N(rest), C(dodList), datum, C(partner)};
            rest = obj_parujcis(a).toDouble();
          }
          // What the named order did not absorb is offered to the card's other orders. Of 10
          // received with 6 paired above, 4 are passed on here; without a named order it is the
          // whole 10.
          if (rest != 0 && !pelorn) {
            Args a{C(card), N(rest), C(dodList), datum, C(partner)};
            obj_parujfifo(a);
          }
        }
      } else {
        // Counted as a positive amount still to be taken, and reduced layer by layer.
        double left = -qty;
        bool found = false;
        if (L && !whs.empty()) {
          const std::vector<uint32_t> order = cardRows(*L, "druh", card);
          size_t i = 0;
          for (; i < order.size(); ++i) {
            L->go(order[i]);
            if (text(*L, "sklad") == whs && q3(num(*L, "nak_cena")) == q3(price) &&
                (s_ako <= 1 || sameKey(L->get("kluc").str(), kluc)))
              break;
          }
          // The search stopped at the first layer with this warehouse and price, and with this key
          // when s_ako is above 1. Taking starts there, and the same conditions are repeated
          // because other layers may lie in between.
          if (i < order.size()) {
            found = true;
            for (; i < order.size() && left > 0; ++i) {
              L->go(order[i]);
              if (L->deleted() || text(*L, "sklad") != whs || q3(num(*L, "nak_cena")) != q3(price)) continue;
              if (s_ako > 1 && !sameKey(L->get("kluc").str(), kluc)) continue;
              const double has = num(*L, "mnozstvo");
              // Taking back 6 from layers of 3 and 5 empties and deletes the first and leaves 2 in
              // the second. A layer exactly used up takes the other branch and is deleted as well.
              if (has > left) {
                L->replace("mnozstvo", N(has - left));
                left = 0;
              } else {
                left -= has;
                L->replace("mnozstvo", N(0));
                L->deleteCurrent();
              }
            }
          }
        }
        if (!found) {
          xb::bell();
          xb::waitWindow("Položka '" + xb::alltrim(card) + "' nemôže byť vydaná" + "\u00A0" + " !");
          skv->go(r);
          skv->deleteCurrent();
        }
        if (sql) {
          // The quantity is negative here, so adding it lowers the stock. The server does the sum
          // itself, and the card's present figure need not be read first.
          std::string q = "UPDATE druh_skl SET stav = stav + ?p1";
          xb::Cursor* c = s.cursor(cdruh_skl);
          // The column is named only if the code may stand in SQL text and the open card cursor
          // really has it; an unknown column would make the whole statement fail. Both sums share
          // ?p1.
          if (plainCode(whs) && c && hasStockColumn(*c, whs)) q += ", [stav" + whs + "] = [stav" + whs + "] + ?p1";
          stock::saveSql(q + " WHERE skl_cislo = ?p2", {N(std::round(qty * 10000) / 10000), C(xb::alltrim(card))});
        } else if (findCard(*this, card) && (cards = s.cursor(cdruh_skl)) && !cards->eof()) {
          cardAtHand = true;
          addTo(*cards, "stav", qty);
          if (hasStockColumn(*cards, whs)) addTo(*cards, "stav" + whs, qty);
        }
      }
      // The flag is raised only on the table path, so a SQL Server firm skips this step. The
      // signed quantity serves receipts and returns alike.
      if (cardAtHand && cards && warehouseCounts(whs, true)) addTo(*cards, "stavloc", qty);

      // The movement keeps the signed quantity, so a return is stored as a "P" row with a negative
      // amount and not as an issue.
      objcreate(none);
      setRecord(*this, "id_dl", C(idDl));
      setRecord(*this, "skl_cislo", C(card));
      setRecord(*this, "pr_vyd", C("P"));
      setRecord(*this, "nak_cena", N(price));
      setRecord(*this, "nak_cenad", N(priceD));
      setRecord(*this, "mnozstvo", N(qty));
      setRecord(*this, "sklad", C(whs));
      setRecord(*this, "dan", N(dan));
      setRecord(*this, "kluc", C(kluc));
      setRecord(*this, "pr_cena", N(cena));
      setRecord(*this, "pr_cenadph", N(cenasdph));
      setRecord(*this, "rez1", C(rez1));
      // A failed insert also counts against the save, which then rolls back.
      if (!insertRecord(*this, "skl_poh")) xb::messageBox("Problém pri zápise do SKL_POH", 0);
      if (!note.empty()) writeNote(idDl, card, kluc, note);
    }
    ncelncena = sum;
    ncelncenad = sumd;
    if (plnen) {
      Args a{C(dodList)};
      // Called once after the loop, when every line has already been paired with its orders.
      obj_zapisstav(a);
      if (!sql && s.used("o_polvyst")) {
        xb::SelectGuard keep;
        opendbf(C("o_polvyst"));
      }
    }
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
  }
  if (entry) s.select(entry);
  removeProperty("objmvar");
  return Value::logical(true);
}

}  // namespace trav
