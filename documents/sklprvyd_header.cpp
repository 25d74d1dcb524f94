// The header side of the stock document form: the choosers' lists, the
// enabling of posting, printing and the warehouse chooser by the document's
// content, and the stock of the lines in the chosen warehouse.
#include <algorithm>
#include <map>

#include "documents/sklprvyd.h"
#include "documents/e_dphset.h"
#include "documents/sklprvyd_rows.h"
#include "ui/model/registry.h"
#include "frame/opendbf.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// The form's engine: its "document has lines" flag acts in the form.
class prvskladengine : public skladengine {
 public:
  // Empty until pripravvyber fills it. The override below stores the flag first and calls this
  // second, so a handler already sees the engine with its new value.
  std::function<void(bool)> naZmenu;
  void lcinieprazdny_assign(bool v) override {
    lcinieprazdny = v;
    if (naZmenu) naZmenu(v);
  }
};

}  // namespace

// pripravvyber looks for this very class behind Skl. With an engine of another class its cast
// gives null and the form is not told when the lines come or go.
std::shared_ptr<skladengine> sklprvyd::novyengine() { return std::make_shared<prvskladengine>(); }

// Sets the handlers and the visibility that depend on prvyd, lobjed, lponuka and the settings. It
// belongs to the start of the form and should run once: each run wraps the partner's onValid
// again, so after a second one tttpartner would run twice for one validation.
void sklprvyd::pripravvyber() {
  if (auto* e = dynamic_cast<prvskladengine*>(Skl.get()))
    e->naZmenu = [this](bool v) { lcinieprazdny_assign(v); };
  Cmdceny.Caption = "Pr. ceny";
  Cmdceny.ToolTipText = "Zaktualizuje predajné ceny zo skladových kariet";
  Cmdceny.Visible = false;
  // The text argument makes cbocenuroven_zmena reprice all lines, in edit mode too. The combo's
  // own handler passes nothing and so falls under the limits checked there.
  Cmdceny.onClick = [this](ui::Control&) { cbocenuroven_zmena(Value::character("C")); };
  Cbocenuroven.onInteractiveChange = [this](ui::Control&) { cbocenuroven_zmena(); };
  Txtdatum.onValid = [this](ui::Control&) { return txtdatum_valid(); };
  Vyb_zak.onLostFocus = [this](ui::Control&) { vyb_zak_zmena(); };
  const bool plnen = xb::setting<bool>("o_plnen", false);
  if (prvyd == "P" && !lobjed && !plnen) Txtobj.Visible = false;
  // The invoice number as wide as the installation keeps it.
  if (auto app = oapp()) Txtfaktura.MaxLength = int(app->npmfa);
  // Delivery runs: the picker on issues, the generated run's number instead.
  const bool issue = prvyd == "V" && !lobjed;
  const bool rozgen = xb::setting<bool>("s_rozgen", false);
  Vyb_rozv.Visible = issue && xb::setting<bool>("s_rozv", false) && !rozgen;
  Txtidrozvoz.Visible = issue && !lponuka && rozgen;
  // The partner's Track and Trace codes as soon as the partner is chosen.
  if (auto valid = Vyb_partner.txtprij.onValid)
    Vyb_partner.txtprij.onValid = [this, valid](ui::Control& c) {
      // The earlier validator runs first and its answer is what the field gets; the lookup of the
      // codes neither changes it nor waits for a true one.
      const bool ok = valid(c);
      if (xb::setting<bool>("e_tat", false)) tttpartner();
      return ok;
    };
  Cmdobjvyb.Caption = "...";
  Cmdobjvyb.TabStop = false;
  Cmdobjvyb.Visible = prvyd == "P" && plnen;
  Cmdobjvyb.Left = Txtobj.Left + Txtobj.Width + 2, Cmdobjvyb.Top = Txtobj.Top, Cmdobjvyb.Width = 20;
  Cmdobjvyb.onClick = [this](ui::Control&) { cmdobjvyb_click(); };
  Txtobj.onLostFocus = [this](ui::Control&) { txtobj_valid(); };
  // F2 in the order number of a receipt: the chooser button takes the focus and its click.
  Txtobj.onKeyPress = [this](ui::Control& c, int code, int) {
    if (code != -1 || prvyd != "P" || !Cmdobjvyb.Visible || !Cmdobjvyb.Enabled) return;
    c.NoDefault();
    Cmdobjvyb.SetFocus();
    Cmdobjvyb.press();
  };
  // Everything that is not a receipt takes the issue side here, so a form with prvyd "R" also gets
  // "V".
  Vobratu.prvyd = prvyd == "P" ? "P" : "V";
  Vskladu.naplnlist();
  Vobratu.naplnlist();
}

