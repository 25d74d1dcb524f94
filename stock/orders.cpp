// The line operations of orders and offers: new and edited received orders
// (`o_polozky`, card reservations `rez_obj`), new and edited purchase orders
// (`o_polvyst`, card `objednane`, the received-order lines and manual
// requests a new purchase order takes) and offers (`o_ponpol`). The save
// calls one of them after it has written the header.
//
// The stored lines an edit rewrites or deletes stay in the save's buffered
// tables, so a save that fails leaves them as they were together with the
// card reservations they moved. What the system keeps outside the save (the
// received-order lines and manual requests a purchase order marks, the
// offer lines and card quantities sent to SQL Server) is written at once.
#include <cmath>
#include <exception>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/object_members.h"

namespace trav {

using xb::Value;
using Args = skladengine::Args;
using namespace orders;

namespace {

Value L(bool b) { return Value::logical(b); }

// A text shorter than the prefix simply does not match, because the comparison starts at 0 and
// cannot throw. Case counts: obj_vyst upper-cases its text first, while lineOrderKey tests "PZMC"
// and "OB" as written.
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Each name is a column of both the line cursor and the order table, which lets receivedLine and
// obj_prij_opr copy them in one loop. A code whose column is named differently in the two cannot
// be added here.
const char* const kRepairCodes[] = {"ir_sym", "ir_flag", "ir_def", "ir_pos", "ir_pcb", "ir_sec", "ir_rep"};

// The progress of an edit: the text and total before the first line, a
// transient note for short documents.
struct Progress {
  skladengine& e;
  bool note = false;
  Progress(skladengine& eng, uint32_t n) : e(eng) {
    e.cteplomertext_assign("Zápis úprav...");
    e.ncteplomer = n;
    // The count includes deleted lines, as the callers pass reccount(). With 4 lines the note is
    // shown, with 5 it is not. `nowait` lets the edit go on while the text stands, and `note`
    // remembers that this object opened the window, so that a longer edit does not clear one it
    // never opened.
    if (n < 5) {
      xb::WaitOptions w;
      w.nowait = true;
      xb::waitWindow("Zápis úprav...", w);
      note = true;
    }
  }
  void line(uint32_t r, const std::string& card) {
    e.cteplomertext_assign(card);
    e.nteplomer_assign(double(r));
  }
  // Runs also when the edit throws in the middle, so the note does not stay on the screen after a
  // failed save.
  ~Progress() {
    if (note) xb::waitClear();
  }
};

// Deleted lines of `skv` count as lines of quantity 0.
void zeroDeleted(xb::Cursor& skv) {
  // Has to run before the edit loops: a deleted line then reads as quantity 0 and takes the same
  // path as a line the user set to zero. With 5 stored, the difference becomes -5 and takes the
  // reserved or ordered quantity back. The cursor is left on its last row, so the caller must
  // position it again.
  for (uint32_t r = 1; r <= skv.reccount(); ++r) {
    skv.go(r);
    if (skv.deleted() && num(skv, "mnozstvo") != 0) skv.replace("mnozstvo", N(0));
  }
}

// The order a received-order line is filed under: the saved order, or the
// order whose key the save put into `rez_text2` (a bonus order).
std::string lineOrderKey(const xb::Cursor& skv, const std::string& key) {
  const std::string r2 = xb::alltrim(text(skv, "rez_text2"));
  // A text beginning with "PZMC" or "OB" is not taken as an order key, nor is an empty one; the
  // line then belongs to the saved order. Any other text wins over `key`.
  if (!r2.empty() && !startsWith(r2, "PZMC") && !startsWith(r2, "OB")) return r2;
  return key;
}

// The columns of a new received-order line.
Put receivedLine(const xb::Cursor& skv, const std::string& key, const std::shared_ptr<xb::Object>& fa) {
  auto app = oapp();
  // Only id_obj follows `key`: obj_cislo and zakazka come from the saved header even for a line
  // filed under another order. obj_prij_opr appends more columns to this list, so a name added
  // here must not be one that it already appends.
  Put p = {{"id_obj", C(key)},
           {"obj_cislo", xb::propertyValue(fa, "dod_list")},
           {"skl_cislo", C(text(skv, "sklcis"))},
           {"objcis", C(text(skv, "objcis"))},
           {"mnozstvo", N(num(skv, "mnozstvo"))},
           {"druh", C(text(skv, "druh"))},
           {"cena", N(num(skv, "cena"))},
           {"cenasdph", N(num(skv, "cenasdph"))},
           {"dan", N(num(skv, "dan"))},
           {"pr_cenabz", N(num(skv, "stcena"))},
           {"zlavap", N(num(skv, "p_zl"))},
           {"poznamka", C(text(skv, "poznamka"))},
           {"poz_mnoz", N(num(skv, "pozadovane"))},
           {"typprace", C(text(skv, "typprace"))},
           {"kluc", C(text(skv, "kluc"))},
           {"praca", L(logical(skv, "praca"))},
           {"mzda", N(num(skv, "mzda"))},
           {"id_garant", C(text(skv, "id_garant"))},
           {"fa_garant", C(text(skv, "fa_garant"))},
           {"sn_in", C(text(skv, "sn_in"))},
           {"sn_out", C(text(skv, "sn_out"))},
           {"id_akcia", N(num(skv, "id_akcia"))},
           {"poznpol", C(xb::alltrim(text(skv, "poznpol")))},
           {"zakazka", xb::propertyValue(fa, "zakazka")},
           {"username", C(app ? app->cusername : std::string())},
           {"datumcas", now()}};
  for (const char* r : kRepairCodes) p.emplace_back(r, C(text(skv, r)));
  return p;
}

// The columns of a new purchase-order line.
Put purchaseLine(const xb::Cursor& skv, const std::shared_ptr<xb::Object>& fa) {
  // Unlike a received-order line, the job number and the user come from the line itself (zakazka,
  // id_technik), not from the header and the program's user. No received quantity is set;
  // obj_vyst_opr writes real_mnoz when the line is edited later.
  return {{"id_obj", xb::propertyValue(fa, "id_dl")},
          {"obj_cislo", xb::propertyValue(fa, "dod_list")},
          {"skl_cislo", C(text(skv, "sklcis"))},
          {"objcis", C(text(skv, "objcis"))},
          {"mnozstvo", N(num(skv, "mnozstvo"))},
          {"druh", C(text(skv, "druh"))},
          {"cena", N(num(skv, "cena"))},
          {"dan", N(num(skv, "dan"))},
          {"zakazka", C(text(skv, "zakazka"))},
          {"username", C(text(skv, "id_technik"))},
          {"potv_datum", date(skv, "potv_datum")},
          {"poznpol", C(xb::alltrim(text(skv, "poznpol")))}};
}

// The card goes without its trailing blanks, as the server compares it.
void reserve(skladengine& e, const std::string& card, double q, const char* kind) {
  // The quantity is signed. An edit passes the difference, so a line going from 5 to 3 calls this
  // with -2. The received-order methods use kind "R", obj_vyst uses "O".
  Args a{C(xb::rtrim(card)), N(q), C(kind)};
  e.kar_rez_zapis(a);
}
void unreserve(skladengine& e, const std::string& card, double q, const char* kind) {
  Args a{C(xb::rtrim(card)), N(q), C(kind)};
  e.kar_rez_zrus(a);
}

// Adds `change` to the card's ordered quantity, without a floor: on SQL
// Server by a statement that adds to the server's value, on DBF in the card
// row of the save's card table.
void moveOrdered(const std::string& card, double change) {
  // A zero change or a blank card leaves before any table is opened or any statement is sent.
  if (change == 0 || xb::alltrim(card).empty()) return;
  if (sqlFirm()) {
    // The parameter carries three decimals, so the change is rounded to them first: 2.0004 is sent
    // as 2.000. The server does the addition itself, which keeps a change that another program
    // made since this one last read the card.
    execute("update druh_skl set objednane = objednane + ?p1 where skl_cislo = ?p2",
            {Value::number(std::round(change * 1000) / 1000, 12, 3), C(xb::rtrim(card))});
    return;
  }
  xb::Cursor* c = openTable("druh_skl", 5);
  if (!c || !c->hasField("objednane")) return;
  // The current row is tried first, which saves the search when the card table already stands on
  // the card. Otherwise the row is looked up and the table stays on it.
  if (c->eof() || !sameText(text(*c, "skl_cislo"), card)) {
    const std::string order = c->order();
    bool found = false;
    // The tag is used only if the table has it. The key is padded to the full field width so that
    // it is compared as a whole and a short card number does not stop at a longer one beginning
    // alike. The order that was active before is put back, found or not.
    for (const auto& t : c->orderNames())
      if (xb::lower(t) == "skl_cislo") {
        c->setOrder("skl_cislo");
        found = c->seek(C(xb::padr(card, size_t(c->fieldWidth("skl_cislo")))));
        c->setOrder(order);
      }
    // Fallback without the tag, or when the tag gave nothing: a walk through all rows that passes
    // over deleted ones. The loop ends before the next go(), so the cursor stays on the row it
    // found.
    if (!found) {
      for (uint32_t r = 1; r <= c->reccount() && !found; ++r) {
        c->go(r);
        found = !c->deleted() && sameText(text(*c, "skl_cislo"), card);
      }
    }
    // A card that is in neither place has no quantity to move; the order line itself is saved all
    // the same.
    if (!found) return;
  }
  c->replace("objednane", N(num(*c, "objednane") + change));
}

// A received-order line that a purchase-order line was taken from.
struct Need {
  double ref = 0;  // record number or id_riadok
  double mnozstvo = 0, obj_mnoz = 0, real_mnoz = 0, vyuctovane = 0;
  // What is still uncovered: 10 on the line, 3 already ordered, 2 delivered and 1 billed leave 4.
  // The result can be negative when more was covered than asked, so callers test for > 0 before
  // taking from it.
  double need() const { return mnozstvo - obj_mnoz - real_mnoz - vyuctovane; }
};

// Marks the lines of received order `order` with item `card` as ordered by
// `qty` of the purchase order being saved; what no line needs is dropped.
void markReceivedLines(const std::string& order, const std::string& card, double qty,
                       const std::shared_ptr<xb::Object>& fa) {
  const std::string number = xb::alltrim(memberText(fa, "dod_list"));
  Value datum = xb::propertyValue(fa, "datum");
  // A header without a proper date still has to bind or store a date value, so the empty date
  // takes its place.
  if (datum.kind() != xb::Kind::Date) datum = Value::date(0);
  double rest = qty;
  if (sqlFirm()) {
    auto rs = query("select id_riadok, mnozstvo, obj_mnoz, real_mnoz, vyuctovane from o_polozky "
                    "where rtrim(id_obj) = ?p1 and rtrim(skl_cislo) = ?p2 order by id_riadok",
                    {C(xb::alltrim(order)), C(xb::rtrim(card))});
    if (!rs) return;
    for (size_t r = 0; r < rs->rows.size(); ++r) {
      // Null columns count as 0 in the calculation, matching the isnull() in the update below.
      auto n = [&](const char* c) {
        Value v = column(*rs, r, c);
        return v.kind() == xb::Kind::Null ? 0.0 : v.toDouble();
      };
      Need row{n("id_riadok"), n("mnozstvo"), n("obj_mnoz"), n("real_mnoz"), n("vyuctovane")};
      double add = 0;
      // Lines are served in id_riadok order. With 7 to place and needs of 5 and 4, the first line
      // gets 5, the second 2, and later ones get 0.
      if (rest > 0 && row.need() > 0) add = std::min(rest, row.need());
      rest -= add;
      // The test is on the total, not on `add`: a line that gets nothing now but has an ordered
      // quantity from before is still written, with 0 added and this order's number and date.
      if (row.obj_mnoz + add <= 0) continue;
      // Added to what the server holds, so that two purchase orders taken
      // from the line at once both count.
      execute("update o_polozky set obj_mnoz = isnull(obj_mnoz, 0) + ?p1, obj_dokl = ?p2, obj_datum = ?p3, "
              "obj_orig = ?p4 where id_riadok = ?p5",
              {Value::number(add, 12, 3), C(number), datum, C(xb::alltrim(memberText(fa, "obj_orig"))),
               Value::integer(int64_t(row.ref))});
    }
    return;
  }
  xb::Cursor* lines = openTable("o_polozky", 5);
  if (!lines) return;
  // From here on each write reaches the file at once instead of waiting for the save. It is
  // declared before the locks, so each lock is released before the table's buffering comes back.
  Unbuffered atOnce(lines);
  // The rows are collected first without locking; then only those are locked, one at a time, and
  // each lock is dropped before the next is asked for.
  std::vector<uint32_t> rows;
  for (uint32_t r = 1; r <= lines->reccount(); ++r) {
    lines->go(r);
    if (!lines->deleted() && xb::alltrim(text(*lines, "id_obj")) == xb::alltrim(order) &&
        sameText(text(*lines, "skl_cislo"), card))
      rows.push_back(r);
  }
  for (uint32_t r : rows) {
    RowLock lock(*lines, r);
    // A refused lock leaves the row as it is and does not touch `rest`, so the quantity meant for
    // it passes on to the next line.
    if (!lock.ok()) continue;
    Need row{double(r), num(*lines, "mnozstvo"), num(*lines, "obj_mnoz"), num(*lines, "real_mnoz"),
             num(*lines, "vyuctovane")};
    double add = 0;
    if (rest > 0 && row.need() > 0) add = std::min(rest, row.need());
    rest -= add;
    if (row.obj_mnoz + add <= 0) continue;
    write(*lines, {{"obj_mnoz", N(row.obj_mnoz + add)}, {"obj_dokl", C(number)}, {"obj_datum", datum}});
  }
}

// Spreads `qty` of a purchase-order line over the open manual requests of
// the item, first row first; what none of them needs is dropped. Written at
// once, each request read afresh under its lock (DBF) or added to on the
// server only while it is still open, so that two purchase orders taking
// the same request never order more than it asks.
void orderManualRequests(const std::string& card, double qty, const std::shared_ptr<xb::Object>& fa) {
  auto& s = xb::session();
  Value datum = xb::propertyValue(fa, "datum");
  if (datum.kind() != xb::Kind::Date) datum = Value::date(0);
  const Value number = C(memberText(fa, "dod_list"));
  double rest = qty;
  if (sqlFirm()) {
    auto rs = query("select id_riadok, mnozstvo, obj_mnoz from o_poljedno where rtrim(skl_cislo) = ?p1 "
                    "and mnozstvo > isnull(obj_mnoz, 0) order by id_riadok",
                    {C(xb::rtrim(card))});
    if (!rs) return;
    for (size_t r = 0; r < rs->rows.size() && rest > 0; ++r) {
      auto n = [&](const char* c) {
        Value v = column(*rs, r, c);
        return v.kind() == xb::Kind::Null ? 0.0 : v.toDouble();
      };
      const double open = n("mnozstvo") - n("obj_mnoz");
      if (!(open > 0)) continue;
      const double take = std::min(open, rest);
      const int64_t hit = execute(
          "update o_poljedno set obj_mnoz = isnull(obj_mnoz, 0) + ?p1, obj_datum = ?p2, obj_dokl = ?p3 "
          "where id_riadok = ?p4 and mnozstvo - isnull(obj_mnoz, 0) >= ?p5",
          {Value::number(take, 12, 3), datum, number, Value::integer(int64_t(n("id_riadok"))),
           Value::number(take, 12, 3)});
      if (hit > 0) rest -= take;
    }
    return;
  }
  // Remembered before opening, because only a table opened by this call may be closed at the end;
  // one that was already open belongs to somebody else.
  const bool opened = !s.used("o_poljedno");
  xb::Cursor* req = openTable("o_poljedno", 1);
  if (!req) return;
  {
    // The inner block ends this object's life before the table is closed below. Its destructor
    // works on the cursor, which would be gone if the alias were closed first.
    Unbuffered atOnce(req);
    for (uint32_t r = 1; r <= req->reccount() && rest > 0; ++r) {
      req->go(r);
      if (req->deleted() || !sameText(text(*req, "skl_cislo"), card)) continue;
      RowLock lock(*req, r);
      if (!lock.ok()) continue;
      // Read after the lock, which fetches the row afresh; values read before it could miss what
      // another program has just ordered.
      const double want = num(*req, "mnozstvo"), have = num(*req, "obj_mnoz");
      if (!(want > have)) continue;
      const double open = want - have;
      // With 10 to place, a request with 4 open is filled to its full quantity and 6 remain. The
      // next one with 8 open takes those 6, and the loop ends because `rest` is 0.
      if (open >= rest) {
        write(*req, {{"obj_mnoz", N(have + rest)}, {"obj_datum", datum}, {"obj_dokl", number}});
        rest = 0;
      } else {
        rest -= open;
        write(*req, {{"obj_mnoz", N(want)}, {"obj_datum", datum}, {"obj_dokl", number}});
      }
    }
  }
  if (opened) s.closeAlias("o_poljedno");
}

}  // namespace

Value skladengine::obj_prijem(Args&) {
  return withOrderLines(faObject(), "o_polozky", [&](xb::Cursor* skv, const std::shared_ptr<xb::Object>& fa, xb::Cursor* lines) {
    const std::string key = xb::alltrim(memberText(fa, "id_dl"));
    // Lines without a card, or with neither an ordered nor a requested quantity, are deleted
    // before anything is stored. A line with mnozstvo 0 but a filled pozadovane stays, since its
    // request is stored in poz_mnoz.
    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      if (skv->deleted()) continue;
      if (xb::alltrim(text(*skv, "sklcis")).empty() || (num(*skv, "mnozstvo") == 0 && num(*skv, "pozadovane") == 0))
        skv->deleteCurrent();
    }
    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      if (skv->deleted()) continue;
      insert(*lines, receivedLine(*skv, lineOrderKey(*skv, key), fa));
      // Work lines are reserved like any other.
      reserve(*this, text(*skv, "sklcis"), num(*skv, "mnozstvo"), "R");
    }
  });
}

