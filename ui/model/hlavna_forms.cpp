/*
 * Builds the ready-made dialogs, pickers, status bar and browser form, wires their buttons and
 * publishes them to the object runtime. Constructors create the child controls and bind them to
 * reference members; Init then ties a grid to its cursor before the base start. Buttons lead to
 * one central method per form, which calls a virtual hook, and the dialogs leave their outcome in
 * retval before they are released. The pickers read open cursors directly and move their record
 * pointer while doing so.
 */
#include "ui/model/hlavna_forms.h"

#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace ui {

// The reference members are bound here and cannot be bound again later. They are initialised in
// the order the header declares them, which is also the order in which the controls are added.
frm_vypocet::frm_vypocet()
    : Cmdvypocet(add<cmdcommandbutton>("Cmdvypocet")),
      Cmdstorno(add<cmdcommandbutton>("Cmdstorno")),
      Lbl1(add<lbllabel>("Lbl1")),
      Lbl2(add<lbllabel>("Lbl2")),
      Lbl3(add<lbllabel>("Lbl3")),
      Lbl4(add<lbllabel>("Lbl4")) {
  Width = 400, Height = 200;
  int top = 10;
  // The rows land at 10, 36, 62 and 88, which keeps the labels above the buttons at 160.
  for (lbllabel* l : {&Lbl1, &Lbl2, &Lbl3, &Lbl4}) {
    l->Left = 10, l->Top = top, l->Width = 380;
    top += 26;
  }
  Cmdvypocet.Caption = "Výpočet";
  Cmdvypocet.Left = 200, Cmdvypocet.Top = 160, Cmdvypocet.Width = 90;
  Cmdvypocet.Default = true;
  Cmdvypocet.onClick = [this](Control&) { vypocet(); };
  Cmdstorno.Caption = "Storno";
  Cmdstorno.Left = 300, Cmdstorno.Top = 160, Cmdstorno.Width = 90;
  Cmdstorno.Cancel = true;
  Cmdstorno.onClick = [this](Control&) { Release(); };
}

// Runs the virtual akcia, so a derived form supplies the work, and keeps its result even when no
// notice is shown. Nothing here releases the form: it stays open after the action until Cmdstorno
// or the action itself closes it.
void frm_vypocet::vypocet() {
  retval = akcia();
  if (xb::alltrim(coznamkoniec).empty()) return;
  // Any value other than 1 takes the wait window, not just 2.
  if (noznamkoniec == 1) {
    xb::messageBox(coznamkoniec, xb::mb::IconInformation, Caption);
  } else {
    xb::WaitOptions o;
    // With nowait the notice does not hold up the program until a key is pressed.
    o.nowait = true;
    xb::waitWindow(coznamkoniec, o);
  }
}

frm_grid::frm_grid()
    : grdgrid_(add<grdgrid>("grdgrid")), Cmdzapis(add<cmdcommandbutton>("Cmdzapis")), Cmdstorno(add<cmdcommandbutton>("Cmdstorno")) {
  Width = 500, Height = 320;
  grdgrid_.Left = 10, grdgrid_.Top = 10, grdgrid_.Width = 480, grdgrid_.Height = 260;
  Cmdzapis.Caption = "Zápis";
  Cmdzapis.Left = 300, Cmdzapis.Top = 284, Cmdzapis.Width = 90;
  Cmdzapis.onClick = [this](Control&) {
    // retval is set ahead of Release, because the closing dialog hands it back from Unload.
    // Cmdstorno leaves retval untouched, which is how the caller tells the two ways out apart.
    retval = xb::Value::logical(true);
    Release();
  };
  Cmdstorno.Caption = "Storno";
  Cmdstorno.Left = 400, Cmdstorno.Top = 284, Cmdstorno.Width = 90;
  Cmdstorno.Cancel = true;
  Cmdstorno.onClick = [this](Control&) { Release(); };
}