// Reached through the engine's hook, with true when the document has lines. For an issue with
// stock checking the warehouse is open while there are no lines and locked once there are some;
// other documents only have their buttons switched.
void sklprvyd::lcinieprazdny_assign(bool v) {
  const bool issue = prvyd == "V" && !lobjed;
  // No delivery note of a document without lines. The document print stays
  // enabled so that Ctrl+K can take the focus there from an empty grid.
  if (auto* dl = member<ui::cmdcommandbutton>("Cmddl")) dl->Enabled = v;
  if (!v) {
    // An empty document can be posted only while an existing one is being edited, outside the
    // archive. A new one without lines keeps the button disabled.
    Cmdzarad.Enabled = lrezimupravy && !larchiv;
    if (issue && Skl->lkontrolastavu) {
      lpovolzmenuskladu = true;
      Vskladu.Enabled = true;
      Vyb_zak.Enabled = true;
    }
  } else {
    // The change of warehouse is allowed by default and taken back a few lines below for an issue
    // with stock checking.
    lpovolzmenuskladu = true;
    Cmdzarad.Enabled = !l_zakazulozit && !larchiv;
    if (issue && xb::upper(Name) == "S_PREDAJ" && xb::alltrim(fa->druhobratu) == "02") Cmdzarad.Enabled = false;
    if (issue && Skl->lkontrolastavu) {
      // The figures in the lines' stav belong to one warehouse, so the warehouse stays fixed as
      // long as lines depend on it.
      Vskladu.Enabled = false;
      lpovolzmenuskladu = false;
      const std::string s = xb::upper(xb::alltrim(fa->sklad));
      // For these two warehouse codes the job is locked along with the warehouse. The branch for
      // an empty document opens both again.
      if (s == "RRR" || s == "XXX") Vyb_zak.Enabled = false;
    }
  }
  // Must stay last: it overrides both branches, including the one that enables posting for an
  // empty document in edit mode.
  if (l_zakazulozit) Cmdzarad.Enabled = false;
}

// Writes the stock of the given warehouse into stav of each line whose item has a card. Code "01"
// reads the card column "stav01". Without a code, a line cursor or that column nothing is changed,
// and a line without a matching card keeps its figure.
void sklprvyd::nacitajstav(const std::string& sklad) {
  const std::string code = xb::alltrim(sklad);
  xb::Cursor* c = skv();
  if (code.empty() || !c || Vskladu.lnostav) return;
  if (sql()) {
    nacitajstavsql(code);
    return;
  }
  xb::SelectGuard keep;
  xb::Cursor* d = otvorTabulku("druh_skl");
  if (!d) return;
  // The column name comes from the warehouse code: only a column the card
  // table really has is read.
  const std::string field = "stav" + xb::lower(code);
  if (d->fieldIndex(field) < 0) return;
  // One pass over the cards collects the stock by trimmed item number, so the lines need no search
  // of the table each. If a number occurs on two undeleted cards, the later record wins.
  std::map<std::string, double> stav;
  const uint32_t dat = d->eof() ? 0 : d->recno();
  for (uint32_t r = 1; r <= d->reccount(); ++r) {
    d->go(r);
    if (!d->deleted()) stav[xb::alltrim(poleText(*d, "skl_cislo"))] = d->get(field).toDouble();
  }
  if (dat) d->go(dat);
  // The loop below runs the line cursor to its end, so the current line is remembered first. Zero
  // stands for a cursor already at its end, which then stays there.
  const uint32_t at = c->eof() ? 0 : c->recno();
  for (c->goTop(); !c->eof(); c->skip()) {
    const std::string no = xb::alltrim(poleText(*c, "sklcis"));
    if (no.empty()) continue;
    if (auto it = stav.find(no); it != stav.end()) c->replace("stav", Value::number(it->second));
  }
  if (at) c->go(at);
}