// Goes through the edited lines and treats each by its povzaznam. Above 0 it names a stored row,
// which is compared, has its reservation moved by the difference, and is then rewritten or
// deleted; otherwise the line is new and is inserted and reserved. A stored row that cannot be
// found is logged and passed over, without any move of reservations.
Value skladengine::obj_prij_opr(Args&) {
  auto& s = xb::session();
  return withOrderLines(faObject(), "o_polozky", [&](xb::Cursor* skv, const std::shared_ptr<xb::Object>& fa, xb::Cursor* lines) {
    const std::string key = xb::alltrim(memberText(fa, "id_dl"));
    const bool mayChangeBlocked = rightsLevel() >= 9;
    // A column the table lacks reads as false or 0. Comparing it would make each line with a value
    // there look changed, so these two are compared only if they exist.
    const bool hasLreg = lines->hasField("lreg"), hasPotv = lines->hasField("potv_mnoz");
    zeroDeleted(*skv);
    const uint32_t n = skv->reccount();
    Progress progress(*this, n);
    for (uint32_t r = 1; r <= n; ++r) {
      skv->go(r);
      const std::string card = text(*skv, "sklcis");
      progress.line(r, card);
      const bool deleted = skv->deleted();
      // With lnerusnula set, a line brought down to 0 stays in the order as a zero line; only one
      // that the user deleted is removed.
      const bool removable = !lnerusnula || deleted;
      const double q = num(*skv, "mnozstvo");
      const bool work = logical(*skv, "praca");
      const double ref = num(*skv, "povzaznam");
      if (ref > 0) {
        // gorecno gets a reference but no cursor, so the table has to be selected before the call.
        s.select("o_polozky");
        if (!stock::gorecno(ref)) {
          goneRow("o_polozky", card, ref);
          continue;
        }
        // This is the same cursor as `lines`, not a copy. Whatever is needed from the old row,
        // such as its card and quantity, has to be read before the row is written.
        const xb::Cursor& row = *lines;
        auto diffT = [&](const char* line, const char* col) { return !sameText(text(*skv, line), text(row, col)); };
        auto diffN = [&](const char* line, const char* col) { return !sameNum(num(*skv, line), num(row, col)); };
        auto diffTrim = [&](const char* line, const char* col) {
          return xb::alltrim(text(*skv, line)) != xb::alltrim(text(row, col));
        };
        // Untouched lines are left out of the writing. Besides the compared columns, a dira_text
        // that does not begin with "Nie je" counts as a change, and so does an empty one.
        const bool changed =
            diffN("mnozstvo", "mnozstvo") || diffT("sklcis", "skl_cislo") || diffN("cena", "cena") ||
            diffT("druh", "druh") || diffT("objcis", "objcis") || diffN("objednane", "obj_mnoz") ||
            (hasLreg && logical(*skv, "lreg") != logical(row, "lreg")) || work != logical(row, "praca") ||
            diffN("cenasdph", "cenasdph") || diffN("pozadovane", "poz_mnoz") ||
            (hasPotv && diffN("potvrdene", "potv_mnoz")) || diffT("typprace", "typprace") ||
            diffT("id_garant", "id_garant") || diffT("rozvoz", "rozvoz") || diffT("fa_garant", "fa_garant") ||
            diffT("objorig", "obj_orig") || diffT("id_technik", "id_technik") || diffT("kluc", "kluc") ||
            diffT("poznpol", "poznpol") || diffTrim("poznamka", "poznamka") || diffTrim("sn_in", "sn_in") ||
            diffTrim("sn_out", "sn_out") || !startsWith(text(*skv, "dira_text"), "Nie je");
        if (!changed) continue;
        const std::string storedCard = text(row, "skl_cislo");
        const double storedQ = num(row, "mnozstvo");
        const bool storedWork = logical(row, "praca");
        const bool blocked = logical(*skv, "lblok");
        double newQ = q, diff = q - storedQ;
        // Without the right, a blocked line keeps its stored quantity while its other columns are
        // still rewritten. Stored 5 and entered 8 would give a difference of 3; here it becomes 5
        // and 0, and no reservation moves.
        if (blocked && !mayChangeBlocked) {
          newQ = storedQ;
          diff = 0;
        }
        Put put = {{"mnozstvo", N(newQ)},
                   {"nak_cena", N(num(*skv, "n_cena"))},
                   {"cena", N(num(*skv, "cena"))},
                   {"cenasdph", N(num(*skv, "cenasdph"))},
                   {"pr_cenabz", N(num(*skv, "stcena"))},
                   {"zlavap", N(num(*skv, "p_zl"))},
                   {"druh", C(text(*skv, "druh"))},
                   {"poznamka", C(text(*skv, "poznamka"))},
                   {"id_technik", C(text(*skv, "id_technik"))},
                   {"poz_mnoz", N(num(*skv, "pozadovane"))},
                   {"potv_mnoz", N(num(*skv, "potvrdene"))},
                   {"typprace", C(text(*skv, "typprace"))},
                   {"kluc", C(text(*skv, "kluc"))},
                   {"praca", L(work)},
                   {"rozvoz", C(text(*skv, "rozvoz"))},
                   {"id_garant", C(text(*skv, "id_garant"))},
                   {"fa_garant", C(text(*skv, "fa_garant"))},
                   {"obj_orig", C(text(*skv, "objorig"))},
                   {"obj_origdat", date(*skv, "objorigdat")},
                   {"objcis", C(text(*skv, "objcis"))},
                   {"obj_mnoz", N(num(*skv, "objednane"))},
                   {"pl_cena", N(num(*skv, "pl_cena"))},
                   {"id_akcia", N(num(*skv, "id_akcia"))},
                   {"poznpol", C(xb::alltrim(text(*skv, "poznpol")))},
                   {"sn_in", C(text(*skv, "sn_in"))},
                   {"sn_out", C(text(*skv, "sn_out"))},
                   {"lreg", L(logical(*skv, "lreg"))}};
        for (const char* rc : kRepairCodes) put.emplace_back(rc, C(text(*skv, rc)));
        // On a change of card the whole old quantity is released and the whole new one reserved,
        // because a difference would mix two cards. skl_cislo is added to the columns only here,
        // so a blocked line keeps its card whatever the user's rights.
        if (!blocked && xb::alltrim(card) != xb::alltrim(storedCard)) {
          if (!storedWork) unreserve(*this, storedCard, storedQ, "R");
          if (!work && newQ != 0) reserve(*this, card, newQ, "R");
          put.emplace_back("skl_cislo", C(card));
        } else if (diff != 0 && !work) {
          reserve(*this, blocked ? storedCard : card, diff, "R");
        }
        // Tests the entered quantity, not newQ. The reservation was already given back above, so a
        // stored 5 has moved by -5 before the row goes. The jump past write() also means that a
        // blocked line which may not be removed stays exactly as stored.
        if (q == 0 && removable) {
          // A blocked line goes only for a user who may change blocked lines.
          if (!blocked || mayChangeBlocked) lines->deleteCurrent();
          continue;
        }
        write(*lines, put);
        continue;
      }
      if (deleted) continue;
      // A new line without quantity is stored if something was confirmed on it or if zero lines
      // are kept; the reservation below is made by quantity alone.
      if (q != 0 || num(*skv, "potvrdene") != 0 || lnerusnula) {
        Put put = receivedLine(*skv, lineOrderKey(*skv, key), fa);
        put.emplace_back("id_technik", C(text(*skv, "id_technik")));
        put.emplace_back("obj_orig", C(text(*skv, "objorig")));
        put.emplace_back("obj_origdat", date(*skv, "objorigdat"));
        put.emplace_back("rozvoz", C(text(*skv, "rozvoz")));
        put.emplace_back("lreg", L(logical(*skv, "lreg")));
        put.emplace_back("pl_cena", N(num(*skv, "pl_cena")));
        put.emplace_back("potv_mnoz", N(num(*skv, "potvrdene")));
        insert(*lines, put);
      }
      if (!work) reserve(*this, card, q, "R");
    }
  });
}

