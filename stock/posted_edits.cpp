// Edits of posted receipts, issues and transfers (each line compared with
// its stored movement row, the difference written at once, the touched
// cards rebuilt), the movement list of one card for the FIFO rebuild, and
// the second entry to that rebuild.
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using stocklookup::numField;
using stocklookup::textField;
using Args = skladengine::Args;

namespace {

// False also when there is no application object, so such a run takes the DBF branches. The
// branches that read `sqlhndl` or `sqlhndl2` are entered after this answered true, which is why
// they use the pointer without a test of their own.
bool sqlFirm() {
  auto app = oapp();
  return app && app->lsql;
}
bool same(double a, double b) { return std::fabs(a - b) < 1e-9; }
// Trailing blanks are ignored, since fixed-width character fields come back padded: "A12" equals
// "A12   ". Leading blanks and letter case still make a difference.
bool identical(const std::string& a, const std::string& b) { return xb::rtrim(a) == xb::rtrim(b); }
// Columns that belong to one stored row. A new receipt line starts as a copy of another row, and
// copying these would give it that row's reference as well.
bool identityColumn(const std::string& n) {
  const std::string l = xb::lower(n);
  return l == "id_riadok" || l == "f_timestamp";
}
using stockwork::memberText;

// The stock numbers an edit touched, each once, in the order met; kept in
// the work cursors `_fifopol` (every mention) and `__fifo` (once each).
struct Touched {
  std::vector<std::string> order;
  xb::Cursor* all = nullptr;
  // Opens `_fifopol` with the card width from the settings, or 6 when none is set. The guard keeps
  // the caller's work area selected, because creating a cursor would otherwise change it.
  Touched() {
    xb::SelectGuard keep;
    auto app = oapp();
    const int w = app && app->npmsklcis >= 1 ? int(app->npmsklcis) : 6;
    all = &xb::session().createCursor("_fifopol", {xb::dbf::field("sklcis", 'C', w)});
  }
  // A blank number is dropped. Adding A, B, A leaves three rows in `_fifopol` but only A, B in
  // `order`, so the later rebuild handles A once.
  void add(const std::string& no) {
    if (xb::alltrim(no).empty()) return;
    all->append({{0, Value::character(no)}});
    for (const auto& o : order)
      if (identical(o, no)) return;
    order.push_back(no);
  }
  // Runs on early returns and exceptions too, so the work cursors do not outlive the edit.
  // `__fifo` exists only once `rebuild` has been reached, hence the test before each close.
  ~Touched() {
    if (xb::session().used("_fifopol")) xb::session().closeAlias("_fifopol");
    if (xb::session().used("__fifo")) xb::session().closeAlias("__fifo");
  }
};

// Rebuild and, on SQL Server, recount of every touched card.
void rebuild(skladengine& e, Touched& t) {
  {
    xb::SelectGuard keep;
    auto app = oapp();
    const int w = app && app->npmsklcis >= 1 ? int(app->npmsklcis) : 6;
    xb::Cursor& once = xb::session().createCursor("__fifo", {xb::dbf::field("sklcis", 'C', w)});
    for (const auto& no : t.order) once.append({{0, Value::character(no)}});
  }
  // Runs after all lines are written, so a card that appears on several lines is rebuilt from the
  // final rows. The recount follows the rebuild of the same card, and is left out when the server
  // object does not offer it.
  for (const auto& no : t.order) {
    Args a{Value::character(no)};
    e.fifopol(a);
    if (sqlFirm() && e.ossql && e.ossql->hasMethod("sql_aktstav")) e.ossql->call("sql_aktstav", {Value::character(no)});
  }
}

// `skl_poh` writes each change at once during an edit: a DBF table goes
// unbuffered (its buffering comes back at the end), a server cursor sends
// what is pending.
struct Writer {
  xb::Cursor& poh;
  bool dbf;
  int was;
  bool switched = false;
  // The buffering mode is taken at construction, before `unbuffer` can change it; `restore`
  // depends on this value.
  Writer(xb::Cursor& c, bool isDbf) : poh(c), dbf(isDbf), was(c.buffering()) {}
  // Called just before the first real change, so a document without differences never switches.
  // Pending changes are sent before the mode drops to 1, and `switched` makes repeated calls from
  // later lines harmless.
  void unbuffer() {
    if (!dbf || switched) return;
    if (poh.hasPending()) poh.tableUpdate(1, true);
    if (poh.buffering() != 1) poh.setBuffering(1);
    switched = true;
  }
  // Has an effect only while the cursor is buffered. A DBF table already switched to mode 1 has
  // written the row itself, so in practice this serves the server cursor.
  void flush() {
    if (poh.buffering() > 1 && poh.hasPending()) poh.tableUpdate(1, true);
  }
  // Puts a DBF table back into a buffered mode: 3 returns to 3, while a table that started at 1
  // ends at 5. An error here is swallowed, because the lines are already written by then.
  void restore() {
    if (!dbf) return;
    try {
      if (poh.hasPending()) poh.tableUpdate(1, true);
      // Back to table buffering for the rest of the save.
      poh.setBuffering(was > 1 ? was : 5);
    } catch (const std::exception&) {
    }
  }
};

// Marks the deleted lines of `skv` with quantity 0 (and undeletes them when
// `recall`); answers the number of lines. Shows the progress start.
uint32_t prepareLines(skladengine& e, xb::Cursor& skv, bool recall) {
  const uint32_t n = skv.reccount();
  for (uint32_t r = 1; r <= n; ++r) {
    skv.go(r);
    if (!skv.deleted()) continue;
    // The line loops of both edits do not look at the deleted mark; quantity 0 is their sign to
    // remove the stored row. A deleted line that was never stored has no reference and quantity 0,
    // so it matches neither branch and nothing is written.
    skv.replace("mnozstvo", Value::number(0));
    if (recall) skv.recallCurrent();
  }
  if (n < 5) {
    xb::WaitOptions w;
    w.nowait = true;
    xb::waitWindow("Zápis úprav...", w);
  }
  e.cteplomertext_assign("Zápis úprav...");
  e.ncteplomer = n;
  return n;
}

void goneRow(const std::string& card, double ref) {
  xb::logMessage("Uprava dokladu: riadok " + std::to_string(int64_t(ref)) + " polozky " + xb::alltrim(card) +
                 " uz neexistuje, riadok vynechany");
}

// Line notes of the document: all rows deleted, one per line with a note.
void writeNotes(const std::string& key, xb::Cursor& skv) {
  // Notes are replaced as a whole instead of compared. Deleting first means that a note the user
  // emptied disappears and that saving the same document twice does not duplicate rows.
  const bool sql = sqlFirm();
  auto app = oapp();
  auto exec = [&](const std::string& text, const std::vector<Value>& p) {
    stocklookup::query(int(app->sqlhndl2), text, p);
  };
  xb::Cursor* notes = nullptr;
  if (sql) {
    exec("delete from skl_poh_poznpol where id_dl = ?p1", {Value::character(key)});
  } else {
    xb::SelectGuard keep;
    if (!opendbf(Value::character("skl_poh_poznpol"), Value::number(1))) return;
    notes = xb::session().cursor("skl_poh_poznpol");
    for (uint32_t r = 1; r <= notes->reccount(); ++r) {
      notes->go(r);
      if (!notes->deleted() && xb::alltrim(textField(*notes, "id_dl")) == xb::alltrim(key)) notes->deleteCurrent();
    }
  }
  for (uint32_t r = 1; r <= skv.reccount(); ++r) {
    skv.go(r);
    if (skv.deleted()) continue;
    const std::string note = xb::alltrim(textField(skv, "poznpol"));
    if (note.empty()) continue;
    const std::string card = textField(skv, "sklcis"), kluc = textField(skv, "kluc");
    if (sql) {
      exec("insert into skl_poh_poznpol (id_dl, skl_cislo, kluc, poznamka) values (?p1, ?p2, ?p3, ?p4)",
           {Value::character(key), Value::character(card), Value::character(xb::alltrim(kluc)),
            Value::character(note)});
    } else if (notes) {
      xb::Row row;
      row.set("id_dl", Value::character(key)).set("skl_cislo", Value::character(card));
      row.set("kluc", Value::character(kluc)).set("poznamka", Value::character(note));
      notes->appendRow(row);
    }
  }
}

// Sums over the document's rows in `skl_poh`.
struct DocSums {
  double receipt = 0, returned = 0;
  uint32_t rows = 0;
};
// One pass over the whole table, which leaves its record pointer at the end. Example: a row P 10
// at 2.00 and a row V -3 at 2.00 give receipt 14, returned -6 and rows 2.
DocSums docSums(xb::Cursor& poh, const std::string& key) {
  DocSums d;
  for (uint32_t r = 1; r <= poh.reccount(); ++r) {
    poh.go(r);
    if (poh.deleted() || xb::alltrim(textField(poh, "id_dl")) != xb::alltrim(key)) continue;
    ++d.rows;
    const double q = numField(poh, "mnozstvo"), nc = numField(poh, "nak_cena");
    d.receipt += q * nc;
    if (xb::alltrim(textField(poh, "pr_vyd")) == "V" && q < 0) d.returned += q * nc;
  }
  return d;
}

// Leaves `skl_poh` selected. The line loops select it again before each `gorecno`, because that
// call gets a reference and no cursor, and reading `skv` or the progress display may have moved
// the selection.
xb::Cursor* openMovements() {
  auto& s = xb::session();
  if (!s.used("skl_poh") && !stock::openPostedTable("skl_poh")) return nullptr;
  s.select("skl_poh");
  return s.cursor("skl_poh");
}

}  // namespace