// The server variant of nacitajstav, which has already trimmed the code and refused an empty one.
// It has two sources: column is filled for a remote warehouse, proc for the others, and only one
// of them is set when the lines are processed.
void sklprvyd::nacitajstavsql(const std::string& code) {
  xb::Cursor* c = skv();
  if (!c) return;
  // A remote warehouse's stock is the card's column; any other the server counts from the movements.
  std::string column;
  std::shared_ptr<xb::Object> proc;
  if (Skl->lremotesklad) {
    // A column name cannot be bound as a query parameter, so it goes into the select text itself.
    // When checkedColumn returns nothing, the load ends and the lines keep their stock.
    column = xb::odbc::checkedColumn(int(nsqlhndl), "druh_skl", "stav" + code);
    if (column.empty()) return;
  } else {
    // The engine's own procedure object is preferred; a new one is made only if the engine has
    // none and the class is registered.
    proc = Skl->ossql;
    if (!proc && xb::classRegistered("s_sqlproc")) proc = xb::createObject("s_sqlproc");
    if (!proc) return;
  }
  // Record numbers and items are gathered before the server is asked, so the scan is finished by
  // then and each write goes straight to its record.
  std::vector<std::pair<uint32_t, std::string>> lines;
  for (c->goTop(); !c->eof(); c->skip())
    if (const std::string no = xb::alltrim(poleText(*c, "sklcis")); !no.empty()) lines.push_back({c->recno(), no});
  const uint32_t at = c->eof() ? 0 : c->recno();
  // Asks the server once per item: three lines of the same item cost one call. A failed answer is
  // kept as an empty optional, so it is not asked for again either.
  std::map<std::string, std::optional<double>> known;
  for (const auto& [recno, no] : lines) {
    auto it = known.find(no);
    if (it == known.end()) {
      std::optional<double> stav;
      if (proc) {
        const Value v = proc->call("sql_aktstav_sklcis", {Value::character(no), Value::character(code)});
        if (v.isNumeric()) stav = v.toDouble();
      } else if (auto rs = sqlExec("select " + column + " from druh_skl where skl_cislo = ?", {Value::character(no)});
                 rs && !rs->rows.empty() && !rs->rows[0].empty()) {
        stav = rs->rows[0][0].toDouble();
      }
      it = known.emplace(no, stav).first;
    }
    // A failed count leaves the line's figure as it was.
    if (!it->second) continue;
    c->go(recno);
    c->replace("stav", Value::number(*it->second));
  }
  if (at) c->go(at);
}

namespace {

bool flag(xb::Cursor& c, const char* f) { return poleL(c, f); }
// A missing column reads as 0, which lets the callers work with tables that lack the optional
// price and discount fields.
double cislo(xb::Cursor& c, const char* f) { return c.fieldIndex(f) >= 0 ? c.get(f).toDouble() : 0; }
std::string text(xb::Cursor& c, const char* f) { return xb::alltrim(poleText(c, f)); }

xb::Cursor* tabulka(const std::string& name) { return otvorTabulku(name); }

// Puts the table's pointer on the row whose `field` holds `key` (trimmed).
bool najdi(xb::Cursor& c, const char* field, const std::string& key) {
  // Reads record by record and stops at the first undeleted match. On a miss the pointer is left
  // on the last record read, so callers must test the result before using the row and save the
  // position themselves if they need it.
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    if (!c.deleted() && text(c, field) == key) return true;
  }
  return false;
}

}  // namespace