Value skladengine::obj_vyst(Args&) {
  return withOrderLines(faObject(), "o_polvyst", [&](xb::Cursor* skv, const std::shared_ptr<xb::Object>& fa, xb::Cursor* lines) {
    const bool plnen = flag("o_plnen"), rezzak = flag("o_rezzak");
    if (!sqlFirm()) {
      if (xb::Cursor* c = openTable("druh_skl", 5)) c->setFilter("");
      if (rezzak)
        if (xb::Cursor* c = openTable("o_polozky", 5)) c->setFilter("");
    }
    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      if (!skv->deleted() && (xb::alltrim(text(*skv, "sklcis")).empty() || num(*skv, "mnozstvo") == 0))
        skv->deleteCurrent();
    }
    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      if (skv->deleted()) continue;
      // Trimmed here and upper-cased for the test below, so " Manual 12" is recognised too.
      const std::string card = text(*skv, "sklcis"), job = xb::alltrim(text(*skv, "zakazka"));
      const double q = num(*skv, "mnozstvo");
      insert(*lines, purchaseLine(*skv, fa));
      if (plnen) reserve(*this, card, q, "O");
      const bool manual = startsWith(xb::upper(job), "MANUAL");
      const std::string from = xb::alltrim(text(*skv, "id_obj"));
      // A line takes one way or the other: a manual job goes to the manual requests even if it
      // also names a received order, and does not depend on `rezzak`.
      if (rezzak && !manual && !from.empty()) markReceivedLines(from, card, q, fa);
      if (manual) orderManualRequests(card, q, fa);
    }
  });
}

