/*
 * Computes the yearly overviews of turnover, with a row per partner, region, group or card and a
 * column per month, quarter and year. `Load` creates the work cursor, fills the partner list
 * `partv` and has the derived form append its empty rows. `naplngrid` then obtains the month rows
 * of the year, adds them up by `kluc` and writes them into the work row with the same
 * `klucriadku`, so the two keys must be formed alike. The month rows come from `s_sumdr`, which
 * takes its period from the variables `zac_ob` and `kon_ob` and leaves its result in `s_sumdrc`,
 * or from a server procedure. Choosing a unit or period merely binds the grid to other columns,
 * while another year needs a recount.
 */
#include "stockui/prehlady.h"

#include <cmath>
#include <set>
#include <thread>

#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "sqlproc/s_sqlproc.h"
#include "stockui/cursor_fields.h"
#include "stockui/expexcel.h"
#include "stockui/tepl.h"
#include "ui/model/registry.h"
#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/odbc/connection.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using Riadok = std::map<std::string, Value>;

namespace {

// Endings of the figure columns: three months, then their quarter, and the year last.
// `monthSuffix` and the quarter sums in `naplngrid` count on this order. Month 5 has index 4 + 4 /
// 3 = 5, which is "maj".
const char* kSuffix[17] = {"jan", "feb", "xar", "kv1", "apr", "maj", "jun", "kv2",   "jul",
                           "aug", "sep", "kv3", "okt", "nov", "dec", "kv4", "celkom"};
// The suffix of month m (1..12).
std::string monthSuffix(int m) { return kSuffix[(m - 1) + (m - 1) / 3]; }

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The text keeps its padding spaces, because codes are compared as stored; callers that need it
// trimmed do so themselves.
std::string txt(const Riadok& r, const char* name) {
  auto it = r.find(name);
  return it != r.end() && it->second.isText() ? it->second.str() : std::string();
}
// A figure; a driver may deliver a decimal column as its text.
double num(const Riadok& r, const char* name) {
  auto it = r.find(name);
  if (it == r.end() || it->second.isNull()) return 0;
  if (it->second.isNumeric()) return it->second.toDouble();
  return it->second.isText() ? xb::val(it->second.str()) : 0;
}
std::string ftext(const xb::Cursor& c, const char* name) { return fields::text(c, name); }
double fnum(const xb::Cursor& c, const char* name) { return fields::number(c, name); }
// Names are lowered so that `txt` and `num` find them; `sqlRows` does the same for server rows.
Riadok rowOf(const xb::Cursor& c) {
  Riadok r;
  for (const auto& f : c.fields()) r[xb::lower(f.name)] = c.get(f.name);
  return r;
}
// Begins with `value` as a text comparison that stops at the end of the value.
bool begins(const std::string& s, const std::string& value) {
  // Only the spaces at the end of `value` are dropped, so "AB " fits "AB1" but not "A". A blank
  // value fits everything, which is why callers test for it when it should mean something else.
  std::string v = xb::rtrim(value);
  return s.compare(0, v.size(), v) == 0;
}
// The movement kind as two characters ("02"), stored as a number or a text.
std::string kind2(const xb::Cursor& c) {
  // The number 2 and the text "2" both become "02" and so fall into the same sum. A table without
  // the column gives an empty kind.
  if (!c.hasField("druh_poh")) return "";
  Value v = c.get("druh_poh");
  if (v.isNumeric()) return two(int(v.toDouble()));
  return v.isText() ? xb::padl(xb::alltrim(v.str()), 2, "0") : "";
}

// Code widths differ from firm to firm. The cursors here take them from the same members, so that
// a code has equal padding wherever it is compared.
double appWidth(double startapp::*m, double def) {
  auto app = oapp();
  return app ? app.get()->*m : def;
}
bool sqlFirm() {
  auto app = oapp();
  return app && app->lsql;
}

// A table that is already open is returned as it stands, position included, so callers start with
// `goTop()`. Null means it could not be opened, and callers must test for it.
xb::Cursor* openOwn(const std::string& table) {
  auto& s = xb::session();
  if (xb::Cursor* c = s.cursor(table)) return c;
  if (!opendbf(table)) return nullptr;
  return s.cursor(table);
}

// The rows of a query on the firm's query connection; false when it failed.
bool sqlRows(const std::string& sql, std::vector<Riadok>& out) {
  auto app = oapp();
  if (!app) return false;
  // A fresh name per query keeps two results apart.
  const std::string name = "_obr" + xb::uniqueName();
  if (xb::odbc::exec(int(app->sqlhndl2), sql, name) < 0) return false;
  // The rows arrive either as a result set held under the name or as a cursor of that name. Both
  // are turned into the same maps and added to `out`, and the cursor is closed after copying.
  if (const xb::odbc::ResultSet* rs = xb::odbc::result(name)) {
    for (const auto& row : rs->rows) {
      Riadok r;
      for (size_t i = 0; i < rs->fields.size() && i < row.size(); ++i) r[xb::lower(rs->fields[i].name)] = row[i];
      out.push_back(std::move(r));
    }
    return true;
  }
  auto& s = xb::session();
  xb::Cursor* c = s.cursor(name);
  if (!c) return false;
  for (c->goTop(); !c->eof(); c->skip()) out.push_back(rowOf(*c));
  s.closeAlias(name);
  return true;
}

// Holds the replacement for the summary for the whole run; an empty function means none is set.
std::function<bool()>& sumdrOverride() {
  static std::function<bool()> f;
  return f;
}

}  // namespace