// Reprices the lines by the level in the combo. A text argument forces it even in edit mode;
// without one, edit mode or lzakazzmcu ends the method after the engine has received the new
// level.
void sklprvyd::cbocenuroven_zmena(const std::optional<Value>& arg) {
  ui::FormSession in(this);
  const std::string level = Cbocenuroven.Value.isText() ? xb::alltrim(Cbocenuroven.Value.str()) : std::string();
  if (!level.empty()) Skl->ncenuroven = xb::val(level);
  const bool byText = arg && arg->isText();
  if (!byText && (lrezimupravy || lzakazzmcu)) return;
  xb::Cursor* c = skv();
  if (!c) return;
  // Only with nspzmenycu equal to 1 and no argument is the current line repriced alone.
  const bool all = nspzmenycu != 1 || arg.has_value();
  const int lvl = int(Skl->ncenuroven);
  // At the end of the cursor the last record counts as the current one. An empty cursor gives 0,
  // and then no line is touched or sought.
  uint32_t current = c->eof() ? c->reccount() : c->recno();
  xb::Cursor* cards = tabulka(Skl->cdruh_skl.empty() ? "druh_skl" : xb::alltrim(Skl->cdruh_skl));
  const int zls = int(xb::setting<double>("s_zls", 0));
  auto reprice = [&] {
    // Level 4 takes the line's own n_cena, or 0 when lpovolnc is off, and needs no card. With
    // n_cena 10 and dan 20 the price with tax is 10 * 1.2 = 12. Lines with id_akcia are passed
    // over only when a single line is repriced.
    if (lvl == 4) {
      if (!all && cislo(*c, "id_akcia") != 0) return;
      const double nc = lpovolnc ? cislo(*c, "n_cena") : 0;
      c->replace("cena", Value::number(nc));
      c->replace("cenasdph", Value::number(lpovolnc ? zaokr(nc * (1 + cislo(*c, "dan") / 100), 1) : 0));
      return;
    }
    // On the other levels a line with id_akcia keeps its price, as does a line whose card is not
    // found.
    if (cislo(*c, "id_akcia") != 0 || !cards) return;
    if (!najdi(*cards, "skl_cislo", text(*c, "sklcis"))) return;
    double bez = 0, s = 0;
    if (lvl == 8) {
      bez = cislo(*cards, "pos_ncena");
      s = zaokr(bez * (1 + cislo(*c, "dan") / 100), 1);
    } else {
      const char* const names[3][2] = {{"p_ci", "p_cdi"}, {"p_cii", "p_cdii"}, {"p_ciii", "p_cdiii"}};
      // Level 2 gives index 1, the pair p_cii and p_cdii. A level outside 1 to 3 falls back to the
      // first pair, which also keeps the index within the table.
      const int i = lvl >= 1 && lvl <= 3 ? lvl - 1 : 0;
      bez = cislo(*cards, names[i][0]), s = cislo(*cards, names[i][1]);
    }
    if (c->fieldIndex("zmcena") >= 0) {
      // The flag is true only if both values are plain dates and the card's price change falls on
      // the document's own day.
      Value when = cards->fieldIndex("pos_zmena") >= 0 ? cards->get("pos_zmena") : Value();
      c->replace("zmcena", Value::logical(when.kind() == xb::Kind::Date && fa->datum.kind() == xb::Kind::Date &&
                                          when.julian() == fa->datum.julian()));
    }
    if (zls < 4) {
      c->replace("cena", Value::number(bez));
      c->replace("cenasdph", Value::number(s));
    } else {
      // From s_zls 4 up the card price stays in stcena and the line price is reduced by p_zl
      // percent: 100 with p_zl 15 gives 85. The price with tax is reduced from its own card price,
      // not computed from the rounded net price, and has its own rounding setting.
      const double z = cislo(*c, "p_zl");
      c->replace("stcena", Value::number(bez));
      c->replace("stcenadph", Value::number(s));
      c->replace("cena", Value::number(zaokr(bez * (1 - z / 100), int(n_pmpc))));
      c->replace("cenasdph", Value::number(zaokr(s * (1 - z / 100), int(n_pmcd))));
    }
  };
  if (all) {
    for (c->goTop(); !c->eof(); c->skip()) reprice();
  } else if (current) {
    c->go(current);
    reprice();
  }
  // The full pass ends behind the last line, so the pointer goes back before the total and the
  // grid are refreshed.
  if (current) c->go(current);
  showTotal();
  Grid.Refresh();
  refreshBound();
}

