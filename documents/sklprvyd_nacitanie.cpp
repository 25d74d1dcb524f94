// Loading a posted stock document into the form (`natiahnidl`) and walking
// the list the form was opened from (`prvni`, `posledny`, `predosly`,
// `dalsi`). The header goes into `fa`, the lines into `skv`, each line
// built from empty so nothing of the line before leaks into it.
#include <cctype>
#include <map>

#include "documents/e_dphset.h"
#include "documents/sklprvyd.h"
#include "documents/sklprvyd_rows.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace docrows;

// Shown by `natiahnidl` when no live header row carries the wanted id.
const char* const kKonzistencia = "Chyba konzistencie údajov, spustite voľbu 'Kontrola dát'";
const char* const kKonzistenciaTitle = "Qvaro pre Windows";

namespace {

void stop(const std::string& text) { xb::messageBox(text, xb::mb::IconStop, kKonzistenciaTitle); }

}  // namespace

// Returns false, after a message, when no header is found; the form's header fields and lines are
// then still untouched, because everything is read into `head` first. With `natiahninaopak` set
// the same document is loaded as its own reversal: the quantities change sign, the document gets a
// fresh id, and its invoice number goes to `fadobro` instead of `faktura`.
bool sklprvyd::natiahnidl(const std::string& key) {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  auto& s = xb::session();
  const std::string want = xb::alltrim(key);
  Fields head;
  // The header row.
  if (sql()) {
    auto r = sqlExec("select * from skl_dokl where id_dl = ?", {Value::character(want)});
    // The database may compare text more loosely than C++ does, for example ignoring case, so the
    // id is checked once more and the first exact row wins.
    for (size_t i = 0; r && i < r->rows.size() && head.empty(); ++i) {
      Fields f = rowOf(*r, i);
      if (f.text("id_dl") == want) head = f;
    }
  } else {
    // A failure to open is not reported here. It ends the loop, so the tables after the failing
    // one are not tried; without `skl_dokl` the header stays empty and the message below appears.
    try {
      for (const char* t : {"skl_dokl", "skl_poh", "druh_skl"})
        if (!s.used(t)) opendbf(Value::character(t));
    } catch (const std::exception&) {
    }
    if (xb::Cursor* d = s.cursor("skl_dokl")) {
      // The record the cursor already stands on is tried first, which spares the scan when it is
      // the wanted document. End of file is tested before the field is read.
      if (!d->eof() && xb::alltrim(d->get("id_dl").str()) == want && !d->deleted()) {
        head = Fields(d->scatterRow());
      } else {
        d->setFilter("");
        // The scan goes by record number, so it also lands on deleted records and has to pass over
        // them itself. It stops at the first match, as `head` is then no longer empty.
        for (uint32_t r = 1; r <= d->reccount() && head.empty(); ++r) {
          d->go(r);
          if (!d->deleted() && xb::alltrim(d->get("id_dl").str()) == want) head = Fields(d->scatterRow());
        }
      }
    }
  }
  if (head.empty()) {
    stop(kKonzistencia);
    return false;
  }

  // Header.
  if (!natiahninaopak) {
    // Only a plain load takes over the numbers and the date. A reversal keeps the form's own
    // `faktura`, `dod_list` and `datum`, and remembers the loaded invoice as the one it refers to.
    fa->faktura = head.text("faktura");
    fa->dod_list = head.text("dod_list");
    fa->datum = dateOf(head.get("datum"));
    fa->fadobro.clear();
    Skl->lkontlimit = false;
  } else {
    fa->fadobro = head.text("faktura");
  }
  // Uses the stored document's date in both modes. For a reversal this is the only call, since
  // `fa->datum` was not taken over; a plain load calls it again at the end.
  e_dphset(dateOf(head.get("datum")));
  fa->id_dl = head.text("id_dl");
  fa->stredisko = head.text("stredisko");
  cpovstred = fa->stredisko;
  fa->partner = head.text("partner");
  fa->zakazka = head.text("zakazka");
  fa->inykluc = head.text("inykluc");
  fa->poznamka = head.text("poznamka");
  fa->druhobratu = head.text("druh_poh");
  fa->sklad = head.text("sklad");
  fa->csklad = head.text("csklad");
  // Fields behind a `has` test may be absent from the table; the form then keeps the value it had.
  if (head.has("mena")) fa->mena_assign(Value::character(head.text("mena")));
  fa->jcd = head.text("jcd");
  if (head.has("kurz")) fa->kurz = head.num("kurz");
  if (head.has("datpovol")) fa->datpovol = dateOf(head.get("datpovol"));
  // The discount goes through its assign method, and the engine is then given what that method
  // left in `nczlavaperc`, so the form and the engine hold the same figure.
  nczlavaperc_assign(head.num("zlava"));
  Skl->nzlavaperc = nczlavaperc;
  fa->objednavka = head.text("obj_cislo");
  fa->rozvoz = head.text("rozvoz");
  if (head.has("id_rozvoz")) {
    const Value v = head.get("id_rozvoz");
    // The column may be text or a number. A number is written ten wide without decimals and then
    // trimmed, so 42 becomes "42" and not a padded string.
    fa->id_rozvoz = v.isText() ? xb::alltrim(v.str()) : xb::alltrim(xb::str(v.toDouble(), 10, 0));
  }
  ckasy = head.text("kasa");
  fa->prebral_ok = head.flag("potvrd");
  fa->dod_podm = head.text("dod_podm");
  fa->reg_urc = head.text("reg_urc");
  fa->druh_obch = head.text("druh_obch");
  fa->druh_dopr = head.text("druh_dopr");
  if (head.has("dod_miesto")) fa->dod_miesto = head.text("dod_miesto");
  if (head.has("dod_kont")) fa->dod_kontakt = head.text("dod_kont");
  // Read through `get`, and any value that is not text gives an empty heading. The same holds for
  // the footer.
  if (head.has("zahlavie")) czahlavie = head.get("zahlavie").isText() ? head.get("zahlavie").str() : std::string();
  if (head.has("pata")) cpata = head.get("pata").isText() ? head.get("pata").str() : std::string();
  lexport = head.flag("export");
  // Has to be set before the lines are loaded: `natiahniriadok` reads `Skl->prvyd` to choose
  // between purchase and selling totals and to decide which store's stock to show. An empty value
  // in the header leaves the engine's present one.
  if (!head.text("pr_vyd").empty()) Skl->prvyd = head.text("pr_vyd");
  l_uzzauct = head.flag("zauct");
  nkurz = fa->kurz;
  // A first value for the reversal's reference; it is replaced further down when the payment
  // record holds a `fik`.
  if (natiahninaopak) uid_ret = head.text("dod_list");
  // Needs `fa->objednavka` and `fa->partner`, so it can only run after the header fields are
  // filled.
  natiahniobjednavku();

  // Lines.
  vyprazdniriadky();
  // For a document marked "R" both branches below leave out the movement rows marked "P", so these
  // do not become lines of the form.
  const bool transfer = head.text("pr_vyd") == "R";
  if (sql()) {
    s_skv_natahsql(want, transfer);
    if (xb::setting<bool>("e_tat", false)) natiahnitat(want);
  } else if (xb::Cursor* p = s.cursor("skl_poh")) {
    // The record number is handed on as the line's `at`, which ends up in `povzaznam`; the SQL
    // branch passes `id_riadok` in its place.
    for (uint32_t r = 1; r <= p->reccount(); ++r) {
      p->go(r);
      if (p->deleted() || xb::alltrim(p->get("id_dl").str()) != want) continue;
      if (transfer && xb::alltrim(p->get("pr_vyd").str()) == "P") continue;
      natiahniriadok(p->scatterRow(), r);
    }
  }
  // Notes are looked up by `fa->id_dl`, so this must run before a reversal swaps that id for a new
  // one.
  natiahnipoznpol();
  showTotal();
  xb::Cursor* c = skv();
  if (natiahninaopak && c) {
    // Turns the sign of each loaded quantity: 3 becomes -3, and a stored -2 becomes 2.
    for (c->goTop(); !c->eof(); c->skip()) c->replace("mnozstvo", Value::number(-c->get("mnozstvo").toDouble()));
    std::string fik;
    if (sql()) {
      // Searched by `want`, the id of the document being reversed.
      auto r = sqlExec("select fik from s_peniaze where id_dl = ?", {Value::character(want)});
      if (r && !r->rows.empty()) fik = rowOf(*r, 0).text("fik");
    } else {
      try {
        if (!s.used("s_peniaze")) opendbf(Value::character("s_peniaze"));
      } catch (const std::exception&) {
      }
      if (xb::Cursor* pe = s.cursor("s_peniaze"); pe && pe->hasField("fik")) {
        // The first live record of the document decides, even when its `fik` is empty.
        for (uint32_t r = 1; r <= pe->reccount(); ++r) {
          pe->go(r);
          if (!pe->deleted() && xb::alltrim(pe->get("id_dl").str()) == want) {
            fik = xb::alltrim(pe->get("fik").str());
            break;
          }
        }
      }
    }
    // Without a `fik` the delivery note number set above stays as the reference.
    if (!fik.empty()) uid_ret = fik;
  }
  renumber();
  // The reversal must not go on carrying the id of the document it was made from. This comes after
  // the notes and the payment have been looked up.
  if (natiahninaopak) fa->id_dl = xb::uniqueName();
  else e_dphset(fa->datum);
  // The steps above walk the lines, so the cursor is put back on the first one before the form is
  // redrawn.
  if (c) c->goTop();
  Refresh();
  return true;
}