// Adds up the movements of the period by item, partner, direction and kind into a new `s_sumdrc`.
// Returns false when a period variable holds no date or `skl_poh` cannot be opened; without the
// cards in `druh_skl` it still succeeds, with their columns blank or 0.
bool s_sumdr_dbf() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  const Value zac = xb::vars().find("zac_ob") ? xb::vars().find("zac_ob")->value : Value::date(0);
  const Value kon = xb::vars().find("kon_ob") ? xb::vars().find("kon_ob")->value : Value::date(0);
  if (xb::typeLetter(zac) != 'D' || xb::typeLetter(kon) != 'D') return false;
  xb::Cursor* poh = openOwn("skl_poh");
  xb::Cursor* cards = openOwn("druh_skl");
  if (!poh) return false;
  struct Card {
    std::string skupina, mer_jed;
    double koefmj2 = 0, vaha = 0;
  };
  std::map<std::string, Card> card;
  // The cards are read once into a map, so that the output needs no search in the table. A card
  // number found twice keeps its last record.
  if (cards)
    for (cards->goTop(); !cards->eof(); cards->skip())
      if (!cards->deleted())
        card[ftext(*cards, "skl_cislo")] = {ftext(*cards, "skupina"), ftext(*cards, "mer_jed"), fnum(*cards, "koefmj2"),
                                            fnum(*cards, "vaha")};
  struct Sum {
    double vydaj = 0, prijem = 0, cena = 0, nakup = 0;
  };
  // The map's order is also the order of the output: item, then partner, direction and kind.
  std::map<std::tuple<std::string, std::string, std::string, std::string>, Sum> sums;  // item, partner, dir, kind
  for (poh->goTop(); !poh->eof(); poh->skip()) {
    if (poh->deleted()) continue;
    Value d = poh->get("datum");
    // Both ends of the period belong to it; a movement without a date value is left out.
    if (xb::typeLetter(d) != 'D' || d.julian() < zac.julian() || d.julian() > kon.julian()) continue;
    const std::string dir = xb::alltrim(ftext(*poh, "pr_vyd"));
    // When the table has the column `ob_partner`, it is used for all rows, also where it is blank.
    const std::string partner = poh->hasField("ob_partner") ? ftext(*poh, "ob_partner") : ftext(*poh, "partner");
    Sum& u = sums[{ftext(*poh, "skl_cislo"), partner, dir, kind2(*poh)}];
    // Every direction other than "V" counts as a receipt. The two values are quantity times price:
    // 3 pieces at a `pr_cena` of 2.50 add 7.50 to `cena`.
    const double q = fnum(*poh, "mnozstvo");
    (dir == "V" ? u.vydaj : u.prijem) += q;
    u.cena += q * fnum(*poh, "pr_cena");
    u.nakup += q * fnum(*poh, "nak_cena");
  }
  if (s.used("s_sumdrc")) s.closeAlias("s_sumdrc");
  using xb::dbf::field;
  const int wi = int(appWidth(&startapp::npmsklcis, 6)), wp = int(appWidth(&startapp::npmpartner, 4));
  auto& out = s.createCursor(
      "s_sumdrc",
      {field("skl_cislo", 'C', wi), field("partner", 'C', wp), field("pr_vyd", 'C', 1), field("druh_poh", 'C', 2),
       field("skupina", 'C', int(appWidth(&startapp::npmskup, 5))), field("mer_jed", 'C', 3),
       field("vydaj", 'N', 14, 3), field("prijem", 'N', 14, 3), field("cena", 'N', 14, 2), field("nakup", 'N', 14, 2),
       field("vydajmj2", 'N', 14, 3), field("vydajhm", 'N', 14, 3)});
  // A movement whose card is not found gets blank card data and factors of 0. The last two columns
  // convert the issued quantity: 4 issued with `koefmj2` 0.5 and `vaha` 1.2 give 2 and 4.8.
  // Receipts alone give 0 in both.
  for (const auto& [k, u] : sums) {
    const auto& [item, partner, dir, kind] = k;
    auto c = card.find(item);
    Card cd = c == card.end() ? Card{} : c->second;
    // The numbers are positions in the field list above; a field inserted there shifts them.
    out.append({{0, Value::character(item)},
                {1, Value::character(partner)},
                {2, Value::character(dir)},
                {3, Value::character(kind)},
                {4, Value::character(cd.skupina)},
                {5, Value::character(cd.mer_jed)},
                {6, Value::number(u.vydaj)},
                {7, Value::number(u.prijem)},
                {8, Value::number(u.cena)},
                {9, Value::number(u.nakup)},
                {10, Value::number(u.vydaj != 0 && cd.koefmj2 != 0 ? u.vydaj * cd.koefmj2 : 0)},
                {11, Value::number(u.vydaj != 0 && cd.vaha != 0 ? u.vydaj * cd.vaha : 0)}});
  }
  return true;
}

// A function set through `setSumdr` goes first, then the server for a firm kept there, then the
// tables. The server branch reads both period variables without testing for them, so they must be
// declared before the call, as `vypocitajdbf` does.
bool s_sumdr() {
  if (sumdrOverride()) return sumdrOverride()();
  if (sqlFirm()) {
    s_sqlproc p;
    return p.sql_s_sumdr(xb::vars().find("zac_ob")->value, xb::vars().find("kon_ob")->value, Value::number(0));
  }
  return s_sumdr_dbf();
}

// An empty function brings the normal summary back.
void setSumdr(std::function<bool()> f) { sumdrOverride() = std::move(f); }

// ---------------------------------------------------------------- base

obrmes_base::obrmes_base()
    : Cboobdobie(add<ui::ComboBox>("Cboobdobie")),
      Cboco(add<ui::ComboBox>("Cboco")),
      Cborok(add<ui::ComboBox>("Cborok")),
      Cmdprepocet(add<ui::cmdtoolbar>("Cmdprepocet")) {
  Caption = "Prehľad odberov a tržieb";
  lexport = true, lzakaznew = true, lzakazzmaz = true;
  cprgexport = "e_expexcel with 'ALL'";
  cprgsuma = "gg";
  defapodm = "SON";
  Timerrefr.Interval = 0;
  Cmdsuma.Picture = "sum.bmp";
  Cmdsuma.ToolTipText = "Aktualizácia skladových obratov";
  Cmdrezerva.Picture = "kasa1.bmp";
  Cmdrezerva.ToolTipText = "Odoslanie položiek do registračnej pokladne";
  Cmdprepocet.Picture = "refrbrow.bmp";
  Cmdprepocet.ToolTipText = "Spustí prepočet hodnôt ";
  Cmdprepocet.Enabled = false;
  // The first column is shown and the second, the bound one, gives the value: choosing "2.
  // švrťrok" yields "2", and the whole year by quarters yields "5".
  for (auto* c : {&Cboobdobie, &Cboco, &Cborok}) {
    c->Style = 2;
    c->ColumnCount = 2;
    c->BoundColumn = 2;
  }
  int row = 1;
  for (const char* t : {"1. švrťrok", "2. švrťrok", "3. švrťrok", "4. švrťrok", "Rok kvartálne"}) {
    Cboobdobie.AddListItem(t, row, 1);
    Cboobdobie.AddListItem(row < 5 ? std::to_string(row) : "5", row, 2);
    ++row;
  }
  Cboobdobie.onInteractiveChange = [this](ui::Control&) {
    zvolobdobie(Cboobdobie.Value.isText() ? Cboobdobie.Value.str() : "");
  };
  Cboco.onInteractiveChange = [this](ui::Control&) { zvoljednotku(Cboco.Value.isText() ? Cboco.Value.str() : ""); };
  Cborok.onInteractiveChange = [this](ui::Control&) { zvolrok(Cborok.Value.isText() ? Cborok.Value.str() : ""); };
  // After the base's save or revert the period and unit can be chosen again.
  for (ui::cmdtoolbar* b : {&Cmdsave, &Cmdrevert}) {
    // The base's handler is copied and called first; assigning `onClick` without it would lose the
    // save or revert itself.
    auto base = b->onClick;
    b->onClick = [this, base](ui::Control& c) {
      if (base) base(c);
      Cboobdobie.Enabled = Cboco.Enabled = true;
    };
  }
  // The button is enabled by `zvolrok` when the year changes and switches itself off once the
  // figures are up to date.
  Cmdprepocet.onClick = [this](ui::Control&) {
    naplngrid();
    Cmdprepocet.Enabled = false;
  };
  // Creates the seven column entries. The two text columns are bound right below; the figure
  // columns get their field and caption from `viazstlpce`.
  for (const char* c : {"colpartner", "colnazov", "coltjan", "coltfeb", "coltxar", "coltkv1", "coltcelkom"}) stlpce[c];
  stlpce["colpartner"] = {"partner", "Partner"};
  stlpce["colnazov"] = {"nazov", "Odberateľ"};
}

// The code of the row that collects partners not listed: zeros over the full code width, "0000"
// for a width of 4.
std::string obrmes_base::catchAll() const { return std::string(size_t(appWidth(&startapp::npmpartner, 4)), '0'); }