Value skladengine::obj_vyst_opr(Args&) {
  auto& s = xb::session();
  return withOrderLines(faObject(), "o_polvyst", [&](xb::Cursor* skv, const std::shared_ptr<xb::Object>& fa, xb::Cursor* lines) {
    const bool rez = flag("o_rez");
    const std::string key = xb::alltrim(memberText(fa, "id_dl"));
    zeroDeleted(*skv);
    const uint32_t n = skv->reccount();
    Progress progress(*this, n);
    for (uint32_t r = 1; r <= n; ++r) {
      skv->go(r);
      const std::string card = text(*skv, "sklcis");
      progress.line(r, card);
      const double q = num(*skv, "mnozstvo");
      const double ref = num(*skv, "povzaznam");
      if (ref > 0) {
        s.select("o_polvyst");
        if (!stock::gorecno(ref)) {
          goneRow("o_polvyst", card, ref);
          continue;
        }
        const xb::Cursor& row = *lines;
        // Dates are compared by day number, so two empty dates are equal.
        const bool changed = !sameNum(q, num(row, "mnozstvo")) || !sameText(card, text(row, "skl_cislo")) ||
                             date(*skv, "potv_datum").julian() != date(row, "potv_datum").julian() ||
                             !sameNum(num(*skv, "cena"), num(row, "cena")) ||
                             !sameNum(num(*skv, "vydane"), num(row, "real_mnoz")) ||
                             !sameText(text(*skv, "prijemka"), text(row, "real_dokl")) ||
                             date(*skv, "prijdatum").julian() != date(row, "real_datum").julian();
        if (!changed) continue;
        const std::string storedCard = text(row, "skl_cislo");
        const double storedQ = num(row, "mnozstvo");
        Put put = {{"mnozstvo", N(q)},
                   {"cena", N(num(*skv, "cena"))},
                   {"potv_datum", date(*skv, "potv_datum")},
                   {"real_mnoz", N(num(*skv, "vydane"))},
                   {"real_dokl", C(text(*skv, "prijemka"))},
                   {"real_datum", date(*skv, "prijdatum")},
                   {"nedoda", L(logical(*skv, "nedoda"))},
                   {"poznpol", C(xb::alltrim(text(*skv, "poznpol")))},
                   {"nak_cena", N(num(*skv, "n_cena"))}};
        // A new card takes the full quantities: 10 of card A changed to 4 of card B moves A by -10
        // and B by +4. With the card unchanged, 10 changed to 7 moves it by -3.
        if (xb::alltrim(card) != xb::alltrim(storedCard)) {
          put.emplace_back("skl_cislo", C(card));
          if (rez) {
            moveOrdered(storedCard, -storedQ);
            if (q != 0) moveOrdered(card, q);
          }
        } else if (rez && q - storedQ != 0) {
          moveOrdered(card, q - storedQ);
        }
        // moveOrdered may have opened and moved another table in between, so the stored row is
        // made current again before it is deleted or written.
        s.select("o_polvyst");
        stock::gorecno(ref);
        if (q == 0) lines->deleteCurrent();
        else write(*lines, put);
        continue;
      }
      if (skv->deleted() || q == 0) continue;
      insert(*lines, purchaseLine(*skv, fa));
      if (rez) moveOrdered(card, q);
    }
    // The order's fulfilment, both ways: its lines that count are all received.
    if (xb::Cursor* hd = s.cursor("o_dokl"); hd && !hd->eof() && xb::alltrim(text(*hd, "id_obj")) == key) {
      double open = 0;
      int counted = 0;
      for (uint32_t r = 1; r <= lines->reccount(); ++r) {
        lines->go(r);
        if (lines->deleted() || xb::alltrim(text(*lines, "id_obj")) != key || logical(*lines, "nedoda")) continue;
        open += num(*lines, "mnozstvo") - num(*lines, "real_mnoz");
        ++counted;
      }
      // Lines of 10 with 10 received and 5 with 3 received leave 2 open, so the order is not
      // fulfilled. The small tolerance absorbs rounding in the sums, and an order with no counted
      // line is never fulfilled.
      const bool done = counted > 0 && open <= 1e-9;
      // Written only when the value differs, so an unchanged header does not become a pending
      // change.
      if (hd->hasField("real_ok") && logical(*hd, "real_ok") != done) hd->replace("real_ok", L(done));
    }
  });
}

