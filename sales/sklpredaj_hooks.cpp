/*
 * Adapts the base form sklprvyd to sales. The overrides add their own steps before or after the
 * base's, and the _assign methods carry a changed property on to the controls, the Skl object and
 * public variables. grid_zmeny is where the flags meet: the base lays out the grid, then
 * ldobropisy, lzakazprc and spzlavy decide about columns and editing, so they must be set before
 * it runs. upravvelkost places the controls from the top and from the bottom and gives the grid
 * the space between.
 */
#include "sales/sklpredaj.h"

#include "documents/e_dphset.h"
#include "frame/getsystem.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/sklpredaj_internal.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace predaj;

// ---- hooks ----

void sklpredaj::pridajstlpcedobropisu() {
  // Both ldobropisy_assign and grid_zmeny come here, so a column is looked up by its heading first
  // and not added twice.
  if (!columnHeaded("Dodací list")) AddColumn("rez_text1", "Dodací list", 90).ReadOnly = true;
  if (!columnHeaded("Faktúra")) AddColumn("rez_text2", "Faktúra", 90).ReadOnly = true;
}

void sklpredaj::ldobropisy_assign(bool v) {
  ldobropisy = v;
  Caption = "Vystavenie dobropisu";
  // erase with remove takes out each occurrence of the letter, not just the first one.
  for (char ch : {'Y', 'K'}) czobrpolia.erase(std::remove(czobrpolia.begin(), czobrpolia.end(), ch), czobrpolia.end());
  // Before the grid is laid out its layout adds them.
  if (Grid.ColumnCount() > 0) pridajstlpcedobropisu();
  if (Colcena()) Colcena()->Enabled = false;
  // grid_zmeny reads this flag, so the prices stay locked when the grid is laid out again later.
  lzakazprc = true;
  nastavpohyb("91");
  Vobratu.Enabled = false;
  typdokladu = "DP";
}

void sklpredaj::gridzmnewpolia() {
  if (!lpotvrdpol) return;
  ui::Column* c = columnHeaded("Vydané");
  if (!c) {
    // The column is made once and found by its heading on later calls; the locking below applies
    // to a found column as well.
    c = &AddColumn("prijate", "Vydané", 60);
    c->header().Alignment = 2;
    c->BackColor = ui::rgb(228, 228, 228);
  }
  c->Enabled = false;
  ncelpolia += 60;
}

void sklpredaj::grid_zmeny() {
  // Cleared before the base call, so that the base's layout already sees the flag.
  if (!B("s_gadon")) lpr_dan = false;
  sklprvyd::grid_zmeny();
  if (ldobropisy) pridajstlpcedobropisu();
  if (B("s_zmdph") && Coldan()) {
    Coldan()->Enabled = true;
    // The grid can be laid out repeatedly, while the combo box must be added to the column just
    // once.
    if (!Coldan()->member("Cbodph")) Coldan()->addControl<ui::cbodph>("Cbodph");
    Coldan()->CurrentControl = "Cbodph";
  }
  if (Colcena()) Colcena()->Enabled = !lzakazprc;
  if (ui::Column* pov = Colpovcena()) {
    // At most one of the two price columns can be edited. With s_zlvyp it is Colcena, without it
    // Colpovcena, and lzakazprc locks both. Without a Colpovcena column, Colcena keeps the state
    // set above.
    pov->Enabled = !lzakazprc;
    if (B("s_zlvyp"))
      pov->Enabled = false;
    else if (Colcena())
      Colcena()->Enabled = false;
    if (spzlavy >= 5 && Colpzl()) Colpzl()->Enabled = !lzakazzl;
  }
  napojmriezku();
}

// From level 3 up the letter P is in czobrpolia, once at most, and the discount is no longer typed
// into Txtzlava. Going from 2 to 3 adds P and shows Txtkatzl; going back to 2 undoes both.
void sklpredaj::spzlavy_assign(double v) {
  spzlavy = v;
  bool withP = v >= 3;
  auto p = czobrpolia.find('P');
  if (withP && p == std::string::npos) czobrpolia += "P";
  if (!withP && p != std::string::npos) czobrpolia.erase(p, 1);
  Txtzlava.Enabled = !withP && !lnoeditzlava;
  Lblkatzlavy.Visible = Txtkatzl.Visible = withP;
}