std::vector<xb::FieldDef> obrmes_base::polia() const {
  using xb::dbf::field;
  std::vector<xb::FieldDef> f = {field("skl_cislo", 'C', int(appWidth(&startapp::npmsklcis, 6))),
                                 field("skupina", 'C', int(appWidth(&startapp::npmskup, 5))),
                                 field("nazov", 'C', isObrmesn() ? 40 : 30),
                                 field("partner", 'C', int(appWidth(&startapp::npmpartner, 4))),
                                 field("pskupina", 'C', 3),
                                 field("region", 'C', 2),
                                 field("id_obret", 'C', 2),
                                 field("id_obz", 'C', 2),
                                 field("rozvoz", 'C', 8),
                                 field("sktext", 'C', 30),
                                 field("citlac", 'L')};
  if (isObrmesn()) f.push_back(field("obrskup", 'C', 2));
  // Four blocks of 17 figures: `t` quantity, `t2` quantity in the second unit, `hm` weight and
  // `st` value. `frm_obrmesn` has no weight block, and its `t2` holds whole numbers. `viazstlpce`
  // and `naplngrid` form the same names from block and ending, so a change here must be made there
  // too.
  std::vector<std::string> blocks = {"t", "t2"};
  if (!isObrmesn()) blocks.push_back("hm");
  blocks.push_back("st");
  for (const auto& b : blocks)
    for (const char* sfx : kSuffix) f.push_back(field(b + sfx, 'N', 12, isObrmesn() && b == "t2" ? 0 : 2));
  return f;
}

// The overview's partners by kind and the restriction settings, then the
// catch-all row.
void obrmes_base::partv() {
  auto& s = xb::session();
  if (s.used("partv")) s.closeAlias("partv");
  using xb::dbf::field;
  auto& pv = s.createCursor("partv", {field("partner", 'C', int(appWidth(&startapp::npmpartner, 4))),
                                      field("nazov", 'C', 40), field("pskupina", 'C', 3), field("region", 'C', 2),
                                      field("id_obret", 'C', 2), field("id_obz", 'C', 2)});
  const bool sales = prvyd == "V";
  // The choice restricts the list: 2 by partner group, 3 by region, 4 by both, and any other
  // number by neither. Sales and purchases have separate settings for it.
  const int choice = int(xb::setting<double>(sales ? "s_obrpar" : "s_obrpap", 1));
  const std::string psk =
      choice == 4 || sales ? xb::setting<std::string>("s_obrpsk", "") : xb::setting<std::string>("s_obrpsp", "");
  const std::string reg = xb::setting<std::string>("s_obrreg", "");
  // A blank setting does not let everyone through: it asks for partners that have some group at
  // all. With the setting "A" the group "A1" passes and "B1" does not. `byRegion` works the same
  // way.
  auto byGroup = [&](const std::string& g) {
    return xb::alltrim(psk).empty() ? !xb::alltrim(g).empty() : begins(g, psk);
  };
  auto byRegion = [&](const std::string& r) {
    return xb::alltrim(reg).empty() ? !xb::alltrim(r).empty() : begins(r, reg);
  };
  listed_.clear();
  partnerGroupRegion_.clear();
  std::vector<Riadok> partners;
  if (sqlFirm()) {
    if (!sqlRows("SELECT partner, nazov, pskupina, region, id_obret, id_obz, druh_part FROM partner ORDER BY partner",
                 partners))
      xb::messageBox("chyba pri nacitani partnerov...", xb::mb::IconStop);
  } else if (xb::Cursor* p = openOwn("partner")) {
    for (p->goTop(); !p->eof(); p->skip())
      if (!p->deleted()) partners.push_back(rowOf(*p));
  }
  for (const Riadok& p : partners) {
    const std::string code = txt(p, "partner"), druh = xb::alltrim(txt(p, "druh_part"));
    const std::string g = txt(p, "pskupina"), r = txt(p, "region");
    // Noted before the tests below, so partners left off the list have their group and region here
    // too. `naplngrid` needs them for month rows of any partner.
    partnerGroupRegion_[code] = {g, r};
    // Sales take partners whose kind ends in 'D', purchases those whose kind begins with it. "OD"
    // is listed for sales, "DO" for purchases, "D" for both and a blank kind for neither.
    if (sales ? (druh.empty() || druh.back() != 'D') : (druh.empty() || druh.front() != 'D')) continue;
    if ((choice == 2 || choice == 4) && !byGroup(g)) continue;
    if ((choice == 3 || choice == 4) && !byRegion(r)) continue;
    pv.append({{0, Value::character(code)},
               {1, Value::character(txt(p, "nazov"))},
               {2, Value::character(g)},
               {3, Value::character(r)},
               {4, Value::character(txt(p, "id_obret"))},
               {5, Value::character(txt(p, "id_obz"))}});
    listed_.push_back(code);
  }
  // The collecting row comes last, whatever the restriction, and is listed itself, so it is a
  // valid target in `naplngrid`.
  pv.append({{0, Value::character(catchAll())}, {1, Value::character("Ostatní")}});
  listed_.push_back(catchAll());
}

// One work row per partner of the list.
void obrmes_base::riadkypartnerov() {
  // Both cursors must exist already, which `Load` sees to. Group and region are copied along
  // because the criteria and keys of the work rows read them.
  auto& s = xb::session();
  xb::Cursor& w = s.need(calias);
  xb::Cursor& pv = s.need("partv");
  for (pv.goTop(); !pv.eof(); pv.skip())
    w.append({{w.fieldIndex("partner"), pv.get("partner")},
              {w.fieldIndex("nazov"), pv.get("nazov")},
              {w.fieldIndex("pskupina"), pv.get("pskupina")},
              {w.fieldIndex("region"), pv.get("region")},
              {w.fieldIndex("id_obret"), pv.get("id_obret")},
              {w.fieldIndex("id_obz"), pv.get("id_obz")}});
}

bool obrmes_base::Load() {
  xb::waitWindow("Príprava sumarizačnej tabuľky...", {.nowait = true});
  auto& s = xb::session();
  // The unique name keeps the cursors of two open overviews apart. A repeated `Load` reuses the
  // name and builds the cursor anew.
  if (calias.empty()) calias = "_" + xb::uniqueName();
  if (s.used(calias)) s.closeAlias(calias);
  s.createCursor(calias, polia());
  // The partner list has to stand before the rows, since the derived forms build theirs from
  // `partv`.
  partv();
  vytvorriadky();
  if (xb::Cursor* c = s.cursor(calias)) c->goTop();
  xb::waitClear();
  return true;
}

bool obrmes_base::Init() {
  // Both calls for an entry use the same `row`, the first for the text and the second for the
  // code, which then moves on. The optional units therefore leave no gaps.
  int row = 1;
  Cboco.AddListItem(xb::setting<std::string>("e_mena", "SK"), row, 1);
  Cboco.AddListItem("SK", row++, 2);
  Cboco.AddListItem("M.j.", row, 1);
  Cboco.AddListItem("MJ", row++, 2);
  if (!isObrmesn() && xb::setting<bool>("s_obrkg", false)) {
    Cboco.AddListItem("kg", row, 1);
    Cboco.AddListItem("KG", row++, 2);
  }
  const std::string mj2 = xb::setting<std::string>("s_obrmj2", "");
  if (!xb::alltrim(mj2).empty()) {
    Cboco.AddListItem(mj2, row, 1);
    Cboco.AddListItem("2M", row++, 2);
  }
  row = 1;
  // A fixed range of years, ending in 2019 for `frm_obrmesn` and in 2022 otherwise; a later year
  // needs the bound raised here.
  for (int y = 2011; y <= (isObrmesn() ? 2019 : 2022); ++y, ++row) {
    Cborok.AddListItem(std::to_string(y), row, 1);
    Cborok.AddListItem(std::to_string(y), row, 2);
  }
  nrok = int(xb::setting<double>("e_rok", nrok));
  // Selecting by value finds nothing in an empty list, so the three choosers are set after they
  // are filled.
  Cboobdobie.selectValue(Value::character(cobdobie));
  Cboco.selectValue(Value::character(cjednotka));
  Cborok.selectValue(Value::character(std::to_string(nrok)));
  viazstlpce();
  return true;
}