bool frm_grid::Init() {
  // The source is set before the base start. With an empty calias the grid keeps whatever source
  // it was given.
  if (!calias.empty()) grdgrid_.RecordSource = calias;
  return frm_dialog::Init();
}

frm_grvyb::frm_grvyb()
    : grdgrid_(add<grdgrid>("grdgrid")), Cmdvyber(add<cmdcommandbutton>("Cmdvyber")), Cmdstorno(add<cmdcommandbutton>("Cmdstorno")) {
  Width = 500, Height = 320;
  grdgrid_.Left = 10, grdgrid_.Top = 10, grdgrid_.Width = 480, grdgrid_.Height = 260;
  // The rows here are only picked, not edited. Double click and Cmdvyber share vyber, so both go
  // through the same check for a current row.
  grdgrid_.ReadOnly = true;
  grdgrid_.onDblClick = [this](Control&) { vyber(); };
  Cmdvyber.Caption = "Výber";
  Cmdvyber.Left = 300, Cmdvyber.Top = 284, Cmdvyber.Width = 90;
  Cmdvyber.Default = true;
  Cmdvyber.onClick = [this](Control&) { vyber(); };
  Cmdstorno.Caption = "Storno";
  Cmdstorno.Left = 400, Cmdstorno.Top = 284, Cmdstorno.Width = 90;
  Cmdstorno.Cancel = true;
  Cmdstorno.onClick = [this](Control&) { Release(); };
}

bool frm_grvyb::Init() {
  if (!calias.empty()) grdgrid_.RecordSource = calias;
  // The hook runs after the source is set and before the base start, so an override can still
  // prepare the grid's lists, such as czoznampoli, in time for its columns.
  grdinit();
  return frm_dialog::Init();
}

// Hands the current row to ulozinakcia and closes with true. With no calias, no open cursor or the
// cursor at its end, it returns early: the form stays open and retval is unchanged.
void frm_grvyb::vyber() {
  {
    // The inner block ends this session guard before Release is called. The cursor look-up and the
    // hook both run inside it.
    FormSession in(this);
    xb::Cursor* c = calias.empty() ? nullptr : session().cursor(calias);
    if (!c || c->eof()) return;
    ulozinakcia();
  }
  retval = xb::Value::logical(true);
  Release();
}

vyb_partner::vyb_partner()
    : txtprij(add<txttextbox>("txtprij")),
      txtpopis(add<txttextbox>("txtpopis")),
      cmddetail(add<cmdcommandbutton>("cmddetail")),
      lblpopis(add<lbllabel>("lblpopis")) {
  Width = 330, Height = 50;
  BackColor = rgb(236, 233, 216);
  txtprij.Left = 0, txtprij.Top = 0, txtprij.Width = 70;
  txtpopis.Left = 74, txtpopis.Top = 0, txtpopis.Width = 220;
  txtpopis.ReadOnly = true;
  txtpopis.TabStop = false;
  cmddetail.Caption = "...";
  cmddetail.Left = 298, cmddetail.Top = 0, cmddetail.Width = 28;
  // The detail button starts disabled and is enabled only by a look-up that finds the number.
  cmddetail.Enabled = false;
  lblpopis.Left = 0, lblpopis.Top = 26, lblpopis.Width = 320;
  // The result of validhodn is not used: an unknown number still counts as valid here, and
  // ukoncinakcia runs either way. A form that must react to a miss can do so in the hooks by
  // checking cmddetail.Enabled.
  txtprij.onValid = [this](Control&) {
    validhodn();
    ukoncinakcia();
    return true;
  };
}