// The originating order: its customer number and date; on a SQL firm also
// whether it is a web-shop order and its buyer's delivery data.
void sklprvyd::natiahniobjednavku() {
  // A document without an order number has nothing to look up, and the order fields are left as
  // they are.
  const std::string obj = xb::alltrim(fa->objednavka);
  if (obj.empty()) return;
  auto& s = xb::session();
  if (sql()) {
    auto app = oapp();
    // The order tables are queried through the application's second connection handle; 0 is passed
    // when there is no application object.
    const int second = app ? int(app->sqlhndl2) : 0;
    auto r = sqlExec("select id_obj, obj_orig, obj_datum from o_dokl where obj_cislo = ?", {Value::character(obj)},
                     second);
    if (!r || r->rows.empty()) return;
    Fields o = rowOf(*r, 0);
    fa->obj_orig = o.text("obj_orig");
    fa->obj_ordatum = dateOf(o.get("obj_datum"));
    leshop = false;
    auto b = sqlExec("select * from o_dokl_dudaje where id_obj = ?", {Value::character(o.text("id_obj"))}, second);
    // The web-shop flag needs three things: a buyer row for the order, a partner on the document,
    // and that partner counted in `o_typy`. If either of the first two is missing, `leshop` stays
    // false and no print row is built.
    if (!b || b->rows.empty() || xb::alltrim(fa->partner).empty()) return;
    auto t = sqlExec("select count(*) as pocet from o_typy where partner = ?", {Value::character(fa->partner)}, second);
    leshop = t && !t->rows.empty() && !t->rows[0].empty() && t->rows[0][0].toDouble() > 0;
    if (leshop) aktfaktprint(rowAt(*b, 0));
    return;
  }
  try {
    if (!s.used("o_dokl")) opendbf(Value::character("o_dokl"));
  } catch (const std::exception&) {
    return;
  }
  xb::Cursor* o = s.cursor("o_dokl");
  if (!o || !o->hasField("obj_cislo")) return;
  // Only the first live order with this number is used. Its two columns are tested one by one, as
  // the table may lack either.
  for (uint32_t r = 1; r <= o->reccount(); ++r) {
    o->go(r);
    if (o->deleted() || xb::alltrim(o->get("obj_cislo").str()) != obj) continue;
    if (o->hasField("obj_orig")) fa->obj_orig = xb::alltrim(o->get("obj_orig").str());
    if (o->hasField("obj_datum")) fa->obj_ordatum = dateOf(o->get("obj_datum"));
    return;
  }
}