void obrmes_base::Destroy() {
  ui::frm_browser::Destroy();
  auto& s = xb::session();
  if (!calias.empty() && s.used(calias)) s.closeAlias(calias);
}

// Binds the figure columns by block and ending without touching the figures. With unit "MJ",
// period "2" and year 2015 the columns show `tapr`, `tmaj`, `tjun`, `tkv2` and `tcelkom`, the
// first headed "04.2015". In `frm_obrmesn` the unit "KG" falls to the value block, since there is
// no weight.
void obrmes_base::viazstlpce() {
  const std::string m = cjednotka == "MJ"                     ? "t"
                        : cjednotka == "2M"                   ? "t2"
                        : (cjednotka == "KG" && !isObrmesn()) ? "hm"
                                                              : "st";
  const std::string rok = std::to_string(nrok);
  stlpce["coltcelkom"] = {m + "celkom", "Rok " + rok};
  if (cobdobie == "5") {
    // With the whole year chosen, the three month columns and the quarter column carry the four
    // quarters.
    const char* cols[4] = {"coltjan", "coltfeb", "coltxar", "coltkv1"};
    for (int q = 1; q <= 4; ++q)
      stlpce[cols[q - 1]] = {m + "kv" + std::to_string(q), std::to_string(q) + ". kv. " + rok};
    return;
  }
  // A period that is no number reads as 0 and is taken as the first quarter.
  int q = std::clamp(int(xb::val(cobdobie)), 1, 4);
  const char* cols[3] = {"coltjan", "coltfeb", "coltxar"};
  for (int i = 0; i < 3; ++i) {
    // First month of the quarter plus i: for q = 2 the months are 3 * 1 + 0 + 1 = 4, then 5 and 6.
    int mon = 3 * (q - 1) + i + 1;
    stlpce[cols[i]] = {m + monthSuffix(mon), two(mon) + "." + rok};
  }
  stlpce["coltkv1"] = {m + "kv" + std::to_string(q), std::to_string(q) + ". kv. celkom"};
}

void obrmes_base::zvolobdobie(const std::string& v) {
  cobdobie = v;
  viazstlpce();
}

void obrmes_base::zvoljednotku(const std::string& v) {
  cjednotka = v;
  // The report goes with the unit, quantities or values; `frm_obrmesn` keeps its single report.
  if (!isObrmesn()) creports = v == "MJ" ? "OMs" : "OMk";
  viazstlpce();
}

// Changes the year and the headings at once. The figures follow when `naplngrid` runs, for which a
// real change of year enables the recount button.
void obrmes_base::zvolrok(const std::string& v) {
  int y = int(xb::val(v));
  if (y != nrok) {
    Cmdprepocet.Enabled = true;
  }
  nrok = y;
  viazstlpce();
}

bool obrmes_base::prejde(const Riadok&) const { return true; }

void obrmes_base::vypocitajmesiace() { vypocitajdbf(); }

// The twelve months through the turnover summary, the working period put
// back afterwards.
void obrmes_base::vypocitajdbf() {
  // The period variables are shared by the whole program and are overwritten for each month, so
  // their values are kept here and put back at the end. Variables that did not exist are left
  // behind holding an empty date.
  auto& s = xb::session();
  auto& v = xb::vars();
  const Value zac = v.find("zac_ob") ? v.find("zac_ob")->value : Value::date(0);
  const Value kon = v.find("kon_ob") ? v.find("kon_ob")->value : Value::date(0);
  using xb::dbf::field;
  std::vector<xb::FieldDef> f = {field("pr_vyd", 'C', 1),
                                 field("druh_poh", 'C', 2),
                                 field("partner", 'C', int(appWidth(&startapp::npmpartner, 4))),
                                 field("skupina", 'C', int(appWidth(&startapp::npmskup, 5))),
                                 field("skl_cislo", 'C', int(appWidth(&startapp::npmsklcis, 6))),
                                 field("mer_jed", 'C', 3),
                                 field("vydaj", 'N', 14, 3),
                                 field("prijem", 'N', 14, 3),
                                 field("cena", 'N', 14, 2),
                                 field("nakup", 'N', 14, 2),
                                 field("vydajmj2", 'N', 14, 3),
                                 field("vydajhm", 'N', 14, 3),
                                 field("pskupina", 'C', 3),
                                 field("region", 'C', 2),
                                 field("mesiac", 'N', 2)};
  if (isObrmesn()) f.push_back(field("obrskup", 'C', 2));
  auto& out = s.createCursor(csumrocny, f);
  // A caller's progress window (held in `otep`) is used and left to it.
  std::shared_ptr<frm_tepl> tep;
  bool vlastny = false;
  for (int m = 1; m <= 12; ++m) {
    const int32_t first = xb::makeDate(nrok, m, 1);
    // The last day is the day before the next month's first: for February 2012 that is 1 March
    // less one day, the 29th. December is set directly, as there is no month 13.
    const int32_t last = m == 12 ? xb::makeDate(nrok, 12, 31) : xb::makeDate(nrok, m + 1, 1) - 1;
    v.declarePublic("zac_ob").value = Value::date(first);
    v.declarePublic("kon_ob").value = Value::date(last);
    if (s.used("s_sumdrc")) s.closeAlias("s_sumdrc");
    // The window is fetched once, in the first month. `vlastny` remembers whether this run created
    // it, and only then is it released below.
    if (!tep) {
      bool novy = false;
      tep = otep("Sumarizácia skladových obratov...", &novy);
      vlastny = novy;
      if (novy) teplPause(500);
    }
    tep->zobraz("Sumarizácia skladových obratov " + xb::padl(std::to_string(m), 2) + "." + std::to_string(nrok),
                100.0 * m / 12);
    // A month whose summary fails is passed over; the others are still computed and its figures
    // stay 0.
    if (!s_sumdr()) continue;
    xb::Cursor* c = s.cursor("s_sumdrc");
    if (!c) continue;
    for (c->goTop(); !c->eof(); c->skip()) {
      if (c->deleted()) continue;
      const std::string dir = xb::alltrim(ftext(*c, "pr_vyd")), kind = xb::alltrim(ftext(*c, "druh_poh"));
      // Kind "09" counts in neither direction.
      if (kind == "09") continue;
      // Purchases take all remaining receipts. Sales take issues of kinds up to 2 and of "08":
      // "01", "02" and "08" pass, "03" does not. A blank kind reads as 0 and passes as well.
      if (prvyd == "P" ? dir != "P" : (dir != "V" || !(int(xb::val(kind)) <= 2 || kind == "08"))) continue;
      xb::Row r;
      // Copies by name whatever the summary offers. Partner group, region and category are not
      // among the columns of the table summary; the first two are added in `naplngrid`, the
      // category in `frm_obrmesn::vypocitajmesiace`.
      for (const auto& fd : f)
        if (c->hasField(fd.name)) r.set(fd.name, c->get(fd.name));
      r.set("mesiac", Value::number(m));
      out.appendRow(r);
    }
    s.closeAlias("s_sumdrc");
  }
  if (vlastny) uvolniotep();
  v.declarePublic("zac_ob").value = zac;
  v.declarePublic("kon_ob").value = kon;
}