// Order matters: lines are written first, then notes, then the touched cards are rebuilt, and only
// then is the document summed, so the totals include whatever the rebuild left in the rows. An
// exception shows a message, selects the former work area if it is still open and answers false.
Value skladengine::prijem_oprava(Args&) {
  auto& s = xb::session();
  const int remembered = s.selected();
  try {
    xb::Cursor* skvp = s.cursor("skv");
    auto fa = faObject();
    if (!skvp || !fa) return Value::logical(false);
    xb::Cursor& skv = *skvp;
    const std::string key = xb::alltrim(memberText(fa, "id_dl")), sklad = memberText(fa, "sklad");
    xb::Cursor* pohp = openMovements();
    if (!pohp) return Value::logical(false);
    xb::Cursor& poh = *pohp;
    Writer w(poh, !sqlFirm());
    Touched touched;
    const uint32_t n = prepareLines(*this, skv, false);
    xb::Row last;  // the stored row read last, without its identity
    for (uint32_t r = 1; r <= n; ++r) {
      skv.go(r);
      const std::string card = textField(skv, "sklcis");
      cteplomertext_assign(card);
      nteplomer_assign(r);
      const double q = numField(skv, "mnozstvo"), nc = numField(skv, "n_cena"), ncd = numField(skv, "n_cenadev");
      const std::string rez1 = textField(skv, "rez1");
      const bool tat = xb::upper(xb::alltrim(textField(skv, "typprace"))) == "T";
      // Lines of type "T" are compared and stored with an empty key, whatever the line itself
      // holds.
      const std::string kluc = tat ? std::string() : textField(skv, "kluc");
      const double ref = numField(skv, "povzaznam");
      s.select("skl_poh");
      // A positive `povzaznam` points to the stored row of this line; zero means the line was
      // added during the edit. A line whose stored row is gone is logged and skipped, and the
      // others go on.
      if (ref > 0) {
        if (!stock::gorecno(ref)) {
          goneRow(card, ref);
          continue;
        }
        last = poh.scatterRow();
        const std::string was = textField(poh, "skl_cislo");
        const bool change = !same(q, numField(poh, "mnozstvo")) || !same(nc, numField(poh, "nak_cena")) ||
                            !identical(card, was) || !identical(rez1, textField(poh, "rez1")) ||
                            !identical(kluc, textField(poh, "kluc"));
        if (!change) continue;
        lzmenazak = true;
        w.unbuffer();
        // An exact test is enough, because `prepareLines` sets a literal 0 on deleted lines. A
        // quantity the user typed as 0 removes the row in the same way.
        if (q == 0) {
          poh.deleteCurrent();
        } else {
          std::vector<std::pair<std::string, Value>> put{
              {"mnozstvo", Value::number(q)}, {"nak_cena", Value::number(nc)}, {"nak_cenad", Value::number(ncd)},
              {"rez1", Value::character(rez1)}, {"kluc", Value::character(kluc)}};
          if (!identical(card, was)) put.emplace_back("skl_cislo", Value::character(card));
          // Columns this table does not have are taken out first, so the same list works for
          // tables with a shorter structure.
          std::erase_if(put, [&](const auto& kv) { return !poh.hasField(kv.first); });
          poh.replace(put);
        }
        w.flush();
        touched.add(card);
        // When the card itself was changed, both need a rebuild: moving a line from card 100 to
        // 200 takes a movement away from 100 and adds one to 200.
        if (!identical(card, was)) touched.add(was);
      } else if (q != 0) {
        lzmenazak = true;
        w.unbuffer();
        xb::Row row;
        // The new row inherits the columns that the line does not carry from the stored row read
        // last, and the values set below override the rest. If no stored line came before it,
        // `last` is empty and the row holds only what is set here.
        for (const auto& [name, v] : last.items())
          if (!identityColumn(name)) row.set(name, v);
        row.set("id_dl", Value::character(key)).set("skl_cislo", Value::character(card));
        row.set("pr_vyd", Value::character("P")).set("sklad", Value::character(sklad));
        row.set("csklad", Value::character("")).set("mnozstvo", Value::number(q));
        row.set("nak_cena", Value::number(nc)).set("nak_cenad", Value::number(ncd));
        row.set("rez1", Value::character(rez1)).set("kluc", Value::character(textField(skv, "kluc")));
        row.set("pr_cena", Value::number(numField(skv, "cena")));
        row.set("pr_cenadph", Value::number(numField(skv, "cenasdph")));
        poh.appendRow(row);
        w.flush();
        touched.add(card);
      }
    }
    if (lpoznpol) writeNotes(key, skv);
    rebuild(*this, touched);
    s.select("skl_poh");
    const DocSums d = docSums(poh, key);
    ncelncena = d.receipt;
    npocetpol = d.rows;
    w.restore();
    xb::waitClear();
    if (remembered) s.select(remembered);
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    if (remembered && s.used(remembered)) s.select(remembered);
    return Value::logical(false);
  }
}