namespace {
// One column of the `_aktfaktprint` cursor. A width of 0 on a 'C' column stands for the firm's
// partner number width, filled in when the cursor is created.
struct PrintField {
  const char* name;
  char type;
  int width, dec;
};
// The table's left column from top to bottom, then its right column.
const PrintField kAktFaktPrint[] = {
    {"por_c", 'N', 5, 0},      {"partner", 'C', 0, 0},    {"nazov", 'C', 40, 0},     {"meno", 'C', 40, 0},
    {"adresa", 'C', 40, 0},    {"psc", 'C', 6, 0},        {"mesto", 'C', 30, 0},     {"stat", 'C', 20, 0},
    {"statkod", 'C', 3, 0},    {"kontakt", 'C', 40, 0},   {"ident", 'C', 40, 0},     {"telefon", 'C', 20, 0},
    {"e_mail", 'C', 100, 0},   {"prpartner", 'C', 6, 0},  {"prnazov", 'C', 40, 0},   {"prmeno", 'C', 40, 0},
    {"pradresa", 'C', 40, 0},  {"prpsc", 'C', 6, 0},      {"prmesto", 'C', 30, 0},   {"po_nazov", 'C', 40, 0},
    {"po_meno", 'C', 40, 0},   {"po_adresa", 'C', 40, 0}, {"po_psc", 'C', 6, 0},     {"po_mesto", 'C', 30, 0},
    {"po_stat", 'C', 20, 0},   {"regmiesto", 'C', 40, 0}, {"regcislo", 'C', 30, 0},  {"ksymbol", 'C', 4, 0},
    {"vsymbol", 'C', 14, 0},   {"ico", 'C', 9, 0},        {"dic", 'C', 14, 0},       {"drc", 'C', 14, 0},
    {"cenabezdph", 'N', 12, 2}, {"cenasdph", 'N', 12, 2}, {"datvyst", 'D', 8, 0},    {"datsplat", 'D', 8, 0},
    {"datzdpln", 'D', 8, 0},   {"faktura", 'C', 10, 0},   {"cfakt", 'C', 10, 0},     {"txtzahlavie", 'M', 4, 0},
    {"txtpata", 'M', 4, 0},    {"ident_r1", 'C', 10, 0},  {"ident_r2", 'C', 10, 0},
};
}  // namespace