// Sets the figures to 0, makes the month rows if those at hand do not fit, adds them up month by
// month, writes the sums into the work rows and derives quarters and year. Without the work cursor
// it does nothing.
void obrmes_base::naplngrid() {
  auto& s = xb::session();
  xb::Cursor* w = s.cursor(calias);
  if (!w) return;
  // No filter, every figure 0; the grid's filter holds again at the end.
  const std::string filter = w->filter();
  // Rows hidden by the grid's filter must be counted too. The origin is kept with the text because
  // `setFilter` takes both when the filter is put back.
  const xb::expr::Origin origin = w->filterOrigin();
  w->setFilter("");
  std::vector<std::string> figures;
  for (const auto& fd : w->fields()) {
    std::string n = xb::lower(fd.name);
    if (fd.type == 'N') figures.push_back(n);
  }
  // Needed because the later steps write only to rows that have a sum in the month; the rest would
  // keep the figures of the previous count.
  for (w->goTop(); !w->eof(); w->skip()) {
    std::vector<std::pair<std::string, Value>> zero;
    for (const auto& n : figures) zero.push_back({n, Value::number(0)});
    w->replace(zero);
  }
  // A new year (or a marked recount) computes the month rows.
  if (csumrocny.size() < 5 || csumrocny.substr(1, 4) != std::to_string(nrok) ||
      (isObrmesn() && static_cast<frm_obrmesn*>(this)->lpocitaj)) {
    if (!csumrocny.empty() && s.used(csumrocny)) s.closeAlias(csumrocny);
    std::string u = xb::uniqueName();
    // The name carries the year for the test above: 2015 gives "O2015" and up to four more
    // characters, and positions 1 to 4 are compared with `nrok`. The length is tested first there,
    // since taking a part of an empty name would throw.
    csumrocny = "O" + std::to_string(nrok) + u.substr(std::min<size_t>(6, u.size()), 4);
    ++nvypoctov;
    vypocitajmesiace();
  }
  // Work rows by key.
  std::map<std::string, uint32_t> rows;
  // `klucriadku` reads the record the work cursor stands on, so it must be called while walking
  // it. If two rows share a key, the later one receives the figures.
  for (w->goTop(); !w->eof(); w->skip()) rows[klucriadku()] = w->recno();
  std::set<std::string> listed(listed_.begin(), listed_.end());
  xb::Cursor* mr = s.cursor(csumrocny);
  const bool sql = sqlFirm();
  const bool t2Up = isObrmesn();
  // Reads the month rows twelve times, taking one month each time; without such a cursor the
  // figures stay 0.
  for (int m = 1; m <= 12 && mr; ++m) {
    xb::waitWindow("Zápis výsledkov (" + xb::padl(std::to_string(m), 2) + ")...", {.nowait = true});
    struct Sum {
      double t = 0, t2 = 0, hm = 0, st = 0;
    };
    std::map<std::string, Sum> sums;
    for (mr->goTop(); !mr->eof(); mr->skip()) {
      if (mr->deleted()) continue;
      Riadok r = rowOf(*mr);
      if (int(num(r, "mesiac")) != m) continue;
      if (!sql) {
        // Rows summed from the tables bring no partner group or region, so both come from the map
        // made in `partv`. A partner not found there gets blanks.
        auto p = partnerGroupRegion_.find(txt(r, "partner"));
        r["pskupina"] = Value::character(p == partnerGroupRegion_.end() ? "" : p->second.first);
        r["region"] = Value::character(p == partnerGroupRegion_.end() ? "" : p->second.second);
      }
      // Tested before the partner may be replaced below, so that a criterion on partners sees the
      // real code and not the collecting one.
      if (!prejde(r)) continue;
      // In `frm_obrmes`, a partner off the list goes to the collecting row, unless `chlpolozky` is
      // set; the rows then keep their partner.
      if (!isObrmesn() && !static_cast<frm_obrmes*>(this)->chlpolozky.empty()) {
      } else if (!isObrmesn() && !listed.count(txt(r, "partner"))) {
        r["partner"] = Value::character(catchAll());
      }
      Sum& u = sums[kluc(r)];

      // Sales count issued quantities and selling value, purchases received quantities and
      // purchase value.
      u.t += num(r, prvyd == "V" ? "vydaj" : "prijem");
      u.t2 += num(r, "vydajmj2");
      // Server rows of a card kept in kilograms weigh what they hold.
      u.hm += hmzmnozstva_ && xb::upper(xb::alltrim(txt(r, "mer_jed"))) == "KG" ? num(r, "vydaj") : num(r, "vydajhm");
      u.st += num(r, prvyd == "V" ? "cena" : "nakup");
    }
    const std::string sfx = monthSuffix(m);
    for (const auto& [k, u] : sums) {
      auto it = rows.find(k);

      // A sum whose key has no work row does not appear in the overview.
      if (it == rows.end()) continue;
      w->go(it->second);
      // `zaokhore` with 0 places gives the whole number that the `t2` columns of `frm_obrmesn`
      // hold, as they have no decimals.
      std::vector<std::pair<std::string, Value>> put = {{"t" + sfx, Value::number(u.t)},
                                                        {"t2" + sfx, Value::number(t2Up ? zaokhore(u.t2, 0) : u.t2)},
                                                        {"st" + sfx, Value::number(u.st)}};
      if (!isObrmesn()) put.push_back({"hm" + sfx, Value::number(u.hm)});
      w->replace(put);
    }
  }
  // Quarters and the year.
  std::vector<std::string> blocks = {"t", "t2"};
  if (!isObrmesn()) blocks.push_back("hm");
  blocks.push_back("st");
  for (w->goTop(); !w->eof(); w->skip()) {
    std::vector<std::pair<std::string, Value>> put;
    // Works from the figures as stored in the month columns, so a quarter agrees with the months
    // beside it, and the year is the sum of its quarters. For q = 1 the endings at 4, 5 and 6 are
    // read: "apr", "maj" and "jun".
    for (const auto& b : blocks) {
      double year = 0;
      for (int q = 0; q < 4; ++q) {
        double kv = 0;
        for (int i = 0; i < 3; ++i) kv += fnum(*w, (b + kSuffix[q * 4 + i]).c_str());
        put.push_back({b + "kv" + std::to_string(q + 1), Value::number(kv)});
        year += kv;
      }
      put.push_back({b + "celkom", Value::number(year)});
    }
    w->replace(put);
  }
  // With this setting on, `rozvoz` is copied from the partner table by partner code; rows whose
  // code is not found there keep what they have.
  if (xb::setting<bool>("s_rozv", false))
    if (xb::Cursor* p = openOwn("partner")) {
      std::map<std::string, std::string> run;
      for (p->goTop(); !p->eof(); p->skip())
        if (!p->deleted()) run[ftext(*p, "partner")] = ftext(*p, "rozvoz");
      for (w->goTop(); !w->eof(); w->skip())
        if (auto it = run.find(ftext(*w, "partner")); it != run.end())
          w->replace("rozvoz", Value::character(it->second));
    }
  // The mark has done its work; if it stayed, each call would compute the whole year again.
  if (isObrmesn()) static_cast<frm_obrmesn*>(this)->lpocitaj = false;
  // Put back after the last write, so that no row drops out of view while the loops still walk the
  // cursor.
  w->setFilter(filter, origin);
  w->goTop();
  xb::waitClear();
}