// Returns false only for a date earlier than a closing found below. An empty or non-date value is
// accepted, but e_dphset has been given it before that test.
bool sklprvyd::txtdatum_valid() {
  ui::FormSession in(this);
  const Value d = Txtdatum.Value;
  if (!natiahninaopak && !lrezimupravy) e_dphset(d);
  if (d.kind() != xb::Kind::Date || d.isNull()) return true;
  if (!lrezimupravy && !lobjed) {
    bool before = false;
    if (sql()) {
      // A closing is an unarchived receipt with movement 07. The comparison is strict: with one
      // dated 31 March, a document of 30 March is refused and one of 31 March passes.
      auto rs = sqlExec("select count(*) from skl_dokl where isnull(archiv, '') = '' and pr_vyd = 'P' and "
                        "druh_poh = '07' and datum > ?",
                        {d}, int(nsqlhndl));
      if (!rs) {
        xb::messageBox("chyba pri vykonani prikazu ...");
      } else {
        before = !rs->rows.empty() && !rs->rows[0].empty() && rs->rows[0][0].toDouble() > 0;
      }
    } else if (xb::Cursor* t = tabulka("skl_dokl")) {
      xb::SelectGuard keep;
      const uint32_t at = t->eof() ? 0 : t->recno();
      // The same test on the local table; the loop ends at the first later closing, as one is
      // enough.
      for (uint32_t r = 1; r <= t->reccount() && !before; ++r) {
        t->go(r);
        if (t->deleted()) continue;
        before = text(*t, "archiv").empty() && text(*t, "pr_vyd") == "P" && text(*t, "druh_poh") == "07" &&
                 t->get("datum").kind() == xb::Kind::Date && t->get("datum").julian() > d.julian();
      }
      if (at) t->go(at);
    }
    if (before) {
      xb::messageBox("Dátum zadávaného dokladu je nižší ako dátum poslednej uzávierky !!!", xb::mb::IconStop,
                     "Kontrola dátumu dokladu");
      return false;
    }
  }
  if (!lrezimupravy && Autcisl->lzmenaprefixu) {
    // The order matters: the block is released while Autcisl still holds the old date, and both it
    // and the header have the new date before autcis draws a number.
    Autcisl->zrusblok(true);
    Autcisl->datum = d;
    fa->datum = d;
    autcis();
  }
  // True from the year 2004 on. The date is known to be valid here because empty values returned
  // above.
  Skl->lzaok14 = xb::ymdFromJulian(d.julian()).year > 2003;
  return true;
}

// Takes the job's data from the row on which the zakazka cursor stands; the job is not searched
// for here, so the chooser must have left the cursor on it.
void sklprvyd::vyb_zak_zmena() {
  ui::FormSession in(this);
  const std::string job = xb::alltrim(fa->zakazka);
  if (job.empty()) return;
  xb::Cursor* z = xb::session().cursor("zakazka");
  if (!z || z->eof()) return;
  auto app = oapp();
  if (app && xb::upper(xb::alltrim(app->ctypapl)) == "V") fa->inykluc = text(*z, "vyr_cislo");
  // A centre is taken over only into a new document and only if the job has one, so editing does
  // not overwrite the stored centre.
  if (!lrezimupravy && !text(*z, "stredisko").empty()) fa->stredisko = text(*z, "stredisko");
  fa->zakazka_nazov = text(*z, "nazov");
  const std::string stav = xb::upper(text(*z, "stav"));
  if (xb::setting<bool>("s_uzamza", false) && (stav == "U" || stav == "H" || stav == "K")) {
    xb::messageBox("Zákazka je uzatvorená a už na ňu nesmie byť vyvorený doklad !", xb::mb::IconStop,
                   "Kontrola stavu zákazky");
    fa->zakazka = std::string(10, ' ');
  }
  refreshBound();
}

// Active only with lprcena0. Movements 01, 02, 08 and 91 use price level 1, all others level 4.
void sklprvyd::druhzmena() {
  if (!lprcena0) return;
  const std::string k = xb::alltrim(fa->druhobratu);
  if (k == "01" || k == "02" || k == "08" || k == "91") {
    // The combo is set before skladzmena, which reads it: a leftover "4" there would keep the
    // warehouse's own price group from being applied. Passing the movement lets it survive the
    // refilling of the movement list.
    Cbocenuroven.selectValue(Value::character("1"));
    Skl->ncenuroven = 1;
    skladzmena(Value::character(k));
  } else {
    Skl->ncenuroven = 4;
    Cbocenuroven.selectValue(Value::character("4"));
  }
}