// Rebuilds `_aktfaktprint` as a cursor with a single row, taking from the buyer's row the columns
// whose names match the table above. Columns the buyer lacks stay unset.
void sklprvyd::aktfaktprint(const xb::Row& row) {
  const Fields buyer(row);
  auto& s = xb::session();
  auto app = oapp();
  // Falls back to 4 when there is no application object or its width is below 1.
  const int partnerWidth = app && app->npmpartner >= 1 ? int(app->npmpartner) : 4;
  std::vector<xb::FieldDef> defs;
  for (const auto& f : kAktFaktPrint)
    defs.push_back(xb::dbf::field(f.name, f.type, f.type == 'C' && f.width == 0 ? partnerWidth : f.width, f.dec));
  // A cursor left by an earlier order is closed first, so the new one holds this buyer only.
  if (s.used("_aktfaktprint")) s.closeAlias("_aktfaktprint");
  xb::Cursor& c = s.createCursor("_aktfaktprint", defs);
  xb::Row r;
  for (const auto& f : kAktFaktPrint)
    if (buyer.has(f.name)) {
      Value v = buyer.get(f.name);
      // Dates are converted to a date value first. The two tests after it drop a value whose type
      // does not suit the column, such as a number for a text column, and leave that column unset.
      if (f.type == 'D') v = dateOf(v);
      if ((f.type == 'C' || f.type == 'M') && !v.isText()) continue;
      if (f.type == 'N' && (v.isText() || v.kind() == xb::Kind::Null)) continue;
      r.set(f.name, v);
    }
  // Set after the copy, so a `por_c` in the buyer's row cannot override it.
  r.set("por_c", Value::number(1));
  c.appendRow(r);
}