Value skladengine::ponuka_opr(Args&) {
  auto& s = xb::session();
  return withOrderLines(faObject(), "o_ponpol", [&](xb::Cursor* skv, const std::shared_ptr<xb::Object>& fa, xb::Cursor* lines) {
    auto app = oapp();
    const std::string key = memberText(fa, "id_dl");
    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      const double ref = num(*skv, "povzaznam");
      Put put = {{"skl_cislo", C(text(*skv, "sklcis"))},    {"mnozstvo", N(num(*skv, "mnozstvo"))},
                 {"cena", N(num(*skv, "cena"))},            {"cenadph", N(num(*skv, "cenasdph"))},
                 {"cena_dev", N(num(*skv, "n_cenadev"))},   {"por_c", N(num(*skv, "por_c"))},
                 {"druh", C(text(*skv, "druh"))},           {"dopl_text", C(text(*skv, "dopl_text"))},
                 {"dan", N(num(*skv, "dan"))},              {"mer_jed", C(text(*skv, "mer_jed"))},
                 {"zlavap", N(num(*skv, "p_zl"))},          {"pr_cenabz", N(num(*skv, "stcena"))},
                 {"pr_cenadbz", N(num(*skv, "stcenadph"))}, {"poznpol", C(text(*skv, "poznpol"))}};
      // Offers reserve nothing, so a stored row is simply deleted or rewritten without comparing
      // it first. A reference whose row is gone is passed over.
      if (ref > 0) {
        s.select("o_ponpol");
        if (!stock::gorecno(ref)) continue;
        if (skv->deleted()) lines->deleteCurrent();
        else write(*lines, put);
        continue;
      }
      if (skv->deleted()) continue;
      // Only a new row gets the offer key, the user and the time; an edited one keeps those it was
      // stored with.
      put.emplace_back("ponuka", C(key));
      put.emplace_back("username", C(app ? app->cusername : std::string()));
      put.emplace_back("datumcas", now());
      insert(*lines, put);
    }
    if (sqlFirm()) {
      // Pending lines have to be sent before the alias is closed, as afterwards there is no cursor
      // left to send them from. On DBF the table stays open.
      if (lines->hasPending()) lines->tableUpdate(1, true);
      s.closeAlias("o_ponpol");
    }
  });
}

}  // namespace trav