void sklpredaj::cmena_assign(const std::string& v) {
  cmena = v;
  std::string home = upper(trim(S("e_mena"))).substr(0, 2);
  std::string m = upper(trim(v));
  // Just the first two letters are compared, so with "EUR" as home currency "EU" counts as home
  // too. An empty currency is also home, which locks the exchange rate.
  if (m.empty() || m.substr(0, 2) == home) {
    Txtkurz.Enabled = false;
    Skl->ldevizy = false;
    if (pohyb() == "01") Skl->lzaok14 = B("u_ofzaok") && m != "EUR";
  } else {
    Txtkurz.Enabled = true;
    Skl->ldevizy = true;
    Skl->lzaok14 = false;
  }
  Skl->cmena = v;
  // The Skl object has its currency and flags by now; the layout and the total below come after
  // them so that they work with the new state.
  grid_zmeny();
  if (!lblokdisplay) Display.n_zobraz_assign(Skl->ksuma().toDouble());
}

void sklpredaj::ncprcenasdph_assign(double v) {
  ncprcenasdph = v;
  ui::vyb_partner& p = Vyb_partner;
  // What is left of the credit limit after the partner's open amounts and this document. A limit
  // of 1000 less 200, 100, 50 and a price of 700 gives -50, so npodklad becomes 3; exactly 0 still
  // gives 5.
  p.nndisp = p.nkrlimit - p.nnfdod - p.nnrobp - p.nsaldo - ncprcenasdph;
  Txtdisp.npodklad = p.nndisp < 0 ? 3 : 5;
}

void sklpredaj::ctypfaskl_assign(const std::string& v) {
  ctypfaskl = v;
  if (trim(v).empty()) {
    set("ckatdph", Value::character(""));
    return;
  }
  ui::FormSession in(this);
  xb::Cursor* t = session().cursor("typydokl");
  std::string key = trim(v), kat;
  if (t)
    for (t->goTop(); !t->eof(); t->skip()) {
      std::string typ = trim(poleText(*t, "typobratu"));
      // The key needs to match just the beginning of typobratu: "DP" also finds "DP1". The first
      // match in cursor order wins; with no match, or with typydokl not open, the category is
      // cleared.
      if (typ.compare(0, key.size(), key) == 0) {
        kat = poleText(*t, "katdph");
        break;
      }
    }
  set("ckatdph", Value::character(kat));
}

// A known category brings its own rates, accounts and tax number. An unknown one leaves the
// present values standing, and an empty one calls e_dphset for the document's date and puts
// f_drcorig back.
void sklpredaj::ckatdph_assign(const std::string& v) {
  ckatdph = v;
  if (!trim(v).empty()) {
    ui::FormSession in(this);
    xb::Cursor* c = session().cursor("u_dphkat");
    if (!c && opendbf("u_dphkat")) c = session().cursor("u_dphkat");
    if (!c) return;
    for (c->goTop(); !c->eof(); c->skip())
      if (trim(poleText(*c, "katdph")) == trim(v)) {
        setPublic("dph1", Value::number(poleN(*c, "dan_1")));
        setPublic("dph2", Value::number(poleN(*c, "dan_2")));
        ucet_katdph1 = poleText(*c, "u_dan1y");
        ucet_katdph2 = poleText(*c, "u_dan2y");
        setPublic("f_drc", Value::character(poleText(*c, "icdph")));
        return;
      }
    return;
  }
  // The date typed in the form goes first; the one in fa serves when the field holds no date.
  Value date = Txtdatum.Value.kind() == xb::Kind::Date ? Txtdatum.Value : fa->datum;
  e_dphset(date);
  setPublic("f_drc", Value::character(f_drcorig));
}

bool sklpredaj::natiahnidl() {
  // The base form's refusal has told the user; nothing was loaded.
  if (!sklprvyd::natiahnidl()) return false;
  set("cmena", Value::character(fa->mena));
  if (natiahninaopak) cpovindrobr = fa->druhobratu;
  return true;
}

bool sklpredaj::natiahnidl(const std::string& cdlistu) {
  cdodlist = cdlistu;
  return natiahnidl();
}