// One line from a movement row: `at` is its record number (DBF) or its
// row identity (SQL).
void sklprvyd::natiahniriadok(const xb::Row& row, double at) {
  xb::Cursor* c = skv();
  if (!c) return;
  const Fields p(row);
  xb::Row l;
  const std::string item = p.text("skl_cislo");
  // The item number is stored twice; both columns are equal on a freshly loaded line, just as
  // `n_cenadev` and `povncenad` are.
  l.set("sklcis", Value::character(item)).set("pov_sklcis", Value::character(item));
  double q = p.num("mnozstvo"), cena = p.num("pr_cena"), cenasdph = p.num("pr_cenadph"), dan = p.num("dan");
  const double pzl = p.num("zlavap"), nc = p.num("nak_cena"), ncd = p.num("nak_cenad");
  l.set("mnozstvo", Value::number(q)).set("povzaznam", Value::number(at)).set("dan", Value::number(dan));
  l.set("dph_tp", Value::logical(p.flag("dph_tp"))).set("p_zl", Value::number(pzl)).set("n_cena", Value::number(nc));
  l.set("n_cenadev", Value::number(ncd)).set("povncenad", Value::number(ncd));
  l.set("rez1", Value::character(p.text("rez1"))).set("kluc", Value::character(p.text("kluc")));
  // An empty date leaves the column unset.
  if (!emptyDate(p.get("dat_spot"))) l.set("dat_spot", dateOf(p.get("dat_spot")));
  l.set("rez_text1", Value::character("nepoužíva sa"));
  if (p.has("id_riadok")) l.set("id_riadok", Value::number(p.num("id_riadok")));
  if (p.has("sklad")) l.set("sklad", Value::character(p.text("sklad")));
  double stcena = p.num("pr_cenabz");
  // Without a stored price before discount, the discount is worked back out of the selling price:
  // 80 after 20 % gives 80 * 100 / 80 = 100. With no discount the selling price itself is taken.
  if (stcena == 0) stcena = pzl != 0 ? cena * 100 / (100 - pzl) : cena;
  // The tax rate is a percentage: 100 at a rate of 20 gives 120.
  l.set("stcena", Value::number(stcena)).set("stcenadph", Value::number(stcena * (1 + dan / 100)));
  l.set("cenadevd", Value::number(ncd * (1 + dan / 100)));
  // With "P" the line totals come from the purchase prices, otherwise from the selling prices. A
  // quantity of 3 at a purchase price of 5 gives a `celkombdph` of 15.
  if (Skl->prvyd == "P") {
    l.set("celkombdph", Value::number(nc * q)).set("celkomdev", Value::number(ncd * q));
  } else {
    l.set("celkombdph", Value::number(cena * q)).set("celkomsdph", Value::number(cenasdph * q));
  }

  // The card.
  const Fields card(kartariadok(item));
  // `spirits` and `group` are only noted while the card is read; they are acted on at the end,
  // once the line exists. An item without a card still gives a line, built from the movement row
  // alone.
  bool spirits = false;
  std::string group;
  if (!card.empty()) {
    // Pairs of card column and line column. Names differ where the line already uses the name for
    // something else: the card's `kluc` is a flag and goes to `lkluc`, because the line's `kluc`
    // holds the key from the movement row. `objcis` is copied twice.
    static const std::pair<const char*, const char*> kCopy[] = {
        {"mer_jed", "mer_jed"},       {"druh", "druh"},         {"pos_ncena", "posncena"}, {"skupina", "skupina"},
        {"dopl_nazov", "dopl_text"},  {"praca", "praca"},       {"balenie", "balenie"},    {"objcis", "objcis"},
        {"objcis", "pov_objcis"},     {"jkpov", "jkpov"},       {"kp", "kp"},              {"mer_jed2", "mer_jed2"},
        {"location", "location"},     {"rezerva1", "rezerva1"}, {"zakazzlavy", "zakazzlavy"},
        {"dph_hlad", "dph_hlad"},     {"lpopisetik", "lpopisetik"}, {"koefmj2", "koefmj2"},
        {"id_skvel", "id_skvel"},     {"kluc", "lkluc"},        {"objnonul", "objnonul"},  {"typprace", "typprace"},
        {"nievykon", "nievykon"}};
    for (const auto& [from, to] : kCopy)
      if (card.has(from) && c->hasField(to)) {
        // Copied only when both sides have the column. Text loses its padding; other types go over
        // unchanged.
        Value v = card.get(from);
        if (v.isText()) v = Value::character(xb::alltrim(v.str()));
        l.set(to, v);
      }
    // A card kept in kilograms weighs one per unit.
    if (kgUnit(card.text("mer_jed"))) l.set("vaha", Value::number(1));
    // On "P" and "R" documents the card's selling prices replace those of the movement row, either
    // because the setting asks for it or because the row has no price.
    if ((prvyd == "P" || prvyd == "R") && (xb::setting<bool>("s_paktc", false) || cena == 0)) {
      l.set("cena", Value::number(card.num("p_ci"))).set("cenasdph", Value::number(card.num("p_cdi")));
      cena = card.num("p_ci");
      cenasdph = card.num("p_cdi");
    }
    // Stock for the engine's edit checks.
    const std::string here = "stav" + xb::lower(xb::alltrim(fa->sklad));
    // Stock is held in one card column per store, named after the store in lower case: store "A1"
    // is read from "stava1".
    const std::string there = "stav" + xb::lower(xb::alltrim(fa->csklad));
    const bool toOther = Skl->prvyd == "R";
    if (!xb::alltrim(fa->sklad).empty() && card.has(here)) {
      const double st = card.num(here);
      // With a quantity of 3 and a stock of 10, `stavvyd` is -7 and `stavpri` is 13.
      l.set("stav", Value::number(st)).set("stavvyd", Value::number(q - st)).set("stavpri", Value::number(q + st));
    }
    // On a transfer the other store's stock overwrites `stav` and `stavvyd`; `stavpri` keeps the
    // figure of the first store.
    if (toOther && !xb::alltrim(fa->csklad).empty() && card.has(there)) {
      const double st = card.num(there);
      l.set("stav", Value::number(st)).set("stavvyd", Value::number(q - st));
    }
    const std::string kind = card.text("typprace");
    // The line counts as sized only if the card has its key flag and one of these three work
    // types. Its key, when there is one, then replaces the filler text put into `rez_text1` above.
    const bool sized = card.flag("kluc") && (kind == "V" || kind == "F" || kind == "L");
    l.set("lvelk", Value::logical(sized));
    if (sized && !p.text("kluc").empty()) l.set("rez_text1", Value::character(p.text("kluc")));
    spirits = card.flag("nievykon") && !card.flag("praca");
    group = card.text("skupina");
  }
  // The movement row's prices, unless the card has already supplied them.
  if (!l.has("cena")) l.set("cena", Value::number(cena)).set("cenasdph", Value::number(cenasdph));
  // The line's id for its reservation row is its place among the cursor's records.
  pripojriadok(l);
  if (spirits && !xb::alltrim(xb::setting<std::string>("f_cudia", "")).empty()) {
    skladengine::Args e{Value::character(item)};
    Skl->zapiseankody(e);
  }
  // Writes into the current record of `skv`, so it has to come after `pripojriadok` has appended
  // the line.
  if (!group.empty()) natiahniskupinu(group, card.flag("zakazzlavy"));
}