// Returns false when export is switched off or the work cursor is not open. A command text without
// a quoted part gives an empty row choice.
bool obrmes_base::exportuj(const std::string& subor) {
  auto& s = xb::session();
  if (!lexport || calias.empty() || !s.used(calias)) return false;
  // "e_expexcel with 'ALL'": the quoted argument chooses the rows.
  std::string rozsah;
  if (size_t a = cprgexport.find('\''); a != std::string::npos)
    if (size_t b = cprgexport.find('\'', a + 1); b != std::string::npos) rozsah = cprgexport.substr(a + 1, b - a - 1);
  xb::SelectGuard keep;
  // The export is given no alias, so the work cursor has to be the selected one.
  s.select(calias);
  return e_expexcel(rozsah, subor);
}

void obrmes_base::zmenahodnoty() {
  // The chosen code is lowered and trimmed, since the criteria are compared in that form:
  // "PARTSKUP_" becomes "partskup_". It is set before the base's part runs, which then finds the
  // new criterion.
  chlkriterium = xb::lower(xb::alltrim(Olecbo.Value.isText() ? Olecbo.Value.str() : ""));
  ui::frm_browser::zmenahodnoty();
}

// Only with cards as rows does the choice become the criterion. The other row kinds were fixed by
// `chlkriterium` when the rows were built, so it must stay as it is, and the choice just swaps the
// two text columns: a code beginning with "PARTV" shows the stock groups, any other the partners.
void frm_obrmes::zmenahodnoty() {
  if (rezim_ == Rezim::Karty) {
    obrmes_base::zmenahodnoty();
    return;
  }
  const std::string code = xb::upper(xb::alltrim(Olecbo.Value.isText() ? Olecbo.Value.str() : ""));
  if (code.rfind("PARTV", 0) == 0) {
    stlpce["colpartner"] = {"skupina", "Skup."};
    stlpce["colnazov"] = {"sktext", "Názov"};
  } else {
    stlpce["colpartner"] = {"partner", "Partner"};
    stlpce["colnazov"] = {"nazov", "Odberateľ"};
  }
  ui::frm_browser::zmenahodnoty();
}

// Translates the criterion into a column of the work rows and the value chosen in the tree. The
// value also goes to `chlhodnota`, by which `prejde` tests the month rows. False means the
// criterion needs no recount.
bool obrmes_base::hodnotakriteria(std::string& value, std::string& column) {
  const std::string& k = chlkriterium;
  if (k == "partskup_")
    column = "pskupina";
  else if (k == "partv_")
    column = "partner";
  else if (k == "region_")
    column = "region";
  else
    return false;
  value = chlhodnota = ctreehodnota;
  return true;
}

// Adds the stock group and its category to the criteria; the rest is left to the base.
bool frm_obrmesn::hodnotakriteria(std::string& value, std::string& column) {
  if (chlkriterium == "skl_skup_" || chlkriterium == "skup_")
    column = "skupina";
  else if (chlkriterium == "s_obrskup_")
    column = "obrskup";
  else
    return obrmes_base::hodnotakriteria(value, column);
  value = chlhodnota = ctreehodnota;
  return true;
}

// With groups as rows the restriction comes from the filter list instead of the tree: the first
// live condition on `partner` that is marked as used. If there is none, `cpartner` stays empty and
// `prejde` lets all partners through.
bool frm_obrmes::hodnotakriteria(std::string& value, std::string& column) {
  if (chlkriterium != "skupina_") return obrmes_base::hodnotakriteria(value, column);
  // The partner of the filter list's first partner condition in force.
  cpartner.clear();
  if (xb::Cursor* c = xb::session().cursor(cdabafilter))
    for (c->goTop(); !c->eof(); c->skip())
      if (!c->deleted() && xb::lower(xb::alltrim(ftext(*c, "pole"))) == "partner" && c->hasField("pouzit") &&
          c->get("pouzit").asBool()) {
        cpartner = xb::alltrim(ftext(*c, "hodnota"));
        break;
      }
  value = cpartner;
  column = "partner";
  return true;
}

void obrmes_base::activatefilter() {
  std::string value, column;
  if (hodnotakriteria(value, column)) {
    auto& s = xb::session();
    if (xb::Cursor* w = s.cursor(calias)) {
      const uint32_t keep = w->eof() || w->bof() ? 0 : w->recno();
      // With the filter off the value reaches all work rows. `naplngrid` then has no filter to put
      // back, and the base's step follows on the finished figures.
      w->setFilter("");
      for (w->goTop(); !w->eof(); w->skip()) w->replace(column, Value::character(value));
      w->goTop();
      if (keep) w->go(keep);
      if (w->eof()) w->goTop();
    }
    naplngrid();
  }
  ui::frm_browser::activatefilter();
}

void obrmes_base::upravvelkost() {
  ui::frm_browser::upravvelkost();
  // The choosers where the toolbar began, the base toolbar after them.
  int x = tlbbrowser.Left;
  for (ui::Control* c : std::vector<ui::Control*>{&Cboobdobie, &Cboco, &Cborok, &Cmdprepocet}) {
    c->Left = x;
    c->Top = tlbbrowser.Top;
    x += c->Width + 2;
  }
  tlbbrowser.Left = x;
}

void obrmes_base::do_tlac() {
  auto& s = xb::session();
  xb::Cursor* w = s.cursor(calias);
  if (!w) return;
  if (s.used("s_obrmes")) s.closeAlias("s_obrmes");
  std::vector<xb::FieldDef> f = w->fields();
  // Offsets and bit positions describe the record layout of the work cursor; they are cleared so
  // that the copy gets a layout of its own.
  for (auto& d : f) d.offset = 0, d.nullBit = -1, d.lengthBit = -1;
  auto& out = s.createCursor("s_obrmes", f);
  const uint32_t keep = w->recno();
  // Unlike `naplngrid`, the walk leaves the grid's filter in force, so the report receives the
  // rows the user sees. The record the grid stood on is restored afterwards.
  for (w->goTop(); !w->eof(); w->skip()) out.appendRow(w->scatterRow());
  if (keep) w->go(keep);
  const std::string rok = Cborok.DisplayValue().empty() ? std::to_string(nrok) : Cborok.DisplayValue();
  // The title reaches the report through this variable. Units other than "MJ" all get the title
  // for sales values.
  xb::vars().declarePublic("e_tltit").value = Value::character(
      (cjednotka == "MJ" ? "Mesačné odbery v m.j. za rok " : "Mesačné tržby podľa položiek za rok ") + rok);
  // The base's print step: the report chooser over the overview's list.
  ui::doForm("e_reposa", {Value::character(creports), Value::character(crepodaba)});
}

// ---------------------------------------------------------------- frm_obrmesn

frm_obrmesn::frm_obrmesn() {
  grddefapolia = "region,nazov,tjan,tfeb,txar,tkv1,tcelkom";
  creports = "OMo";
  crepodaba = "sklarepo";
}

// The mark makes `naplngrid` compute the month rows again even though the year is the same.
void frm_obrmesn::vhodnota_assign(const std::string& v) {
  ctreehodnota = v;
  lpocitaj = true;
}

void frm_obrmesn::naplngrid() { obrmes_base::naplngrid(); }

