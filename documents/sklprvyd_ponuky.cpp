// Loading an offer (`natiahniponuku`) and a delivery run (`natiahnirozvoz`)
// into the stock document form, and renumbering its lines in the order they
// were entered (`prepis_por_c`).
#include <cmath>
#include <map>

#include "documents/e_dphset.h"
#include "documents/sklprvyd.h"
#include "documents/sklprvyd_rows.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace docrows;

namespace {

// Rounds to two decimals, halves away from zero: 11.988 becomes 1198.8, then 1199, then 11.99.
double round2(double v) { return std::round(v * 100) / 100; }

}  // namespace

// Fills the header from the offer found by number, then rebuilds the lines from its items. It
// returns false when no offer matches or the tables can't be opened, and both exits come before
// the form's header or lines are touched.
bool sklprvyd::natiahniponuku(const std::string& cdlistu) {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  auto& s = xb::session();
  const std::string key = xb::alltrim(cdlistu);
  auto app = oapp();
  const int second = app ? int(app->sqlhndl2) : 0;
  Fields head;
  if (sql()) {
    // The key is matched as a prefix, so its own wildcards must be escaped. "!" is doubled first;
    // done later, it would double the escapes just added. For example, "5%_a" becomes "5!%!_a%",
    // where only the last "%" is a wildcard.
    auto r = sqlExec("select * from o_ponuky where ltrim(rtrim(ponuka)) like ? escape '!' order by ponuka",
                     {Value::character(xb::strtran(xb::strtran(xb::strtran(key, "!", "!!"), "%", "!%"), "_", "!_") +
                                       "%")},
                     second);
    if (r && !r->rows.empty()) head = rowOf(*r, 0);
  } else {
    try {
      for (const char* t : {"o_ponuky", "druh_skl", "o_ponpol"})
        if (!s.used(t)) opendbf(Value::character(t));
    } catch (const std::exception&) {
      return false;
    }
    if (xb::Cursor* o = s.cursor("o_ponuky")) {
      // An exact match on the record the cursor already stands on wins. Otherwise the scan goes in
      // record order and stops at the first undeleted offer whose number begins with the key.
      if (!o->eof() && xb::alltrim(o->get("ponuka").str()) == key) head = Fields(o->scatterRow());
      for (uint32_t r = 1; r <= o->reccount() && head.empty(); ++r) {
        o->go(r);
        if (!o->deleted() && xb::alltrim(o->get("ponuka").str()).rfind(key, 0) == 0) head = Fields(o->scatterRow());
      }
    }
  }
  if (head.empty()) return false;

  fa->id_dl = head.text("ponuka");
  fa->dod_list = head.text("doklad");
  fa->partner = head.text("partner");
  fa->zakazka = head.text("zakazka");
  fa->inykluc = head.text("inykluc");
  nczlavaperc_assign(head.num("zlava"));
  fa->datum = dateOf(head.get("datum"));
  // Takes the date just loaded from the offer, so it has to follow that assignment.
  e_dphset(fa->datum);
  vyprazdniriadky();

  // Each item is paired with a reference to its source row: `id_riadok` under SQL, the record
  // number with tables. It ends up in the line's `povzaznam`.
  std::vector<std::pair<Fields, double>> rows;
  const std::string id = head.text("ponuka");
  if (sql()) {
    auto r = sqlExec("select * from o_ponpol where ponuka = ? order by por_c", {Value::character(id)}, second);
    for (size_t i = 0; r && i < r->rows.size(); ++i) {
      Fields f = rowOf(*r, i);
      rows.emplace_back(f, f.num("id_riadok"));
    }
  } else if (xb::Cursor* p = s.cursor("o_ponpol")) {
    for (uint32_t r = 1; r <= p->reccount(); ++r) {
      p->go(r);
      if (!p->deleted() && xb::alltrim(p->get("ponuka").str()) == id) rows.emplace_back(Fields(p->scatterRow()), r);
    }
    // Gives the order the SQL branch gets from its query; items with equal `por_c` stay in record
    // order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first.num("por_c") < b.first.num("por_c"); });
  }
  xb::Cursor* c = skv();
  for (size_t i = 0; c && i < rows.size(); ++i) {
    const Fields& o = rows[i].first;
    xb::Row l;
    // Fields that the line cursor doesn't have are skipped silently, so a misspelt name here
    // raises no error.
    auto set = [&](const char* n, const Value& v) {
      if (c->hasField(n)) l.set(n, v);
    };
    const std::string item = o.text("skl_cislo");
    const double q = o.num("mnozstvo"), cena = o.num("cena"), dan = o.num("dan"), st = o.num("pr_cenabz");
    double cenasdph = o.num("cenadph"), stdph = o.num("pr_cenadbz");
    // A price with tax stored in the offer is kept; only a zero one is derived. For example, 9.99
    // at 20 percent gives 11.988, stored as 11.99.
    if (cenasdph == 0 && cena > 0) cenasdph = round2(cena * (1 + dan / 100));
    if (stdph == 0 && st > 0) stdph = round2(st * (1 + dan / 100));
    set("por_c", Value::number(double(i + 1)));
    set("sklcis", Value::character(item));
    set("pov_sklcis", Value::character(item));
    set("mnozstvo", Value::number(q));
    set("povzaznam", Value::number(rows[i].second));
    set("cena", Value::number(cena));
    set("celkombdph", Value::number(cena * q));
    set("cenasdph", Value::number(cenasdph));
    set("dan", Value::number(dan));
    for (const char* n : {"druh", "dopl_text", "mer_jed"}) set(n, Value::character(o.text(n)));
    set("p_zl", Value::number(o.num("zlavap")));
    set("stcena", Value::number(st));
    set("stcenadph", Value::number(stdph));
    if (o.get("poznpol").isText()) set("poznpol", Value::character(o.text("poznpol")));
    // The stock card is applied after the offer's values, so its unit and additional text replace
    // those of the offer, while `druh` stays as offered. Without a card the offer's values stand.
    const Fields card(kartariadok(item));
    if (!card.empty()) {
      for (const char* n : {"mer_jed", "mer_jed2", "jkpov", "objcis", "skupina", "kp"})
        if (card.has(n)) set(n, Value::character(card.text(n)));
      set("dopl_text", Value::character(card.text("dopl_nazov")));
      for (const char* n : {"koefmj2", "vaha"})
        if (card.has(n)) set(n, Value::number(card.num(n)));
      for (const char* n : {"praca", "dph_tp", "zakazzlavy"})
        if (card.has(n)) set(n, Value::logical(card.flag(n)));
    }
    pripojriadok(l);
  }
  showTotal();
  if (c) c->goTop();
  Refresh();
  return true;
}