// The card of an item as the engine finds it (into `pomdruh`); empty when
// there is none.
xb::Row sklprvyd::kartariadok(const std::string& item) {
  if (xb::alltrim(item).empty()) return {};
  skladengine::Args a{Value::character(item), Value::character("pomdruh")};
  // The lookup fills another cursor, so the guard keeps the caller's selected work area.
  xb::SelectGuard keep;
  // Both are required: a positive answer from the engine and a record in the cursor.
  if (Skl->najdisklcislo(a).asBool())
    if (xb::Cursor* k = xb::session().cursor("pomdruh"); k && !k->eof()) return k->scatterRow();
  return {};
}

// The first row of `skl_skup` whose trimmed group begins with `group`
// (with `exact`, equals it); empty when none.
xb::Row sklprvyd::skupinariadok(const std::string& group, bool exact) {
  const std::string want = xb::alltrim(group);
  if (want.empty()) return {};
  // `rfind` from position 0 is a test for a beginning: "12" fits both "12" and "1205", while with
  // `exact` it fits "12" alone.
  auto fits = [&](const std::string& g) { return exact ? g == want : g.rfind(want, 0) == 0; };
  if (sql()) {
    // The prefix compared over its length: no pattern characters to escape.
    auto r = sqlExec("select * from skl_skup where left(ltrim(rtrim(skupina)), ?) = ? order by skupina",
                     {Value::number(double(want.size())), Value::character(want)});
    // The statement only narrows the rows by their beginning; `exact` is applied here. Ordering by
    // group puts "12" ahead of "1205".
    for (size_t i = 0; r && i < r->rows.size(); ++i) {
      xb::Row row = rowAt(*r, i);
      if (fits(Fields(row).text("skupina"))) return row;
    }
    return {};
  }
  xb::Row found;
  eachDbfRow("skl_skup", [&](xb::Cursor& t, uint32_t) {
    // Returning true moves on to the next row, false ends the walk with the row found.
    if (!fits(xb::alltrim(t.get("skupina").str()))) return true;
    found = t.scatterRow();
    return false;
  });
  return found;
}

// The line's accounts and texts from the first group its group begins.
void sklprvyd::natiahniskupinu(const std::string& group, bool cardForbids) {
  xb::Cursor* c = skv();
  if (!c) return;
  const Fields g(skupinariadok(group, false));
  if (g.empty()) return;
  std::vector<std::pair<std::string, Value>> put;
  // A text is taken only when the group's row has the column and the line can hold it.
  for (const char* f : {"t_ucet", "n_ucet", "t_text", "exskup", "obrskup"})
    if (g.has(f) && c->hasField(f)) put.emplace_back(f, Value::character(g.text(f)));
  // A ban on discounts from either side is enough, so the group cannot lift the card's.
  put.emplace_back("zakazzlavy", Value::logical(cardForbids || g.flag("zakazzlavy")));
  c->replace(put);
}