void frm_obrmesn::vytvorriadky() {
  auto& s = xb::session();
  xb::Cursor& w = s.need(calias);
  // The kind of row follows `czaklclen`: regions, partner groups or, for any other value,
  // partners. The code must stand in the column that `klucriadku` reads for that kind.
  if (czaklclen == "REG") {
    std::vector<std::pair<std::string, std::string>> regv;
    if (xb::Cursor* r = openOwn("partreg"))
      for (r->goTop(); !r->eof(); r->skip())
        if (!r->deleted()) regv.push_back({ftext(*r, "region"), ftext(*r, "nazov")});
    regv.push_back({"XX", "Ostatní"});
    for (const auto& [code, name] : regv)
      w.append({{w.fieldIndex("partner"), Value::character(code)},
                {w.fieldIndex("region"), Value::character(code)},
                {w.fieldIndex("nazov"), Value::character(name)}});
  } else if (czaklclen == "PSK") {
    // One row per partner group, the catch-all group last; like the region
    // rows the code also stands in `partner`.
    std::vector<std::pair<std::string, std::string>> pskv;
    if (xb::Cursor* g = openOwn("partskup"))
      for (g->goTop(); !g->eof(); g->skip())
        if (!g->deleted()) pskv.push_back({ftext(*g, "pskupina"), ftext(*g, "nazov")});
    pskv.push_back({"XX", "Ostatní"});
    for (const auto& [code, name] : pskv)
      w.append({{w.fieldIndex("partner"), Value::character(code)},
                {w.fieldIndex("pskupina"), Value::character(code)},
                {w.fieldIndex("nazov"), Value::character(name)}});
  } else {
    riadkypartnerov();
  }
  // Categories of stock groups.
  bool categories = false;
  if (xb::Cursor* g = openOwn("skl_skup"))
    for (g->goTop(); !g->eof(); g->skip())
      if (!g->deleted() && !xb::alltrim(ftext(*g, "obrskup")).empty()) categories = true;
  bool list = false;
  if (xb::Cursor* o = openOwn("s_obrskup")) {
    o->goTop();
    list = !o->eof();
  }
  // Without any group assigned to a category the switch goes off; with assignments and a filled
  // list `s_obrskup` it goes on. With assignments but an empty list it keeps the value it had. The
  // outcome is published in `s_skukat`.
  if (!categories)
    lskukat = false;
  else if (list)
    lskukat = true;
  xb::vars().declarePublic("s_skukat").value = Value::logical(lskukat);
}

// Must pick the same column, trimmed in the same way, as `klucriadku` below, or the sums would
// find no row. This one reads a month row, the other the current work row.
std::string frm_obrmesn::kluc(const Riadok& m) const {
  if (czaklclen == "REG") return xb::alltrim(txt(m, "region"));
  if (czaklclen == "PSK") return xb::alltrim(txt(m, "pskupina"));
  return txt(m, "partner");
}
std::string frm_obrmesn::klucriadku() const {
  xb::Cursor& w = xb::session().need(calias);
  if (czaklclen == "REG") return xb::alltrim(ftext(w, "region"));
  if (czaklclen == "PSK") return xb::alltrim(ftext(w, "pskupina"));
  return ftext(w, "partner");
}

// Without a criterion or a value all rows count. Otherwise the column must begin with the value,
// so a shorter code covers all the longer ones under it.
bool frm_obrmesn::prejde(const Riadok& m) const {
  if (chlkriterium.empty() || chlhodnota.empty()) return true;
  const std::string& k = chlkriterium;
  if (k == "skup_" || k == "skl_skup_") return begins(txt(m, "skupina"), chlhodnota);
  if (k == "s_obrskup_") return begins(txt(m, "obrskup"), chlhodnota);
  if (k == "partskup_") return begins(txt(m, "pskupina"), chlhodnota);
  if (k == "partv_") return begins(txt(m, "partner"), chlhodnota);
  // For other criteria the column name is the criterion without its underscores: "region_" tests
  // `region`.
  std::string col;
  for (char c : k)
    if (c != '_') col += c;
  // A column the month rows do not have restricts nothing.
  auto it = m.find(col);
  if (it == m.end() || !it->second.isText()) return true;
  return begins(it->second.str(), chlhodnota);
}

// Once the months are computed, the rows get their stock group's category. Two spaces, the full
// width of the column, stand for none, also when categories are switched off.
void frm_obrmesn::vypocitajmesiace() {
  vypocitajdbf();
  auto& s = xb::session();
  xb::Cursor* mr = s.cursor(csumrocny);
  if (!mr) return;
  std::map<std::string, std::string> cat;
  if (lskukat)
    if (xb::Cursor* g = openOwn("skl_skup"))
      for (g->goTop(); !g->eof(); g->skip())
        if (!g->deleted()) cat[ftext(*g, "skupina")] = ftext(*g, "obrskup");
  for (mr->goTop(); !mr->eof(); mr->skip()) {
    auto it = cat.find(ftext(*mr, "skupina"));
    mr->replace("obrskup", Value::character(lskukat && it != cat.end() ? it->second : "  "));
  }
}

// ---------------------------------------------------------------- frm_obrmes

frm_obrmes::frm_obrmes() {
  grddefapolia = "partner,nazov,tjan,tfeb,txar,tkv1,tcelkom";
  creports = "OM";
  crepodaba = "sklarepo";
}

bool frm_obrmes::Init() {
  // The base binds the figure columns first. It leaves the two text columns alone, so the binding
  // made here also survives later changes of unit or period.
  obrmes_base::Init();
  if (chlkriterium == "skupina_") {
    stlpce["colpartner"] = {"skupina", "Skup."};
    stlpce["colnazov"] = {"sktext", "Názov"};
  }
  return true;
}