// Finds the order by number and direction and loads it into the document. With force the question
// is skipped. For prvyd "R" the plain call looks among the "P" orders and the forced one among the
// "V" orders, with lwarningstav switched off.
void sklprvyd::txtobj_valid(bool force) {
  ui::FormSession in(this);
  std::string dir = prvyd;
  if (prvyd == "R") {
    dir = force ? "V" : "P";
    if (force) lwarningstav = false;
  }
  const std::string no = xb::alltrim(fa->objednavka);
  if (no.empty()) return;
  std::string key, partner, inykluc, zakazka;
  bool found = false;
  if (sql()) {
    auto rs = sqlExec("select id_obj, partner, inykluc, zakazka from o_dokl where pr_vyd = ? and "
                      "rtrim(obj_cislo) = ?",
                      {Value::character(dir), Value::character(no)});
    if (!rs) return;  // a failed query loads nothing
    if (!rs->rows.empty()) {
      const auto& r = rs->rows[0];
      // A short row, a null or a non-text value becomes an empty string.
      auto at = [&](size_t i) { return i < r.size() && r[i].isText() ? xb::alltrim(r[i].str()) : std::string(); };
      found = true, key = at(0), partner = at(1), inykluc = at(2), zakazka = at(3);
    }
  } else if (xb::Cursor* o = tabulka("o_dokl")) {
    xb::SelectGuard keep;
    for (uint32_t r = 1; r <= o->reccount() && !found; ++r) {
      o->go(r);
      if (o->deleted() || text(*o, "pr_vyd") != dir || text(*o, "obj_cislo") != no) continue;
      found = true;
      key = text(*o, "id_obj"), partner = text(*o, "partner"), inykluc = text(*o, "inykluc");
      zakazka = text(*o, "zakazka");
    }
  }
  if (!found) return;
  // Any answer but Yes leaves the header and the lines as they were.
  if (!force &&
      xb::messageBox("Objednávka '" + no + "' existuje. Chcete preniesť jej obsah do dokladu ?",
                     xb::mb::YesNo | xb::mb::IconQuestion, "Prevod objednávky") != xb::mb::AnswerYes)
    return;
  fa->partner = partner;
  fa->inykluc = inykluc;
  fa->zakazka = zakazka;
  fa->id_obj = key;
  // The order's lines come with its load, which keeps this header.
  natiahniobj(key);
  // Written a second time from the local copies, so that the header ends with the order's values
  // whatever the load has put into these fields.
  fa->partner = partner;
  fa->inykluc = inykluc;
  fa->zakazka = zakazka;
  fa->id_obj = key;
  refreshBound();
}

void sklprvyd::cmdobjvyb_click() {
  // The chooser leaves its cursor in the form's session.
  ui::FormSession in(this);
  auto got = ui::doForm("s_objvyb", {Value::character("hh"), Value::character(""), Value::logical(false)});
  if (!ui::resultTrue(got)) return;
  xb::Cursor* z = xb::session().cursor("o_zozvyst");
  if (!z || z->eof()) return;
  // The number has to be in the header first, because txtobj_valid reads it from there and then
  // asks and loads as for a typed number.
  fa->objednavka = text(*z, "obj_cislo");
  Txtobj.Refresh();
  txtobj_valid();
}