// The SQL line loader: the document's movement rows in one statement (only
// the issue rows of a transfer), each built as on a DBF firm, then the
// fields only a SQL firm completes.
void sklprvyd::s_skv_natahsql(const std::string& key, bool transfer) {
  // The condition and its parameter are added together, so the number of question marks matches
  // the list of values.
  auto r = sqlExec(std::string("select * from skl_poh where id_dl = ?") + (transfer ? " and pr_vyd <> ?" : "") +
                       " order by id_riadok",
                   transfer ? std::vector<Value>{Value::character(key), Value::character("P")}
                            : std::vector<Value>{Value::character(key)});
  // When the statement fails the document is left without lines, since the old ones were already
  // removed.
  if (!r) return;
  for (size_t i = 0; i < r->rows.size(); ++i) {
    const xb::Row row = rowAt(*r, i);
    // The row's identity goes in as the line's `at`.
    natiahniriadok(row, Fields(row).num("id_riadok"));
  }
  xb::Cursor* c = skv();
  if (!c) return;
  // A second pass, run when all the lines are in `skv`.
  for (c->goTop(); !c->eof(); c->skip()) {
    const double dan = c->get("dan").toDouble();
    std::vector<std::pair<std::string, Value>> put = {
        {"stcenadph", Value::number(c->get("stcena").toDouble() * (1 + dan / 100))}};
    if (kgUnit(c->get("mer_jed").str())) put.emplace_back("vaha", Value::number(1));
    // For this type the code and description belong to one size and colour, so they are found by
    // item and key together. The code overwrites the `jkpov` copied from the card; with no match
    // the card's stays.
    if (xb::alltrim(c->get("typprace").str()) == "D") {
      auto e = sqlExec("select ean, popis from druh_skl_ean where skl_cislo = ? and sizecolor = ?",
                       {Value::character(xb::alltrim(c->get("sklcis").str())),
                        Value::character(xb::alltrim(c->get("kluc").str()))});
      if (e && !e->rows.empty()) {
        Fields x = rowOf(*e, 0);
        put.emplace_back("jkpov", Value::character(x.text("ean")));
        put.emplace_back("isbn", Value::character(x.text("popis")));
      }
    }
    c->replace(put);
  }
}

// The document's Track and Trace codes: each code of an item whose first
// line is a Track-and-Trace card goes into `skv_tat`; the packs then give
// those lines their quantity and key.
void sklprvyd::natiahnitat(const std::string& key) {
  xb::Cursor* c = skv();
  xb::Cursor* t = xb::session().cursor("skv_tat");
  if (!c || !t) return;
  auto r = sqlExec("select skl_cislo, tat, ean, koefmn from skl_poh_ttt where id_dl = ?", {Value::character(key)});
  if (!r) return;
  // Codes from an earlier document are deleted only after the query has succeeded, so a failed
  // query leaves `skv_tat` as it was.
  for (uint32_t n = 1; n <= t->reccount(); ++n) {
    t->go(n);
    if (!t->deleted()) t->deleteCurrent();
  }
  for (size_t i = 0; i < r->rows.size(); ++i) {
    const Fields code = rowOf(*r, i);
    const std::string item = code.text("skl_cislo");
    for (c->goTop(); !c->eof(); c->skip()) {
      if (xb::alltrim(c->get("sklcis").str()) != item) continue;
      if (xb::alltrim(c->get("typprace").str()) == "T") {
        xb::Row row;
        row.set("sklcis", Value::character(item)).set("ean", Value::character(code.text("ean")));
        row.set("tat", Value::character(code.text("tat"))).set("koefmn", Value::number(code.num("koefmn")));
        row.set("druh", c->get("druh"));
        t->appendRow(row);
      }
      // Leaves the walk at the first line of the item whatever its type, so a code is entered once
      // even if the item stands on several lines.
      break;
    }
  }
  tabak_spracuj(Value::logical(true));
}