// Scans the table from the top and stops at the first match, so with duplicate numbers the
// earliest row in the current order counts. The record pointer moves: it stays on the match, or at
// the end after a miss. A blank cdaba returns true at once, without touching the controls or
// calling validhod_dopln.
bool vyb_partner::validhodn() {
  if (xb::alltrim(cdaba).empty()) return true;
  // Every look-up computes the limit unless the form's hook says otherwise.
  lpocitajlimit = true;
  // A value that is not text becomes an empty key, which is treated as not found without a scan.
  std::string key = txtprij.Value.isText() ? xb::alltrim(txtprij.Value.str()) : std::string();
  xb::Cursor* c = xb::session().cursor(xb::alltrim(cdaba));
  bool found = false;
  if (c && !key.empty() && c->fieldIndex("partner") >= 0) {
    for (c->goTop(); !c->eof(); c->skip()) {
      xb::Value v = c->get("partner");
      // Both sides are trimmed but otherwise compared as text: "0012 " matches "0012", while "12"
      // does not.
      if (v.isText() && xb::alltrim(v.str()) == key) {
        found = true;
        break;
      }
    }
  }
  // Set before either hook call, as the hook reads it to learn whether the number was found.
  cmddetail.Enabled = found;
  if (!found) {
    // Clears the name left by an earlier look-up, so it cannot stand beside a number it does not
    // belong to.
    txtpopis.setValue(xb::Value::character(""));
    validhod_dopln();
    return false;
  }
  // c cannot be null here, since found is set only inside the branch that tested it. The name
  // comes from the row the scan stopped on, so nothing may move the cursor in between.
  if (c->fieldIndex("nazov") >= 0) txtpopis.setValue(xb::Value::character(xb::alltrim(c->get("nazov").str())));
  validhod_dopln();
  return true;
}

vyb_meny::vyb_meny() {
  RowSourceType = 0;
  Width = 60;
}

// Runs from cbocombobox::Init, so lsk has to be set before the start, or this called again
// afterwards. Clear comes first so that a second run does not double the rows.
void vyb_meny::naplnlist() {
  Clear();
  std::string home = xb::alltrim(xb::setting<std::string>("e_mena", "EUR"));
  if (lsk && !home.empty()) AddItem(home);
  if (xb::Cursor* c = xb::session().cursor("meny"); c && c->fieldIndex("mena") >= 0) {
    for (c->goTop(); !c->eof(); c->skip()) {
      xb::Value v = c->get("mena");
      // The home currency is left out of the table's rows, since lsk alone decides on it. With
      // home EUR and rows CZK, EUR, USD the list is EUR, CZK, USD with lsk and CZK, USD without.
      if (v.isText() && xb::alltrim(v.str()) != home) AddItem(xb::alltrim(v.str()));
    }
  }
}

qvsbpanel& qvsbar::addpanel() {
  // Counting up first makes the numbers start at 1 and keeps panels_ equal to the number in the
  // last panel's name, which panel(n) relies on.
  ++panels_;
  qvsbpanel& p = add<qvsbpanel>("Panel" + std::to_string(panels_));
  // The height is taken from the bar at this moment: 22 gives a panel of 18, with 2 free above and
  // below. Left and Width are up to the caller.
  p.Top = 2, p.Height = Height - 4;
  return p;
}

// Only adds: when n is not above the present count, nothing happens and no panel is removed.
void qvsbar::setPanels(int n) {
  while (panels_ < n) {
    qvsbpanel& p = addpanel();
    // addpanel has already raised panels_, hence the minus one: the third panel starts at 160.
    p.Left = (panels_ - 1) * 80, p.Width = 80;
  }
}

// tlbbrowser has to be declared ahead of its four buttons in the header, because they are added
// through that reference while the members are being initialised.
frm_browser::frm_browser()
    : grdgrid_(add<grdgrid>("grdgrid")),
      tlbbrowser(add<Container>("tlbbrowser")),
      Cmdsuma(tlbbrowser.add<cmdtoolbar>("Cmdsuma")),
      Cmdrezerva(tlbbrowser.add<cmdtoolbar>("Cmdrezerva")),
      Cmdsave(tlbbrowser.add<cmdtoolbar>("Cmdsave")),
      Cmdrevert(tlbbrowser.add<cmdtoolbar>("Cmdrevert")),
      Olecbo(add<cbocombobox>("Olecbo")),
      Oletree(add<Container>("Oletree")),
      olesbar(add<qvsbar>("olesbar")),
      Timerrefr(add<Timer>("Timerrefr")) {
  int x = 0;
  // Each button starts where the one before it ends, using the width it was created with.
  for (cmdtoolbar* b : {&Cmdsuma, &Cmdrezerva, &Cmdsave, &Cmdrevert}) {
    b->Left = x;
    x += b->Width;
  }
  Oletree.Visible = false;
}