// Decides the kind of rows and records it in `rezim_`, which the keys and `zmenahodnoty` follow
// afterwards. The order of the tests counts: the criteria for partners and groups go before
// `chlpolozky`, and partner with group is what remains.
void frm_obrmes::vytvorriadky() {
  auto& s = xb::session();
  xb::Cursor& w = s.need(calias);
  // Gives the live stock groups sorted by code. When only planned ones are asked for, a table
  // without the column `plantrzby` yields none.
  auto groups = [&](bool onlyPlanned) {
    std::vector<std::pair<std::string, std::string>> out;
    if (xb::Cursor* g = openOwn("skl_skup")) {
      for (g->goTop(); !g->eof(); g->skip())
        if (!g->deleted() && (!onlyPlanned || (g->hasField("plantrzby") && g->get("plantrzby").asBool())))
          out.push_back({ftext(*g, "skupina"), ftext(*g, "text")});
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  xb::Cursor& pv = s.need("partv");
  if (chlkriterium == "partner_") {
    rezim_ = Rezim::Partneri;
    riadkypartnerov();
  } else if (chlkriterium == "skupina_") {
    rezim_ = Rezim::Skupiny;
    for (const auto& [code, text] : groups(false))
      w.append({{w.fieldIndex("skupina"), Value::character(code)}, {w.fieldIndex("sktext"), Value::character(text)}});
  } else if (chlpolozky == "skl_cislo") {
    rezim_ = Rezim::Karty;
    std::vector<std::tuple<std::string, std::string, std::string>> cards;
    if (sqlFirm()) {
      std::vector<Riadok> rows;
      if (!sqlRows("SELECT skl_cislo, druh, skupina FROM druh_skl ORDER BY skl_cislo", rows))
        xb::messageBox("Chyba pri nacitani skladovych kariet ...", xb::mb::IconStop);
      for (const Riadok& r : rows) cards.push_back({txt(r, "skl_cislo"), txt(r, "druh"), txt(r, "skupina")});
    } else if (xb::Cursor* c = openOwn("druh_skl")) {
      for (c->goTop(); !c->eof(); c->skip())
        if (!c->deleted()) cards.push_back({ftext(*c, "skl_cislo"), ftext(*c, "druh"), ftext(*c, "skupina")});
    }
    // Brings the cards into order of their number whichever source they came from.
    std::sort(cards.begin(), cards.end());
    for (const auto& [item, name, group] : cards)
      w.append({{w.fieldIndex("skl_cislo"), Value::character(item)},
                {w.fieldIndex("nazov"), Value::character(name)},
                {w.fieldIndex("skupina"), Value::character(group)}});
  } else {
    rezim_ = Rezim::PartnerSkupina;
    if (sqlFirm()) return;  // too many rows to build on a server firm
    // The value 2 limits the rows to groups marked as planned; it has no effect when categories
    // are used.
    const bool planned = int(xb::setting<double>("s_obrsku", 0)) == 2;
    std::vector<std::pair<std::string, std::string>> entries;
    if (lskukat) {
      // The set gives each category once and in order, however many groups share it. A category
      // missing from `s_obrskup` still gets its rows, with a blank name.
      std::set<std::string> cats;
      if (xb::Cursor* g = openOwn("skl_skup"))
        for (g->goTop(); !g->eof(); g->skip())
          if (!g->deleted() && !xb::alltrim(ftext(*g, "obrskup")).empty()) cats.insert(ftext(*g, "obrskup"));
      std::map<std::string, std::string> names;
      if (xb::Cursor* o = openOwn("s_obrskup"))
        for (o->goTop(); !o->eof(); o->skip()) names[ftext(*o, "obrskup")] = ftext(*o, "nazov");
      for (const auto& c : cats) entries.push_back({c, names.count(c) ? names[c] : ""});
    } else {
      entries = groups(planned);
    }
    // One row per partner and code, even if a source holds either twice. The number of rows is the
    // product of both lists: 200 partners and 30 groups make 6000.
    std::set<std::pair<std::string, std::string>> made;
    for (const auto& [code, name] : entries) {
      xb::waitWindow(" moment ..." + name, {.nowait = true});
      for (pv.goTop(); !pv.eof(); pv.skip()) {
        const std::string partner = pv.get("partner").str();
        if (!made.insert({partner, code}).second) continue;
        w.append({{w.fieldIndex("partner"), Value::character(partner)},
                  {w.fieldIndex("skupina"), Value::character(code)},
                  {w.fieldIndex("nazov"), pv.get("nazov")},
                  {w.fieldIndex("sktext"), Value::character(name)},
                  {w.fieldIndex("pskupina"), pv.get("pskupina")},
                  {w.fieldIndex("region"), pv.get("region")}});
      }
    }
  }
}

// The key fits the kind of rows; for partner with group the two are joined by a bar, as in
// "0012|A". Stock groups are trimmed here and in `klucriadku`, partners and cards are compared as
// stored.
std::string frm_obrmes::kluc(const Riadok& m) const {
  switch (rezim_) {
    case Rezim::Karty:
      return txt(m, "skl_cislo");
    case Rezim::Partneri:
      return txt(m, "partner");
    case Rezim::Skupiny:
      return xb::alltrim(txt(m, "skupina"));
    case Rezim::PartnerSkupina:
      return txt(m, "partner") + "|" + xb::alltrim(txt(m, "skupina"));
  }
  return {};
}
std::string frm_obrmes::klucriadku() const {
  xb::Cursor& w = xb::session().need(calias);
  switch (rezim_) {
    case Rezim::Karty:
      return ftext(w, "skl_cislo");
    case Rezim::Partneri:
      return ftext(w, "partner");
    case Rezim::Skupiny:
      return xb::alltrim(ftext(w, "skupina"));
    case Rezim::PartnerSkupina:
      return ftext(w, "partner") + "|" + xb::alltrim(ftext(w, "skupina"));
  }
  return {};
}

// With groups as rows the partner from the filter list decides. Unlike in `frm_obrmesn`, a
// criterion not named here restricts nothing.
bool frm_obrmes::prejde(const Riadok& m) const {
  const std::string& k = chlkriterium;
  if (k == "skupina_") return xb::alltrim(cpartner).empty() || begins(txt(m, "partner"), cpartner);
  if (k.empty() || chlhodnota.empty()) return true;
  if (k == "partskup_") return begins(txt(m, "pskupina"), chlhodnota);
  if (k == "region_") return begins(txt(m, "region"), chlhodnota);
  if (k == "partv_" || k == "partner_") return begins(txt(m, "partner"), chlhodnota);
  return true;
}

void frm_obrmes::vypocitajmesiace() {
  auto& s = xb::session();
  if (sqlFirm()) {
    // On a server the month rows come from a procedure that is handed the name `csumrocny`.
    // `hmzmnozstva_` is set only after it succeeds, and makes `naplngrid` take the issued quantity
    // of cards kept in "KG" as their weight. A failed call ends here with the mark off.
    s_sqlproc p;
    hmzmnozstva_ = false;
    if (!p.sql_csumrocny(Value::character(std::to_string(nrok)), Value::character(prvyd), Value::character(csumrocny)))
      return;
    hmzmnozstva_ = true;
  } else {
    hmzmnozstva_ = false;
    vypocitajdbf();
  }
  // With categories on, `vytvorriadky` built its rows from category codes, so the stock group in
  // the month rows is replaced by its category; otherwise the keys would not meet. Groups not
  // found in the table keep their own code.
  if (!lskukat) return;
  xb::Cursor* mr = s.cursor(csumrocny);
  if (!mr) return;
  std::map<std::string, std::string> cat;
  if (xb::Cursor* g = openOwn("skl_skup"))
    for (g->goTop(); !g->eof(); g->skip())
      if (!g->deleted()) cat[ftext(*g, "skupina")] = ftext(*g, "obrskup");
  for (mr->goTop(); !mr->eof(); mr->skip())
    if (auto it = cat.find(ftext(*mr, "skupina")); it != cat.end())
      mr->replace("skupina", Value::character(it->second));
}

XB_DEFINE_CLASS(obrmes_base, ui::frm_browser, b) {
  b.prop("prvyd", &obrmes_base::prvyd)
      .prop("nrok", &obrmes_base::nrok)
      .prop("chlkriterium", &obrmes_base::chlkriterium);
  b.prop("chlhodnota", &obrmes_base::chlhodnota).prop("csumrocny", &obrmes_base::csumrocny);
  b.prop("lskukat", &obrmes_base::lskukat);
}
XB_DEFINE_CLASS(frm_obrmesn, obrmes_base, b) {
  b.prop("czaklclen", &frm_obrmesn::czaklclen).prop("lpocitaj", &frm_obrmesn::lpocitaj);
}
XB_DEFINE_CLASS(frm_obrmes, obrmes_base, b) {
  b.prop("chlpolozky", &frm_obrmes::chlpolozky).prop("cpartner", &frm_obrmes::cpartner);
}

void registerOverviews() {
  // Called each time, ahead of the test; below it, one registered form stands for both.
  registerProgressWindow();
  if (xb::classRegistered("frm_obrmesn")) return;
  xb::registerClass<frm_obrmesn>("frm_obrmesn");
  xb::registerClass<frm_obrmes>("frm_obrmes");
}

}  // namespace trav