ui::Column* sklpredaj::columnOf(const std::string& field) const {
  for (int i = 1; i <= Grid.ColumnCount(); ++i) {
    ui::Column* c = Grid.column(i);
    std::string f = xb::lower(trim(c->ControlSource));
    // The source is lowered before comparing, so field must be given in lower case. "SKV.Mnozstvo"
    // and "mnozstvo" both match "mnozstvo". Columns count from 1, and null means there is no such
    // column.
    if (f == field || f == "skv." + field) return c;
  }
  return nullptr;
}

ui::Column* sklpredaj::columnHeaded(const std::string& caption) const {
  for (int i = 1; i <= Grid.ColumnCount(); ++i)
    if (Grid.column(i)->header().Caption == caption) return Grid.column(i);
  return nullptr;
}

// Does not look for an existing column; callers ask columnHeaded first. The new column is the last
// one after the count grows by one.
ui::Column& sklpredaj::AddColumn(const std::string& field, const std::string& caption, int width) {
  Grid.setColumnCount(Grid.ColumnCount() + 1);
  ui::Column& c = *Grid.column(Grid.ColumnCount());
  c.ControlSource = "skv." + field;
  c.header().Caption = caption;
  c.Width = width;
  return c;
}

bool sklpredaj::kontrola_sklcis() {
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  // With uid_ret filled in, lrefundrequired is not worked out again and keeps its value.
  if (trim(uid_ret).empty()) {
    std::string cob = trim(S("s_cob"));
    lrefundrequired = false;
    for (skv.goTop(); !skv.eof(); skv.skip()) {
      if (skv.deleted() || poleN(skv, "mnozstvo") >= 0) continue;
      // A negative quantity needs a refund unless its group starts with s_cob. With s_cob "99", a
      // line of -2 in group "9901" does not set the flag, but one in group "12" does. With s_cob
      // empty, each negative line sets it.
      if (cob.empty() || trim(poleText(skv, "skupina")).compare(0, cob.size(), cob) != 0) lrefundrequired = true;
    }
    skv.goTop();
  }
  // For a delivery, lines at the first rate move to the second, with dph_hlad changed along with
  // the rate so that the two agree. This happens before the base check, which then sees the
  // changed lines.
  if (ldonaska) {
    double d1 = Nset("dph1"), d2 = Nset("dph2");
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted() && poleN(skv, "dan") == d1)
        skv.replace({{"dan", Value::number(d2)}, {"dph_hlad", Value::character("2")}});
    skv.goTop();
  }
  return sklprvyd::kontrola_sklcis();
}

void sklpredaj::eshopwritestate() {
  if (B("s_cever")) {
    // The totals are computed before the base writes the state, and just when Skl_vp offers that
    // method.
    std::vector<Value> a = {fa->datum, Value::character(fa->partner)};
    if (Skl_vp->hasMethod("spocitaj_eur")) Skl_vp->call("spocitaj_eur", a);
  }
  sklprvyd::eshopwritestate();
}

void sklpredaj::export_() {
  // The button's caption is the switch between the two exports, so changing the text also changes
  // what the button does.
  if (Cmdexport.Caption == "OFS-GSPN")
    ofsexport();
  else
    sklprvyd::export_();
}

void sklpredaj::stavokno() {
  sklprvyd::stavokno();
  if (!B("e_sw_obalsaldo")) return;
  while (olesbar.PanelCount() < 8) olesbar.addpanel();
  ui::FormSession in(this);
  xb::Cursor* skv = session().cursor("skv");
  ui::qvsbpanel* p = olesbar.panel(8);
  p->Text = "Obaly vr.";
  // Without a current line the panel gets six blanks, the same width as a formatted number.
  p->text2 = skv && !skv->eof() ? xb::str(poleN(*skv, "obalsaldo"), 6, 0) : std::string(6, ' ');
}