// Applies the row of the chosen warehouse to the form, the engine and the header. If the code has
// no row, these settings stay as they were, but the lines' stock is still reloaded. The argument
// is a movement to be kept.
void sklprvyd::skladzmena(const std::optional<Value>& druh) {
  ui::FormSession in(this);
  const std::string code = xb::alltrim(fa->sklad);
  xb::Cursor* w = code.empty() ? nullptr : tabulka("sklady");
  std::string ucet, stred;
  if (w && najdi(*w, "sklad", code)) {
    ucet = text(*w, "ucet");
    if (!lrezimupravy) stred = text(*w, "stredisko");
    Vskladu.sklad_nazov = text(*w, "nazov");
    lcolnysklad = flag(*w, "colnysklad");
    ctypfaskl = xb::upper(xb::alltrim(xb::setting<std::string>("s_utfmd", std::string()))) == "SKL" ? text(*w, "typfa")
                                                                                                  : std::string();
    // One installation (named by its setting) keeps no job warehouses.
    lzaksklad = flag(*w, "lzakazkovy") && !docrows::installation("e_nezaksklreg", "");
    Skl->lskladremote = Skl->lremotesklad = flag(*w, "lremote");
    fa->ttt_fid_skl = text(*w, "fid");
    // A positive cen_skup replaces the price level unless the combo stands on 4: a warehouse with
    // cen_skup 2 selects level 2 in both the combo and the engine.
    if (xb::alltrim(Cbocenuroven.Value.isText() ? Cbocenuroven.Value.str() : std::string()) != "4" &&
        w->fieldIndex("cen_skup") >= 0 && cislo(*w, "cen_skup") > 0) {
      Skl->ncenuroven = cislo(*w, "cen_skup");
      Cbocenuroven.selectValue(Value::character(std::to_string(int(Skl->ncenuroven))));
    }
    // A credit note (a mode of forms built on this one) keeps no keys.
    const Value dobropis = xb::propertyValue(this, "ldobropisy");
    const bool credit = dobropis.kind() == xb::Kind::Logical && dobropis.asBool();
    bool kluc = flag(*w, "kluc");
    if (xb::setting<double>("s_ako", 1) == 1 || credit) kluc = false;
    // A warehouse table without key flags leaves the letters as the start made them.
    if (stockDoc() && w->fieldIndex("kluc") >= 0) {
      const std::string was = czobrpolia;
      Skl->lklucuse = kluc;
      // The letter is removed before it may be added, so it occurs once at most, at the end. The
      // grid is rebuilt only if the string differs. With s_klaut an issue can show the keys
      // although lklucuse is false.
      czobrpolia.erase(std::remove(czobrpolia.begin(), czobrpolia.end(), 'K'), czobrpolia.end());
      if (kluc || (xb::setting<bool>("s_klaut", false) && prvyd == "V" && flag(*w, "kluc") && !credit))
        czobrpolia += "K";
      if (czobrpolia != was) grid_zmeny();
    }
  }
  if (!ucet.empty()) {
    // Refilling the list by the warehouse's account can disturb the chosen movement, so it is
    // saved first. In edit mode, or with a movement passed in, it is put back; on a new document
    // the list's own choice is written to the header.
    const std::string before = xb::alltrim(fa->druhobratu);
    Vobratu.naplnlist(ucet);
    if (lrezimupravy || druh) {
      fa->druhobratu = druh && druh->isText() ? druh->str() : before;
      Vobratu.setValue(Value::character(fa->druhobratu));
    } else {
      Vobratu.writeBack();
    }
  }
  if (!stred.empty()) fa->stredisko = stred;
  // Comes after the row has been applied, since the server variant chooses its source by the
  // lremotesklad flag set above.
  nacitajstav(code);
  refreshBound();
}

void sklprvyd::tttsklad() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  if (xb::Cursor* w = tabulka("sklady")) {
    // najdi moves the pointer of a table that others may be using, so its place is kept and
    // restored.
    const uint32_t at = w->eof() ? 0 : w->recno();
    if (najdi(*w, "sklad", xb::alltrim(fa->sklad))) fa->ttt_fid_skl = text(*w, "fid");
    if (at) w->go(at);
  }
}

void sklprvyd::tttpartner() {
  ui::FormSession in(this);
  // Reads the control rather than the header, as this runs from within the control's validation.
  const Value& v = Vyb_partner.txtprij.Value;
  const std::string partner = v.isText() ? xb::alltrim(v.str()) : std::string();
  if (partner.empty()) return;
  xb::SelectGuard keep;
  if (xb::Cursor* p = xb::session().cursor("partner")) {
    const uint32_t at = p->eof() ? 0 : p->recno();
    if (najdi(*p, "partner", partner)) {
      fa->ttt_eoid_part = text(*p, "eoid");
      fa->ttt_fid_part = text(*p, "fid");
    }
    if (at) p->go(at);
  }
}

}  // namespace trav