qvsbpanel* qvsbar::panel(int n) const { return member<qvsbpanel>("Panel" + std::to_string(n)); }

XB_DEFINE_CLASS(frm_dialog, Form, b) {}
XB_DEFINE_CLASS(frm_vypocet, frm_dialog, b) {
  b.prop("coznamkoniec", &frm_vypocet::coznamkoniec)
      .prop("noznamkoniec", &frm_vypocet::noznamkoniec)
      .prop("lteplomer", &frm_vypocet::lteplomer);
  // Calling akcia by name runs the action alone: retval is not set and no closing notice appears,
  // unlike vypocet.
  b.method("akcia", [](frm_vypocet& f, std::vector<xb::Value>&) { return f.akcia(); });
}
XB_DEFINE_CLASS(frm_grid, frm_dialog, b) { b.prop("calias", &frm_grid::calias).prop("ckluc", &frm_grid::ckluc); }
XB_DEFINE_CLASS(frm_grvyb, frm_dialog, b) {
  b.prop("calias", &frm_grvyb::calias);
  b.method("grdinit", [](frm_grvyb& f, std::vector<xb::Value>&) {
    f.grdinit();
    return xb::Value::logical(true);
  });
  b.method("ulozinakcia", [](frm_grvyb& f, std::vector<xb::Value>&) {
    f.ulozinakcia();
    return xb::Value::logical(true);
  });
}
XB_DEFINE_CLASS(vyb_partner, Container, b) {
  b.prop("nsaldo", &vyb_partner::nsaldo)
      .prop("nnfdod", &vyb_partner::nnfdod)
      .prop("nkrlimit", &vyb_partner::nkrlimit)
      .prop("nnrobp", &vyb_partner::nnrobp)
      .prop("nndisp", &vyb_partner::nndisp)
      .prop("nvpdisp", &vyb_partner::nvpdisp)
      .prop("lvpuse", &vyb_partner::lvpuse)
      .prop("lpocitajlimit", &vyb_partner::lpocitajlimit)
      .prop("lvyberasa", &vyb_partner::lvyberasa)
      .prop("lcicheck", &vyb_partner::lcicheck)
      .prop("povpart", &vyb_partner::povpart)
      .prop("cpovhodnota", &vyb_partner::cpovhodnota)
      .prop("vstup", &vyb_partner::vstup)
      .prop("cdaba", &vyb_partner::cdaba);
  // This entry returns the look-up's own result; the hooks below it report true whatever they did.
  b.method("validhodn", [](vyb_partner& p, std::vector<xb::Value>&) { return xb::Value::logical(p.validhodn()); });
  b.method("validhod_dopln", [](vyb_partner& p, std::vector<xb::Value>&) {
    p.validhod_dopln();
    return xb::Value::logical(true);
  });
  b.method("ukoncinakcia", [](vyb_partner& p, std::vector<xb::Value>&) {
    p.ukoncinakcia();
    return xb::Value::logical(true);
  });
  b.method("vypsaldo", [](vyb_partner& p, std::vector<xb::Value>&) {
    p.vypsaldo();
    return xb::Value::logical(true);
  });
  b.method("vypnfdod", [](vyb_partner& p, std::vector<xb::Value>&) {
    p.vypnfdod();
    return xb::Value::logical(true);
  });
}
// These three clear cdaba in their constructors, so the inherited validhodn accepts the typed
// value at once, and leaving the number box goes straight on to ukoncinakcia.
XB_DEFINE_CLASS(vyb_zak, vyb_partner, b) {}
XB_DEFINE_CLASS(vyb_stred, vyb_partner, b) {}
XB_DEFINE_CLASS(vyb_rozv, vyb_partner, b) {}
XB_DEFINE_CLASS(vyb_meny, cbocombobox, b) {
  b.prop("cmena", &vyb_meny::cmena).prop("nkoefk", &vyb_meny::nkoefk).prop("ddatum", &vyb_meny::ddatum).prop("lsk", &vyb_meny::lsk);
  b.method("prepocetnask", [](vyb_meny& m, std::vector<xb::Value>&) {
    m.prepocetnask();
    return xb::Value::logical(true);
  });
}
XB_DEFINE_CLASS(qvsbpanel, lbllabel, b) {
  b.prop("Text", &qvsbpanel::Text).prop("text2", &qvsbpanel::text2).prop("Picture", &qvsbpanel::Picture);
  b.prop("aligntxt2", &qvsbpanel::aligntxt2).prop("bevel", &qvsbpanel::bevel);
  b.prop("limage", &qvsbpanel::limage).prop("lright", &qvsbpanel::lright);
}
XB_DEFINE_CLASS(qvsbar, Container, b) { b.prop("ldvariadky", &qvsbar::ldvariadky).prop("llines", &qvsbar::llines); }
XB_DEFINE_CLASS(frm_browser, Form, b) {
  b.prop("calias", &frm_browser::calias).prop("cpwhere", &frm_browser::cpwhere);
  b.prop("grddefapolia", &frm_browser::grddefapolia).prop("defapodm", &frm_browser::defapodm);
  b.prop("creports", &frm_browser::creports).prop("cprgexport", &frm_browser::cprgexport);
  b.prop("cprgsuma", &frm_browser::cprgsuma).prop("lexport", &frm_browser::lexport);
  b.prop("lzakaznew", &frm_browser::lzakaznew).prop("lzakazzmaz", &frm_browser::lzakazzmaz);
  // Publishes a hook without arguments under a name. The call through the member pointer is still
  // virtual, so an override in a derived form is the one that runs. fn is captured by value
  // because the stored method outlives this body.
  auto hook = [&b](const char* n, void (frm_browser::*fn)()) {
    b.method(n, [fn](frm_browser& f, std::vector<xb::Value>&) {
      (f.*fn)();
      return xb::Value::logical(true);
    });
  };
  hook("naplngrid", &frm_browser::naplngrid);
  hook("activatefilter", &frm_browser::activatefilter);
  hook("do_tlac", &frm_browser::do_tlac);
  hook("upravvelkost", &frm_browser::upravvelkost);
  hook("zmenahodnoty", &frm_browser::zmenahodnoty);
}

void registerHlavnaForms() {
  // Guarded by a name only this file registers: the frame registers a
  // "frm_vypocet" of its own, which must not keep these classes out.
  if (xb::classRegistered("frm_grvyb")) return;
  xb::registerClass<frm_dialog>("frm_dialog");
  xb::registerClass<frm_vypocet>("frm_vypocet");
  xb::registerClass<frm_grid>("frm_grid");
  xb::registerClass<frm_grvyb>("frm_grvyb");
  xb::registerClass<vyb_partner>("vyb_partner");
  xb::registerClass<vyb_zak>("vyb_zak");
  xb::registerClass<vyb_stred>("vyb_stred");
  xb::registerClass<vyb_rozv>("vyb_rozv");
  xb::registerClass<vyb_meny>("vyb_meny");
  xb::registerClass<qvsbpanel>("qvsbpanel");
  xb::registerClass<qvsbar>("qvsbar");
  xb::registerClass<frm_browser>("frm_browser");
}

}  // namespace ui