// Replaces the form's lines with one line per item of the run. It works only in SQL mode;
// otherwise it returns with the form unchanged.
void sklprvyd::natiahnirozvoz(const std::string& cidrozvozu, bool kontstav) {
  if (!sql()) return;
  ui::FormSession in(this);
  xb::SelectGuard keep;
  // The setting can only switch the stock check off: a caller's true has no effect while
  // `lkontrolastavu` is false.
  if (!Skl->lkontrolastavu) kontstav = false;
  auto app = oapp();
  const int second = app ? int(app->sqlhndl2) : 0;
  // The run's order lines; an item takes the price of its latest order row.
  auto r = sqlExec("select p.skl_cislo, p.mnozstvo, p.cena from o_polozky p join o_dokl d on d.id_obj = p.id_obj "
                   "where ltrim(rtrim(d.id_rozvoz)) = ? order by d.datum, p.id_riadok",
                   {Value::character(xb::alltrim(cidrozvozu))}, second);
  // The old lines are dropped whatever the query returned, so a run without rows leaves the
  // document with no lines.
  vyprazdniriadky();
  // Keyed by item, so repeated items merge and the lines are added in item code order, not in
  // order of date.
  std::map<std::string, std::pair<double, double>> items;  // quantity, price
  for (size_t i = 0; r && i < r->rows.size(); ++i) {
    const Fields f = rowOf(*r, i);
    // A new item starts at zero quantity. Rows of 3 at 1.20 and then 2 at 1.50 give 5 at 1.50,
    // which relies on the query's sorting by date.
    auto& [q, price] = items[f.text("skl_cislo")];
    q += f.num("mnozstvo");
    price = f.num("cena");
  }
  if (items.size() > 10) xb::waitWindow("Kontrola položiek", {.nowait = true});
  // The warehouse chosen on the form takes precedence; the document's own is used when that is
  // blank or not text.
  std::string wh = Vskladu.Value.isText() ? xb::alltrim(Vskladu.Value.str()) : std::string();
  if (wh.empty()) wh = xb::alltrim(fa->sklad);
  xb::Cursor* c = skv();
  for (const auto& [item, qp] : items) {
    if (!c) break;
    xb::Row l;
    auto set = [&](const char* n, const Value& v) {
      if (c->hasField(n)) l.set(n, v);
    };
    const double q = qp.first;
    // Both stay zero when the item has no card, so with the stock check on, a positive quantity of
    // such an item is left out.
    double dan = 0, stav = 0;
    set("sklcis", Value::character(item));
    set("mnozstvo", Value::number(q));
    set("cena", Value::number(qp.second));
    const Fields card(kartariadok(item));
    std::string name, extra;
    bool work = false;
    if (!card.empty()) {
      for (const char* n : {"druh", "objcis", "mer_jed", "skupina", "typprace", "jkpov", "location", "balenie"})
        if (card.has(n)) set(n, Value::character(card.text(n)));
      dan = levelRate(card);
      set("dopl_text", Value::character(extra = card.text("dopl_nazov")));
      name = card.text("druh");
      for (const char* n : {"vlvyrobok", "praca", "objnonul", "zakazzlavy"})
        if (card.has(n)) set(n, Value::logical(card.flag(n)));
      work = card.flag("praca");
      set("posncena", Value::number(card.num("pos_ncena")));
      set("lkluc", Value::logical(card.flag("kluc")));
      set("doba_spot", Value::number(card.num("doba_spot")));
      if (const double days = card.num("doba_spot"); days > 0) set("dat_spot", bestBefore(days));
      if (kgUnit(card.text("mer_jed"))) set("vaha", Value::number(1));
      // Counts full packs only: 25 in packs of 10 gives 2. A pack size that isn't positive gives 0
      // and avoids the division.
      const double pack = xb::val(card.text("balenie"));
      set("pocbal", Value::number(pack > 0 ? std::floor(q / pack) : 0));
      const Fields group(skupinariadok(card.text("skupina"), true));
      for (const char* n : {"t_ucet", "n_ucet", "t_text", "stredisko", "exskup", "obrskup"})
        if (group.has(n)) set(n, Value::character(group.text(n)));
      // Stock is kept in a column per warehouse: "A1" reads `stava1`. With no warehouse, or no
      // such column, the card's general `stav` is used.
      const std::string col = "stav" + xb::lower(wh);
      stav = !wh.empty() && card.has(col) ? card.num(col) : card.num("stav");
    }
    set("dan", Value::number(dan));
    set("stav", Value::number(stav));
    // A short item is dropped whole, not reduced: stock 4 against 5 adds no line, while 5 against
    // 5 passes. Work items and quantities of zero or less are exempt. The line is skipped even
    // when `lwarningstav` is off; only the message depends on it.
    if (q > 0 && kontstav && !work && stav < q) {
      if (lwarningstav)
        xb::messageBox("Nedostatočné množstvo v sklade, položka " + item + " nebude vyskladnená\r(" + name + " " +
                           extra + ")",
                       xb::mb::IconExclamation, "Kontrola stavov v sklade");
      continue;
    }
    set("cenasdph", Value::number(qp.second * (1 + dan / 100)));
    pripojriadok(l);
  }
  showTotal();
  xb::waitClear();
  if (c) c->goTop();
  Refresh();
}

// Numbers the lines in the order they were entered, keeping the grid's
// order and its current line.
void sklprvyd::prepis_por_c() {
  ui::FormSession in(this);
  xb::Cursor* c = skv();
  if (!c) return;
  // Zero stands for no current line, which sends the cursor to the top at the end.
  const uint32_t at = c->eof() ? 0 : c->recno();
  const std::string order = c->order();
  // Without an active order the walk follows record numbers, that is, the order of entry. It also
  // keeps changes to `por_c` from moving records under the loop if the grid is sorted by that
  // field.
  c->setOrder("");
  int n = 0;
  for (c->goTop(); !c->eof(); c->skip()) c->replace("por_c", Value::number(++n));
  c->setOrder(order);
  if (at && at <= c->reccount()) {
    c->go(at);
    // The remembered line may be marked deleted, in which case the first line becomes current.
    if (c->deleted()) c->goTop();
  } else {
    c->goTop();
  }
}

}  // namespace trav