Value skladengine::vydaj_oprava(Args&) {
  auto& s = xb::session();
  try {
    xb::Cursor* skvp = s.cursor("skv");
    auto fa = faObject();
    if (!skvp || !fa) return Value::logical(false);
    xb::Cursor& skv = *skvp;
    const std::string key = xb::alltrim(memberText(fa, "id_dl"));
    const std::string faSklad = memberText(fa, "sklad"), faCsklad = memberText(fa, "csklad");
    // Lines added during the edit take the warehouses of the host's header.
    std::shared_ptr<xb::Object> hostFa;
    if (Value m = hostMember("fa"); m.kind() == xb::Kind::Object) hostFa = m.obj();
    if (!hostFa) hostFa = fa;
    xb::Cursor* pohp = openMovements();
    if (!pohp) return Value::logical(false);
    xb::Cursor& poh = *pohp;
    // Order and filter are cleared because the search for the receipt half of a transfer walks the
    // records by number and must be able to reach each row of the document.
    poh.setOrder("");
    poh.setFilter("");
    const bool transfer = xb::alltrim(prvyd) == "R";
    const bool sql = sqlFirm();
    Writer w(poh, !sql);
    Touched touched;
    const uint32_t n = prepareLines(*this, skv, true);
    Args none;
    objcreate(none);
    // Reads the property anew on each use instead of keeping a pointer, so the helpers work on the
    // current record object even if a scatter has put another one there.
    auto rec = [&] { return get("objmvar").obj(); };
    auto setRec = [&](const char* name, const Value& v) { rec()->addProperty(name, v); };
    // Lays the line's values over the record object, so it must run after `objscatter`, which
    // would overwrite them. `nak_cena` is not among them; the branch for new lines sets it itself.
    // An empty `dat_spot` leaves the date already in the object.
    auto fromLine = [&](bool tat) {
      setRec("mnozstvo", Value::number(numField(skv, "mnozstvo")));
      setRec("pr_cena", Value::number(numField(skv, "cena")));
      setRec("pr_cenadph", Value::number(numField(skv, "cenasdph")));
      setRec("nak_cenad", Value::number(numField(skv, "n_cenadev")));
      setRec("pr_cenadd", Value::number(numField(skv, "cenadevd")));
      setRec("pr_cenabz", Value::number(numField(skv, "stcena")));
      setRec("zlavap", Value::number(numField(skv, "p_zl")));
      setRec("skl_cislo", Value::character(textField(skv, "sklcis")));
      setRec("dan", Value::number(numField(skv, "dan")));
      setRec("dph_tp", Value::logical(stocklookup::flagField(skv, "dph_tp")));
      setRec("pr_vyd", Value::character("V"));
      setRec("kluc", Value::character(tat ? std::string() : textField(skv, "kluc")));
      if (skv.hasField("dat_spot")) {
        Value d = skv.get("dat_spot");
        if (d.kind() == xb::Kind::Date && d.julian() != 0) setRec("dat_spot", d);
      }
    };
    // Turns the issue half in the record object into its receipt half: an issue from 01 to 02
    // becomes a receipt in 02 from 01. Both values are read before either is written. Call it once
    // per line, after the issue half is saved, since a second call would swap the warehouses back.
    auto swapToReceipt = [&] {
      Value a = rec()->get("sklad"), b = rec()->get("csklad");
      setRec("sklad", b);
      setRec("csklad", a);
      setRec("pr_vyd", Value::character("P"));
    };
    // Works on the current record of `skl_poh`, so the caller must stand on the right row first.
    // Quantity 0 deletes it, otherwise the record object is written into it.
    auto writeRow = [&](double q) {
      if (q == 0) poh.deleteCurrent();
      else {
        Args g;
        objgather(g);
      }
      w.flush();
    };
    // The stored reference of the current row of `skl_poh`.
    auto refOf = [&]() -> double {
      if (sql && poh.hasField("id_riadok")) return numField(poh, "id_riadok");
      return double(poh.recno());
    };
    for (uint32_t r = 1; r <= n; ++r) {
      skv.go(r);
      const std::string card = textField(skv, "sklcis");
      cteplomertext_assign(card);
      nteplomer_assign(r);
      const double q = numField(skv, "mnozstvo"), nc = numField(skv, "n_cena");
      const bool tat = xb::upper(xb::alltrim(textField(skv, "typprace"))) == "T";
      const std::string kluc = tat ? std::string() : textField(skv, "kluc");
      const double ref = numField(skv, "povzaznam");
      s.select("skl_poh");
      if (ref > 0) {
        if (!stock::gorecno(ref)) {
          goneRow(card, ref);
          continue;
        }
        Args sc;
        objscatter(sc);
        setRec("sklad", Value::character(faSklad));
        setRec("csklad", Value::character(faCsklad));
        // The old values are taken before the pointer moves or anything is written; the receipt
        // half still holds them and is recognised by them.
        const std::string was = textField(poh, "skl_cislo"), wasKluc = textField(poh, "kluc");
        const double wasQ = numField(poh, "mnozstvo");
        const bool keyDiff = !identical(kluc, wasKluc);
        // Differences that affect the stock layers, as opposed to prices alone. If only `cena`
        // goes from 10 to 12, `changed` is true and `layers` false: the row is written, but the
        // card is not rebuilt unless `dph_tp` differs too.
        const bool layers = !same(q, wasQ) || !same(nc, numField(poh, "nak_cena")) || !identical(card, was) || keyDiff;
        const bool changed = layers || !same(numField(skv, "cena"), numField(poh, "pr_cena")) ||
                             !same(numField(skv, "n_cenadev"), numField(poh, "nak_cenad"));
        const bool rebuildLine =
            layers || stocklookup::flagField(skv, "dph_tp") != stocklookup::flagField(poh, "dph_tp");
        if (changed) {
          lzmenazak = true;
          double receiptRef = 0;
          if (transfer && !lnewalg) {
            auto isReceipt = [&] {
              return !poh.eof() && !poh.deleted() && same(numField(poh, "mnozstvo"), wasQ) &&
                     xb::alltrim(textField(poh, "skl_cislo")) == xb::alltrim(was) &&
                     xb::alltrim(textField(poh, "id_dl")) == key && xb::alltrim(textField(poh, "pr_vyd")) == "P" &&
                     identical(textField(poh, "kluc"), wasKluc);
            };
            // The receipt half is inserted straight after its issue, so the next reference is
            // tried first and a full scan follows only if that row does not match. Of several
            // equal rows the scan takes the first.
            if (stock::gorecno(ref + 1) && isReceipt()) {
              receiptRef = refOf();
            } else {
              for (uint32_t k = 1; k <= poh.reccount() && receiptRef == 0; ++k) {
                poh.go(k);
                if (isReceipt()) receiptRef = refOf();
              }
            }
            // The search moved the record pointer; without going back, the issue values would be
            // written into another row.
            stock::gorecno(ref);
          }
          fromLine(tat);
          w.unbuffer();
          if (!transfer || lnewalg) {
            writeRow(q);
          } else if (receiptRef > 0) {
            writeRow(q);
            swapToReceipt();
            if (stock::gorecno(receiptRef)) writeRow(q);
          }
        }
        if (rebuildLine && changed) {
          touched.add(card);
          if (!identical(card, was)) touched.add(was);
        }
      } else if (q != 0) {
        lzmenazak = true;
        fromLine(tat);
        setRec("kluc", Value::character(textField(skv, "kluc")));
        setRec("nak_cena", Value::number(nc));
        setRec("id_dl", Value::character(key));
        setRec("sklad", Value::character(memberText(hostFa, "sklad")));
        setRec("csklad", Value::character(memberText(hostFa, "csklad")));
        w.unbuffer();
        Args into{Value::character("skl_poh")};
        objinsert(into);
        // Under `lnewalg` a transfer is stored as its issue row alone; otherwise the swapped
        // object is inserted right behind it, which is the order the search by the next reference
        // relies on.
        if (transfer && !lnewalg) {
          swapToReceipt();
          objinsert(into);
        }
        w.flush();
        touched.add(card);
      }
    }
    if (lpoznpol) writeNotes(key, skv);
    removeProperty("objmvar");
    rebuild(*this, touched);
    s.select("skl_poh");
    const DocSums d = docSums(poh, key);
    // The cost is read after the rebuild, from the "V" rows of `skl_pnc` for this document, plus
    // the negative issue rows. Pairs worth 20 and a return of -6 give 14. If `skl_pnc` is not
    // open, the pairs count as 0.
    double pairs = 0;
    if (xb::Cursor* pnc = s.cursor("skl_pnc")) {
      for (uint32_t r = 1; r <= pnc->reccount(); ++r) {
        pnc->go(r);
        if (!pnc->deleted() && xb::alltrim(textField(*pnc, "id_dl")) == key &&
            xb::alltrim(textField(*pnc, "pr_vyd")) == "V")
          pairs += numField(*pnc, "mnozstvo") * numField(*pnc, "nak_cena");
      }
    }
    ncelncena = d.returned + pairs;
    npocetpol = d.rows;
    w.restore();
    xb::waitClear();
    s.select("skl_poh");
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
}

namespace {

// The columns of `cislo`: name and whether the value comes from the header.
struct Col {
  // An empty `from` marks the column for the row's own reference: `id_riadok` on the server, the
  // record number in a DBF.
  const char* name;
  const char* from;  // column of the source
  bool header;
};
// Both branches build their result from this list, so `cislo` has the same columns in the same
// order either way. The DBF sort addresses positions 0, 3 and 1 (`datum`, `dod_list`, `pr_vyd`);
// moving those entries means changing the sort too.
const std::vector<Col>& cisloColumns() {
  static const std::vector<Col> c = {
      {"datum", "datum", true},         {"pr_vyd", "pr_vyd", false},   {"pvyd", "pr_vyd", true},
      {"dod_list", "dod_list", true},   {"skl_cislo", "skl_cislo", false}, {"mnozstvo", "mnozstvo", false},
      {"nak_cena", "nak_cena", false},  {"pr_cena", "pr_cena", false}, {"pr_cenadph", "pr_cenadph", false},
      {"sklad", "sklad", true},         {"csklad", "csklad", true},    {"dan", "dan", false},
      {"kluc", "kluc", false},          {"druh_poh", "druh_poh", true}, {"zauct", "zauct", false},
      {"zlava", "zlava", true},         {"zlavap", "zlavap", false},   {"partner", "partner", true},
      {"id_dl", "id_dl", true},         {"faktura", "faktura", true},  {"stredisko", "stredisko", true},
      {"zakazka", "zakazka", true},     {"export", "export", true},    {"rozvoz", "rozvoz", true},
      {"nak_cenad", "nak_cenad", false}, {"zaznam", "", false}};
  return c;
}

}  // namespace

Value skladengine::vyber_poh_sklcis(Args& a) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    if (s.used("cislo")) s.closeAlias("cislo");
    const std::string no = !a.empty() && a[0].isText() ? a[0].str() : std::string();
    const auto& cols = cisloColumns();
    xb::odbc::ResultSet rs;
    if (sqlFirm()) {
      std::string sql = "select ";
      for (size_t i = 0; i < cols.size(); ++i) {
        if (i) sql += ", ";
        const auto& c = cols[i];
        sql += c.from[0] == 0 ? std::string("p.id_riadok") : std::string(c.header ? "d." : "p.") + c.from;
        sql += std::string(" as ") + c.name;
      }
      sql += " from skl_dokl d join skl_poh p on p.id_dl = d.id_dl where p.skl_cislo = ?p1 "
             "order by d.datum, d.dod_list, p.pr_vyd";
      auto app = oapp();
      auto got = stocklookup::query(int(app->sqlhndl), sql, {Value::character(no)});
      if (!got) {
        xb::messageBox("chyba pri vykonani prikazu na SQL...", 16);
        return Value::logical(false);
      }
      rs = std::move(*got);
    } else {
      xb::Cursor *hd = nullptr, *poh = nullptr;
      if (opendbf("skl_dokl")) hd = s.cursor("skl_dokl");
      if (opendbf("skl_poh")) poh = s.cursor("skl_poh");
      if (!hd || !poh) return Value::logical(false);
      for (const auto& c : cols) {
        if (!c.from[0]) {
          rs.fields.push_back(xb::dbf::field("zaznam", 'N', 10, 0));
          continue;
        }
        xb::Cursor& src = c.header ? *hd : *poh;
        // A column missing from the table still gets its place, as an empty text of width 10, so
        // the positions in the rows stay aligned with the list.
        int i = src.fieldIndex(c.from);
        xb::FieldDef f = i >= 0 ? src.fields()[size_t(i)] : xb::dbf::field(c.name, 'C', 10);
        f.name = c.name;
        rs.fields.push_back(f);
      }
      // Index from document key to header record, for joining without a search per movement.
      // `emplace` keeps the first header if a key repeats. Movements without a header are left
      // out, as with the inner join on the server.
      std::map<std::string, uint32_t> headers;
      for (uint32_t r = 1; r <= hd->reccount(); ++r) {
        hd->go(r);
        if (!hd->deleted()) headers.emplace(xb::alltrim(textField(*hd, "id_dl")), r);
      }
      for (uint32_t r = 1; r <= poh->reccount(); ++r) {
        poh->go(r);
        if (poh->deleted() || !identical(textField(*poh, "skl_cislo"), no)) continue;
        auto h = headers.find(xb::alltrim(textField(*poh, "id_dl")));
        if (h == headers.end()) continue;
        hd->go(h->second);
        std::vector<Value> row;
        for (size_t i = 0; i < cols.size(); ++i) {
          const auto& c = cols[i];
          if (!c.from[0]) {
            row.push_back(Value::number(r, 10, 0));
            continue;
          }
          xb::Cursor& src = c.header ? *hd : *poh;
          row.push_back(src.hasField(c.from) ? src.get(c.from) : Value::character(""));
        }
        rs.rows.push_back(std::move(row));
      }
      // Dates compare by day number, texts as strings; a value of another kind counts as empty
      // text.
      auto cmp = [](const Value& x, const Value& y) {
        if (x.kind() == xb::Kind::Date && y.kind() == xb::Kind::Date) return x.julian() < y.julian();
        return (x.isText() ? x.str() : std::string()) < (y.isText() ? y.str() : std::string());
      };
      // Matches the server's ordering columns: date, delivery note, then `pr_vyd`, so within one
      // document "P" comes before "V". Being stable, the sort keeps equal rows in table order.
      std::stable_sort(rs.rows.begin(), rs.rows.end(), [&](const auto& x, const auto& y) {
        for (size_t k : {size_t(0), size_t(3), size_t(1)}) {
          if (cmp(x[k], y[k])) return true;
          if (cmp(y[k], x[k])) return false;
        }
        return false;
      });
    }
    // 2. and 3. Transfers: the stored receipt rows go, each issue row gets
    // its receipt twin at the end.
    const int iVyd = rs.field("pr_vyd"), iPvyd = rs.field("pvyd"), iSk = rs.field("sklad"), iCsk = rs.field("csklad");
    auto text = [](const Value& v) { return v.isText() ? xb::upper(xb::alltrim(v.str())) : std::string(); };
    std::vector<std::vector<Value>> kept, twins;
    // Example: a transfer of 5 from 01 to 02 is stored as V 01/02 and P 02/01. The P row is
    // dropped, the V row kept, and a new P row 02/01 made from it. A transfer stored as its issue
    // row alone thus gives the same result.
    for (auto& row : rs.rows) {
      const bool tr = iPvyd >= 0 && text(row[size_t(iPvyd)]) == "R";
      if (tr && iVyd >= 0 && text(row[size_t(iVyd)]) == "P") continue;
      if (tr && iVyd >= 0 && iSk >= 0 && iCsk >= 0) {
        auto twin = row;
        twin[size_t(iVyd)] = Value::character("P");
        twin[size_t(iSk)] = row[size_t(iCsk)];
        // Taken from `row`, not `twin`, whose `sklad` has just been overwritten. The copy is also
        // made before `row` is moved into `kept`.
        twin[size_t(iCsk)] = row[size_t(iSk)];
        twins.push_back(std::move(twin));
      }
      kept.push_back(std::move(row));
    }
    // The twins follow all kept rows, so they are outside the date order of the list.
    for (auto& t : twins) kept.push_back(std::move(t));
    rs.rows = std::move(kept);
    xb::odbc::openResultCursor("cislo", rs).goTop();
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
}

// For DBF data this is simply `fifopol`. On the server the procedure gets the card and a flag that
// is 1 only when `s_ako` equals 1; an argument that is missing or not text is passed as an empty
// card number.
Value skladengine::fifopol_new(Args& a) {
  if (!sqlFirm()) return fifopol(a);
  try {
    const std::string no = !a.empty() && a[0].isText() ? a[0].str() : std::string();
    auto app = oapp();
    stocklookup::query(int(app->sqlhndl2), "exec s_fifopol ?p1, ?p2",
                       {Value::character(no), Value::integer(s_ako == 1 ? 1 : 0)});
  } catch (const std::exception&) {
  }
  return Value::logical(true);
}

}  // namespace trav