void sklpredaj::upravvelkost() {
  sklprvyd::upravvelkost();
  const int w = std::max(Width, kMinWidth), h = std::max(Height, kMinHeight);
  // Controls in a row from `x`, each after the one before; hidden ones take
  // no place. The next free x.
  auto rad = [](int x, int top, std::initializer_list<ui::Control*> cs, int medzera = 6) {
    for (ui::Control* c : cs) {
      // a hidden one is put where it would go, for when it is shown
      c->Left = x, c->Top = top + (dynamic_cast<ui::Label*>(c) || dynamic_cast<ui::CheckBox*>(c) ? 4 : 0);
      if (c->Visible) x += c->Width + medzera;
    }
    return x;
  };
  // Header, first row: document number, date, the partner picker (its
  // description under the name); the total display at the right.
  Txtdoklad.Left = 10, Txtdoklad.Top = 10, Txtdoklad.Width = 100;
  Txtdatum.Left = 115, Txtdatum.Top = 10, Txtdatum.Width = 90;
  Vyb_partner.Left = 215, Vyb_partner.Top = 10;
  // the detail button as high as the name box, the description under both
  Vyb_partner.cmddetail.Height = 23, Vyb_partner.lblpopis.Top = 28;
  Display.Left = w - Display.Width - 10, Display.Top = 10;
  // the display's caption takes the register's longer ones (" Stav v zásuvke ")
  Display.Lblco.Width = 160;
  // Second row, left of the partner's description: the invoice.
  Lblfaktura.Left = 10, Lblfaktura.Top = 42, Lblfaktura.Width = 48;
  Txtfaktura.Left = 60, Txtfaktura.Top = 38, Txtfaktura.Width = 110;
  Cmdvfakt.Left = 174, Cmdvfakt.Top = 38;
  // Third row, under the picker and the display: warehouse, movement, price
  // level, the credit note's invoice.
  const int r3 = std::max(Vyb_partner.Top + Vyb_partner.Height, Display.Top + Display.Height) + 4;
  Lblsklad.Width = 40, Vskladu.Width = 200, Vobratu.Width = 150, Cbocenuroven.Width = 110;
  Chkdobropis.Width = 140, Txtdobropis.Width = 100;
  Txtobj.Left = 455, Txtobj.Top = 38, Txtobj.Width = 0;
  Txtobj.Visible = false;
  rad(10, r3, {&Lblsklad, &Vskladu, &Vobratu, &Cbocenuroven, &Chkdobropis, &Txtdobropis});
  // Fourth row: currency, transport, discounts, cost centre, job, route and
  // the header note to the weight display.
  const int r4 = r3 + 28;
  Vyb_meny.Width = 60, Txtkurz.Width = 80, Lblspprep.Width = 100, Cboakoodosl.Width = 140;
  Lblkatzlavy.Width = 60, Txtkatzl.Width = 30, Lblzlavap.Width = 60, Txtzlava.Width = 50, Txtidrozvoz.Width = 60;
  Vyb_zak.Visible = false;
  int x = rad(10, r4, {&Vyb_meny, &Txtkurz, &Lblspprep, &Cboakoodosl, &Lblkatzlavy, &Txtkatzl, &Lblzlavap, &Txtzlava,
                       &Vyb_stred, &Vyb_zak, &Txtidrozvoz});
  Dispvaha.Left = w - Dispvaha.Width - 10, Dispvaha.Top = r4;
  // The note takes what is left of the row, up to the weight display when that is shown, but at
  // least 60.
  const int koniec = Dispvaha.Visible ? Dispvaha.Left - 6 : w - 10;
  Txtpozn.Left = x, Txtpozn.Top = r4, Txtpozn.Width = std::max(60, koniec - x);
  // Edtpozn lies exactly over Txtpozn, so the two share one place.
  Edtpozn.Left = Txtpozn.Left, Edtpozn.Top = Txtpozn.Top, Edtpozn.Width = Txtpozn.Width;
  const int hore = std::max(r4 + 30, Dispvaha.Visible ? Dispvaha.Top + Dispvaha.Height + 4 : 0);
  // From the bottom: the status bar; the bar of check boxes and small
  // buttons with "Koniec"; the posting buttons with the line marks.
  olesbar.Left = 0, olesbar.Width = w, olesbar.Top = h - olesbar.Height;
  // Rows are stacked upwards in steps of 32. With h = 480 and a status bar 24 high the bar is at
  // 456, this row at 424 and the posting row at 392.
  const int spodok = olesbar.Top - 32;
  Cmdkoniec.Left = w - 110, Cmdkoniec.Top = spodok, Cmdkoniec.Width = 100;
  // The card's own button "Karta" stands in the bar; the small ones of the
  // card, its warehouses, reservations and the store left of "Koniec".
  const std::vector<ui::Control*> male = {&Cmdobratkarty,  &Cmdsklady,     &Cmdobjed,
                                          &Cmdzapisbuffer, &Cmdvyberbufer, &Shnclass1, &Shclass1};
  int mx = Cmdkoniec.Left - 8;
  static const char* const kKratke[] = {"O", "S", "R", "▼", "▲"};
  for (size_t i = 0; i < std::size(kKratke); ++i)
    if (auto* c = dynamic_cast<ui::cmdcommandbutton*>(male[i]); c && c->Caption.empty()) c->Caption = kKratke[i];
  // Placed from right to left, 26 wide with a gap of 2. At w = 787 mx starts at 669, so the last
  // visible button stands at 641 and the one before it at 613.
  for (auto it = male.rbegin(); it != male.rend(); ++it) {
    ui::Control* b = *it;
    b->Width = 26, b->Height = 26;
    b->Left = mx - 28, b->Top = spodok + (dynamic_cast<ui::Label*>(b) ? 5 : 0);
    if (b->Visible) mx -= 28;
  }
  for (ui::Control* b : std::initializer_list<ui::Control*>{&Chkkontst, &Chkpotvrd, &Chkdonaska, &Cmdprepocetpc,
                                                           &Cmdkarta, &Cmdobaladd, &Cmdobaldel, &Cmdexport, &Cmddpd,
                                                           &Cmdspat, &Cmddalej, &Cmdmoznosti, &Cmdtabak, &Cmdedok,
                                                           &Cmddeledok})
    b->Width = 120;
  rad(10, spodok, {&Chkkontst, &Chkpotvrd, &Chkdonaska, &Cmdprepocetpc, &Cmdkarta, &Cmdobaladd, &Cmdobaldel,
                   &Cmdexport, &Cmddpd, &Cmdspat, &Cmddalej, &Cmdmoznosti, &Cmdtabak, &Cmdedok, &Cmddeledok});
  const int tlacidla = spodok - 32;
  // The marks that add and delete a line, at the right of the posting row.
  Lblnovy.Width = 40, Lblplus.Width = 30, Lblzrus.Width = 44, Lbldel.Width = 36;
  // Worked from the right edge: at w = 787 the delete mark spans 687 to 777 and the add mark 599
  // to 679, with a gap of 8 between them.
  const int zx = w - 10 - 90;
  Shapevymaz.Left = zx, Shapevymaz.Top = tlacidla, Shapevymaz.Width = 90, Shapevymaz.Height = 26;
  Lblzrus.Left = zx + 4, Lblzrus.Top = tlacidla + 4, Lbldel.Left = zx + 50, Lbldel.Top = tlacidla + 4;
  const int px = zx - 8 - 80;
  Shapepridaj.Left = px, Shapepridaj.Top = tlacidla, Shapepridaj.Width = 80, Shapepridaj.Height = 26;
  Lblnovy.Left = px + 4, Lblnovy.Top = tlacidla + 4, Lblplus.Left = px + 46, Lblplus.Top = tlacidla + 4;
  Grid.Left = 10, Grid.Top = hore;
  // The grid gets the height between the top rows and the posting row, and keeps 60 when they come
  // too close.
  Grid.Height = std::max(60, tlacidla - 6 - hore);
  Cmddoklad.Width = 120, Cmdzarad.Width = 100;
  if (lclassic) {
    // The delivery-note, cash and card buttons in a column right of the grid.
    const int sx = w - 140;
    // At w = 787 the button column starts at 647 and the grid is 647 - 8 - 10 = 629 wide. Hidden
    // buttons leave no gap in the column.
    Grid.Width = std::max(100, sx - 8 - Grid.Left);
    int y = Grid.Top;
    for (ui::Control* b : std::initializer_list<ui::Control*>{&Cmddl, &Cmdhot, &Cmdsek, &Cmdkopia, &Chkcopy}) {
      b->Left = sx, b->Top = y, b->Width = 130;
      if (b->Visible) y += 32;
    }
    rad(10, tlacidla, {&Cmddoklad, &Cmdzarad});
  } else {
    Grid.Width = w - 20;
    for (ui::Control* b : std::initializer_list<ui::Control*>{&Cmddl, &Cmdhot, &Cmdsek, &Chkcopy, &Cmdkopia})
      b->Width = 120;
    rad(10, tlacidla, {&Cmddl, &Cmddoklad, &Cmdhot, &Cmdsek, &Chkcopy, &Cmdkopia, &Cmdzarad});
  }
  // Comes last, because the grid has its final size just now.
  grid_resize();
}

}  // namespace trav