// Line notes, only while their editor shows.
void sklprvyd::natiahnipoznpol() {
  if (!Edtpozn.Visible) return;
  xb::Cursor* c = skv();
  if (!c) return;
  std::vector<Fields> notes;
  if (sql()) {
    auto app = oapp();
    auto r = sqlExec("select id_dl, skl_cislo, kluc, cast(poznamka as nvarchar(max)) as poznamka from skl_poh_poznpol "
                     "where id_dl = ?",
                     {Value::character(xb::alltrim(fa->id_dl))}, app ? int(app->sqlhndl2) : 0);
    for (size_t i = 0; r && i < r->rows.size(); ++i) notes.push_back(rowOf(*r, i));
  } else {
    eachDbfRow("skl_poh_poznpol", [&](xb::Cursor& t, uint32_t) {
      // Both ids are trimmed, as table fields come padded with spaces.
      if (xb::alltrim(t.get("id_dl").str()) == xb::alltrim(fa->id_dl)) notes.emplace_back(t.scatterRow());
      return true;
    });
  }
  if (notes.empty()) return;
  // A note belongs to an item and key, not to one line: two lines with the same pair both get it,
  // and if several notes share a pair the last one read stays.
  for (c->goTop(); !c->eof(); c->skip())
    for (const auto& n : notes)
      if (n.text("skl_cislo") == xb::alltrim(c->get("sklcis").str()) && n.text("kluc") == xb::alltrim(c->get("kluc").str()))
        c->replace("poznpol", Value::character(n.text("poznamka")));
}

// A loaded line appended with its reservation row.
void sklprvyd::pripojriadok(xb::Row& line) {
  xb::Cursor* c = skv();
  if (!c) return;
  // Taken before the append, so it equals the record number the line is about to get: with 3
  // records present it is 4.
  const double idr = double(c->reccount() + 1);
  line.set("idr_skv", Value::number(idr));
  c->appendRow(line);
  reservationRow(idr);
}

// The lines emptied before a load, their reservation rows with them.
void sklprvyd::vyprazdniriadky() {
  xb::Cursor* c = skv();
  if (!c) return;
  // Each reservation row is found through its line's id, so they have to go while the lines can
  // still be read.
  for (c->goTop(); !c->eof(); c->skip()) dropReservationRow(c->get("idr_skv").toDouble());
  emptyLines();
}

// --- record navigation ------------------------------------------------------

void sklprvyd::prvni() { krokzoznamu(Krok::prvy); }
void sklprvyd::posledny() { krokzoznamu(Krok::posledny); }
void sklprvyd::predosly() { krokzoznamu(Krok::predosly); }
void sklprvyd::dalsi() { krokzoznamu(Krok::dalsi); }

// Moves one step in the list the form was opened from and loads the document found there. Stepping
// past either end shows a message, goes back to the record it came from and leaves `key` empty, so
// the form keeps its present document.
void sklprvyd::krokzoznamu(Krok krok) {
  ui::FormSession in(this);
  // The grid is unbound while another data session is active, and bound again once that session
  // has been left.
  Grid.RecordSource.clear();
  std::string key;
  {
    // The list lives in session 1. The guard ends with this block, because the load below must
    // work in the form's own session; only `key` is carried out.
    xb::SessionGuard list(1);
    const char* alias = lobjed ? "objed" : "sdlisty";
    const char* col = lobjed ? "id_obj" : "id_dl";
    if (xb::Cursor* c = xb::session().cursor(alias)) {
      // 0 means that the list stood past its end, so there is no record to return to.
      const uint32_t was = c->eof() ? 0 : c->recno();
      const char* end = nullptr;
      if (krok == Krok::prvy) c->goTop();
      if (krok == Krok::posledny) c->goBottom();
      if (krok == Krok::predosly) {
        c->skip(-1);
        if (c->bof()) end = "Prvý záznam...";
      }
      if (krok == Krok::dalsi) {
        c->skip(1);
        if (c->eof()) end = "Posledný záznam...";
      }
      if (end) {
        if (was) c->go(was);
        // Shown without waiting for a key.
        xb::waitWindow(end, {.nowait = true});
      } else if (!c->eof() && !c->bof() && c->hasField(col)) {
        key = xb::alltrim(c->get(col).str());
      }
    }
  }
  Grid.RecordSource = "SKV";
  grid_zmeny();
  if (!key.empty()) {
    cdodlist = key;
    // The same flag that chose the list chooses the loader, so the key is always of the matching
    // kind.
    if (lobjed) natiahniobj(key);
    else natiahnidl(key);
  }
  Vyb_partner.Refresh();
}

}  // namespace trav
