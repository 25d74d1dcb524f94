/*
 * Builds the stock document form, gives it its SQL helpers and publishes its members by name. The
 * constructor creates the header object, the engine and the numbering, then ties the controls to
 * them through textual paths such as "thisform.fa.sklad". The member table publishes `fa` and
 * `Skl` under the names those paths use, so the two have to change together. On SQL firms the
 * helpers accompany lines of `skv` with rows in the server table `_skvrez`, identified by the
 * form's id and the line's number. registerDocuments registers the form together with the classes
 * it opens by name.
 */
#include "documents/sklprvyd.h"
#include "documents/terminal_exchange.h"

#include "documents/e_dphset.h"
#include "documents/sklprvyd_internal.h"
#include "stockui/odlozene_formy.h"
#include "eshop/webapi.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace prvyd;

namespace {

// A pause on the runtime's event loop: a timer ends it, so does a key typed
// ahead or a click on the form.
class LoopPause : public Pause {
 public:
  // Three things end the wait: the timer, a pending key, or `broken` answering true. With 3000 ms
  // and a key after 500 ms it returns at 500 and the key is discarded. A click also leaves `due`
  // false, so typed-ahead keys are dropped in that case too.
  void wait(int ms, const std::function<bool()>& broken) override {
    bool due = false;
    auto& loop = xb::eventLoop();
    auto id = loop.addTimer(ms, [&] { due = true; });
    loop.runUntil([&] { return due || ui::keyboard().pending() || broken(); });
    // The timer's callback refers to the local `due`, so after an early end it must be removed
    // before this function returns.
    loop.removeTimer(id);
    // The key that ended the pause is used up by it.
    if (!due) ui::keyboard().clearTypeahead();
  }
};

}  // namespace

// --- construction ---------------------------------------------------------

sklprvyd::sklprvyd(Value arg)
    : Display(add<display>("Display")),
      Dispbal(add<display>("Dispbal")),
      Dispvaha(add<display>("Dispvaha")),
      Vskladu(add<prvvskladu>("Vskladu")),
      Vobratu(add<prvvobratu>("Vobratu")),
      Cbocenuroven(add<ui::cbocombobox>("Cbocenuroven")),
      Grid(add<ui::grdgrid>("Grid")),
      Vyb_partner(add<ui::vyb_partner>("Vyb_partner")),
      Vyb_zak(add<ui::vyb_zak>("Vyb_zak")),
      Vyb_stred(add<ui::vyb_stred>("Vyb_stred")),
      Vyb_rozv(add<ui::vyb_rozv>("Vyb_rozv")),
      Txtdoklad(add<ui::txttextbox>("Txtdoklad")),
      Txtdatum(add<ui::txtdatum>("Txtdatum")),
      Txtfaktura(add<ui::txttextbox>("Txtfaktura")),
      Txtobj(add<ui::txttextbox>("Txtobj")),
      Txtoprzar(add<ui::txttextbox>("Txtoprzar")),
      Lbloprzar(add<ui::lbllabel>("Lbloprzar")),
      Txtidrozvoz(add<ui::txttextbox>("Txtidrozvoz")),
      Txtpozn(add<ui::txttextbox>("Txtpozn")),
      Chkpotvrd(add<ui::chkcheckbox>("Chkpotvrd")),
      Chkkontst(add<ui::chkcheckbox>("Chkkontst")),
      Edtpozn(add<ui::edtcnt>("Edtpozn")),
      Cmdzarad(add<cmdzarad>("Cmdzarad")),
      Cmdkoniec(add<ui::cmdcommandbutton>("Cmdkoniec")),
      Cmddoklad(add<ui::cmdcommandbutton>("Cmddoklad")),
      Cmdmoznosti(add<ui::cmdcommandbutton>("Cmdmoznosti")),
      Cmdedok(add<ui::cmdcommandbutton>("Cmdedok")),
      Cmddeledok(add<ui::cmdcommandbutton>("Cmddeledok")),
      Cmdtabak(add<ui::cmdcommandbutton>("Cmdtabak")),
      Lblnovy(add<ui::lbllabel>("Lblnovy")),
      Lblplus(add<ui::lbllabel>("Lblplus")),
      Shapepridaj(add<ui::Shape>("Shapepridaj")),
      Lblzrus(add<ui::lbllabel>("Lblzrus")),
      Lbldel(add<ui::lbllabel>("Lbldel")),
      Shapevymaz(add<ui::Shape>("Shapevymaz")),
      olesbar(add<ui::qvsbar>("olesbar")),
      Chkuzamk(olesbar.add<ui::chkblok>("Chkuzamk")),
      rwini(add<ui::o_rwpropini>("rwini")),
      Cmdceny(add<ui::cmdcommandbutton>("Cmdceny")),
      Cmdobjvyb(add<ui::cmdcommandbutton>("Cmdobjvyb")),
      arg_(std::move(arg)) {
  // Session 2 is a private one: each open document has its own `skv`, and two forms do not see
  // each other's lines.
  DataSession = 2;
  KeyPreview = true;
  BorderStyle = 2;
  Caption = "Skladový doklad";
  Width = 760, Height = 470;
  // The header and the engine are created before the controls below are bound to paths that lead
  // through them.
  fa = std::make_shared<udajefaktury>();
  Skl = novyengine();
  Skl->lciviackrat = true;
  Autcisl = std::make_shared<autcis_series>();
  rwini.cmenoini = "SKLAD.INI";
  Winpos = std::make_shared<ui::winpos>();
  pausa = std::make_shared<LoopPause>();
  // At this point the active form is still the one that opened this document. It is held weakly,
  // so this form does not keep its caller alive.
  if (auto a = ui::Form::active()) caller_ = a->shared_from_this();

  // Header fields, bound to the header object.
  struct Field {
    ui::ValueControl* c;
    const char* source;
    int left, top, width;
  };
  // Position and binding of the header fields in one table. The last entry differs from the rest:
  // it is bound to a flag of the engine, so ticking it changes how the engine works and not the
  // document header.
  const Field fields[] = {{&Txtdoklad, "thisform.fa.dod_list", 10, 10, 100},
                          {&Txtdatum, "thisform.fa.datum", 120, 10, 90},
                          {&Txtfaktura, "thisform.fa.faktura", 220, 10, 120},
                          {&Txtobj, "thisform.fa.objednavka", 350, 10, 100},
                          {&Txtoprzar, "thisform.fa.inykluc", 460, 10, 90},
                          {&Txtidrozvoz, "thisform.fa.id_rozvoz", 560, 10, 60},
                          {&Txtpozn, "thisform.fa.poznamka", 10, 66, 300},
                          {&Vskladu, "thisform.fa.sklad", 10, 38, 100},
                          {&Vobratu, "thisform.fa.druhobratu", 120, 38, 100},
                          {&Chkpotvrd, "thisform.fa.prebral_ok", 330, 66, 130},
                          {&Chkkontst, "thisform.Skl.lkontrolastavu", 470, 66, 110}};
  for (const Field& f : fields) {
    f.c->ControlSource = f.source;
    f.c->Left = f.left, f.c->Top = f.top, f.c->Width = f.width;
  }
  Txtdoklad.MaxLength = 10;
  Txtpozn.MaxLength = 30;
  Txtoprzar.Visible = Lbloprzar.Visible = false;
  Lbloprzar.Caption = "v.č.";
  Chkpotvrd.Caption = "Potvrdený doklad";
  // Forms built on this one show the document note and the confirmation.
  Txtpozn.Visible = Chkpotvrd.Visible = false;
  Chkkontst.Caption = "Kontr. stavu";
  Vyb_partner.Left = 230, Vyb_partner.Top = 38;
  Vyb_partner.txtprij.ControlSource = "thisform.fa.partner";
  Vyb_zak.txtprij.ControlSource = "thisform.fa.zakazka";
  Vyb_stred.txtprij.ControlSource = "thisform.fa.stredisko";
  Vyb_rozv.txtprij.ControlSource = "thisform.fa.rozvoz";
  Vyb_zak.Visible = Vyb_stred.Visible = Vyb_rozv.Visible = false;
  Cbocenuroven.Left = 560, Cbocenuroven.Top = 38;
  // Bound to a field of the line cursor, so the note shown belongs to the current line and not to
  // the document.
  Edtpozn.ControlSource = "skv.poznpol";
  Edtpozn.Caption = "Poznámka k položke";
  Edtpozn.Visible = false;

  Grid.Left = 10, Grid.Top = 96, Grid.Width = 600, Grid.Height = 300;
  Grid.RecordSource = "skv";

  // Totals.
  Display.Left = 10, Display.Top = 402;
  Display.Width = 300, Display.Height = 56;
  Dispbal.ccozobraz = "BA";
  Dispbal.czdroj = "thisform.Skl.ncelkbal";
  // Finding the text at position 0 makes this a prefix test on the upper-cased firm name. The code
  // chosen here also decides the total read on the next line, so the two cannot disagree.
  Dispvaha.ccozobraz = xb::upper(nastavenieT("e_firma")).rfind("PELORN", 0) == 0 ? "VB" : "VA";
  Dispvaha.czdroj = Dispvaha.ccozobraz == "VB" ? "thisform.Skl.ncelkvabr" : "thisform.Skl.ncelkvaha";
  Dispbal.Visible = Dispvaha.Visible = false;

  // Buttons on the right.
  int top = 10;
  // Seven buttons stand 32 pixels apart, from top 10 down to 202. The two hidden below keep their
  // places, so showing them later moves nothing. The cast gives the list a single element type, as
  // Cmdzarad is of a derived class.
  for (ui::cmdcommandbutton* b :
       {static_cast<ui::cmdcommandbutton*>(&Cmdzarad), &Cmddoklad, &Cmdmoznosti, &Cmdedok, &Cmddeledok, &Cmdtabak,
        &Cmdkoniec}) {
    b->Left = 640, b->Top = top, b->Width = 110, b->Height = 28;
    top += 32;
  }
  Cmdzarad.Caption = "Zaradiť";
  Cmdzarad.Default = true;
  // A new document has no lines, so posting starts disabled; lcinieprazdny_assign enables it once
  // there are some.
  Cmdzarad.Enabled = false;
  Cmdkoniec.Caption = "Koniec";
  Cmdkoniec.Cancel = true;
  Cmdkoniec.onClick = [this](ui::Control&) { cmdkoniec_click(); };
  Cmddoklad.Caption = "Tlač dokladu";
  Cmdmoznosti.Caption = "Možnosti";
  Cmdedok.Caption = "e-Dok.";
  Cmdedok.Visible = Cmddeledok.Visible = false;
  Cmdtabak.Caption = "TTT";
  Cmdtabak.Enabled = false;

  Lblnovy.Caption = "Nový", Lblplus.Caption = "+";
  Lblzrus.Caption = "Zrušiť", Lbldel.Caption = "^Del";
  // There is no line to delete yet, so the delete area starts disabled.
  Lblzrus.Enabled = Lbldel.Enabled = false;
  Lblnovy.Left = 640, Lblnovy.Top = 300, Lblplus.Left = 690, Lblplus.Top = 300;
  Lblzrus.Left = 640, Lblzrus.Top = 330, Lbldel.Left = 690, Lbldel.Top = 330;
  Shapepridaj.Left = 636, Shapepridaj.Top = 296, Shapepridaj.Width = 110, Shapepridaj.Height = 24;
  Shapevymaz.Left = 636, Shapevymaz.Top = 326, Shapevymaz.Width = 110, Shapevymaz.Height = 24;
  // Two labels and a frame together act as one button. Each needs the handler, because a click
  // reaches whichever of them lies under the pointer.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Lblnovy, &Lblplus, &Shapepridaj})
    c->onClick = [this](ui::Control&) { pridajzaznam(true); };
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Lblzrus, &Lbldel, &Shapevymaz})
    c->onClick = [this](ui::Control&) { zruszaznam(); };

  olesbar.setPanels(8);
  // The lock box is a child of the status bar, made through olesbar.add in the initialiser list.
  // Members are initialised in the order of their declaration, so `olesbar` has to stay declared
  // ahead of it in the class.
  Chkuzamk.ControlSource = "skl_dokl.blok";
  Chkuzamk.Left = 5 * 80;
  Chkuzamk.Visible = false;

  Txtdoklad.onValid = [this](ui::Control&) { return txtdoklad_valid(); };
  // InteractiveChange calls this after writeBack. The numbering handler goes first, as a change of
  // warehouse may take a new document number, and the form's own reaction to the new warehouse
  // follows.
  Vskladu.zmena = [this] {
    vskladu_zmena();
    skladzmena();
  };
  // The same order as for the warehouse: numbering first, then the prices that depend on the kind
  // of movement.
  Vobratu.zmena = [this] {
    vobratu_zmena();
    druhzmena();
  };
}

sklprvyd::~sklprvyd() = default;

// Without an application object the form works as on a DBF firm.
bool sklprvyd::sql() const {
  auto app = oapp();
  return app && app->lsql;
}

// True for an issue or a transfer on a SQL firm, false for a receipt and for an order. The
// functions that add and delete rows both test it, so changing `prvyd` or `lobjed` while lines
// exist would leave their rows behind.
bool sklprvyd::keepsReservations() const { return sql() && !receipt() && !lobjed; }

// Looked up by name on each call and null when the cursor is not open, so callers test the result
// before using it.
xb::Cursor* sklprvyd::skv() { return xb::session().cursor("skv"); }

// The rights are stored as text; without an application the level is 0.
int sklprvyd::rightsLevel() const {
  auto app = oapp();
  return app ? int(xb::val(app->cdbpravo)) : 0;
}

// Handle 0 stands for the form's own connection, which is itself 0 until one is set. Nullopt means
// that the statement did not run, while a query that found nothing gives a result with no rows.
// Server errors end here, so a caller that has to know about a failure must test for nullopt.
std::optional<xb::odbc::ResultSet> sklprvyd::sqlExec(const std::string& text, const std::vector<Value>& params,
                                                     int handle) {
  if (handle == 0) handle = int(nsqlhndl);
  if (handle <= 0) return std::nullopt;
  try {
    return stocklookup::query(handle, stocklookup::numberedMarkers(text), params);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The time comes from the server's getdate(), so rows written from several workstations share one
// clock.
void sklprvyd::reservationRow(double idr) {
  if (!keepsReservations()) return;
  auto app = oapp();
  // Nothing is reported: the form goes on without the row.
  sqlExec("insert into _skvrez (id_skv, datcas, username, idr_skv) values (?, getdate(), ?, ?)",
          {Value::character(id_skv), Value::character(app ? app->cusername : std::string()), Value::number(idr)});
}

// Both keys are needed: the line number alone could also match a row of another open document.
void sklprvyd::dropReservationRow(double idr) {
  if (!keepsReservations()) return;
  sqlExec("delete from _skvrez where id_skv = ? and idr_skv = ?", {Value::character(id_skv), Value::number(idr)});
}

// Without an open line cursor nothing happens, and no reservation is written either. The line is
// appended first, so a server that refuses the reservation still leaves the user with a line to
// fill in.
void sklprvyd::newLine(double idr) {
  xb::Cursor* c = skv();
  if (!c) return;
  xb::Row r;
  r.set("por_c", Value::number(1)).set("dira_flag", Value::character("0")).set("dira_text", Value::character("Nie je"));
  r.set("idr_skv", Value::number(idr));
  c->appendRow(r);
  reservationRow(idr);
}

void sklprvyd::showTotal() {
  // With the display blocked the total is not asked for at all, so whoever clears the flag has to
  // call this again to bring the shown sum up to date.
  if (lblokdisplay) return;
  Display.set("n_zobraz", Value::number(Skl->ksuma().toDouble()));
}

// --- member table -------------------------------------------------------------

XB_DEFINE_CLASS(prvvskladu, vskladu, b) {
  // Called by name, this runs just the change handler. The writeBack that InteractiveChange does
  // beforehand is left out, so the bound header field must already hold the new value.
  b.method("zmenahodnoty", [](prvvskladu& v, std::vector<Value>&) {
    v.zmenahodnoty();
    return Value::logical(true);
  });
}
XB_DEFINE_CLASS(prvvobratu, vobratu, b) {
  b.prop("cprvyd", &prvvobratu::cprvyd);
  b.method("zmenahodnoty", [](prvvobratu& v, std::vector<Value>&) {
    v.zmenahodnoty();
    return Value::logical(true);
  });
}

XB_DEFINE_CLASS(cmdzarad, ui::cmdcommandbutton, b) {
  // Click() returns nothing, so code calling by name goes through zarad() to learn whether a check
  // refused the posting.
  b.method("click", [](cmdzarad& c, std::vector<Value>&) { return Value::logical(c.zarad()); });
}

XB_DEFINE_CLASS(sklprvyd, ui::Form, b) {
// The lists expanded here also declare the members in the class. One new entry in a list therefore
// creates the member, its default and its property together.
#define TRAV_PRV_PROP(n, d) b.prop(#n, &sklprvyd::n);
  TRAV_PRV_TEXTS(TRAV_PRV_PROP)
  TRAV_PRV_NUMBERS(TRAV_PRV_PROP)
  TRAV_PRV_FLAGS(TRAV_PRV_PROP)
#undef TRAV_PRV_PROP
  b.prop("olddatum", &sklprvyd::olddatum);
  // These properties have just a getter: code working by name reaches the live object and can
  // change what is in it, but gets no setter to put another in its place.
  auto object = [&b](const char* n, auto member) {
    b.prop(n, [member](const sklprvyd& f) { return Value::object(f.*member); });
  };
  object("Skl", &sklprvyd::Skl);
  object("fa", &sklprvyd::fa);
  object("Autcisl", &sklprvyd::Autcisl);
  object("Winpos", &sklprvyd::Winpos);
  b.prop("qvaro_webapi", &sklprvyd::qvaro_webapi).prop("pneub2b_webapi", &sklprvyd::pneub2b_webapi);
  // Wraps operations that take nothing and answer nothing: arguments are ignored and the answer is
  // true, whatever the operation did.
  auto none = [&b](const char* n, auto fn) {
    b.method(n, [fn](sklprvyd& f, std::vector<Value>&) {
      fn(f);
      return Value::logical(true);
    });
  };
  // Only a logical true counts as the flag; a missing argument or a number 1 gives false.
  b.method("pridajzaznam", [](sklprvyd& f, std::vector<Value>& a) {
    f.pridajzaznam(!a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool());
    return Value::logical(true);
  });
  none("zruszaznam", [](sklprvyd& f) { f.zruszaznam(); });
  none("autcis", [](sklprvyd& f) { f.autcis(); });
  none("newdodlist", [](sklprvyd& f) { f.newdodlist(); });
  none("vytvorfa", [](sklprvyd& f) { f.vytvorfa(); });
  none("zapishistzmeny", [](sklprvyd& f) { f.zapishistzmeny(); });
  none("eshopwritestate", [](sklprvyd& f) { f.eshopwritestate(); });
  none("grid_zmeny", [](sklprvyd& f) { f.grid_zmeny(); });
  none("obal_pripoj", [](sklprvyd& f) { f.obal_pripoj(); });
  none("prepis_por_c", [](sklprvyd& f) { f.prepis_por_c(); });
  // This name leads to rozloz, which runs upravvelkost and then places the added labels and
  // buttons. Calling the C++ upravvelkost directly skips that second step.
  none("upravvelkost", [](sklprvyd& f) { f.rozloz(); });
  none("stavokno", [](sklprvyd& f) { f.stavokno(); });
  none("gridzmnewpolia", [](sklprvyd& f) { f.gridzmnewpolia(); });
  // `export` is a C++ keyword, hence the underscore in the method's name.
  none("export", [](sklprvyd& f) { f.export_(); });
  b.method("kontrola_sklcis", [](sklprvyd& f, std::vector<Value>&) { return Value::logical(f.kontrola_sklcis()); });
  b.method("kluc_kontrola", [](sklprvyd& f, std::vector<Value>&) { return Value::logical(f.kluc_kontrola()); });
  // Without a text argument the document named in `cdodlist` is loaded, through the overload that
  // forms built on this one may replace.
  b.method("natiahnidl", [](sklprvyd& f, std::vector<Value>& a) {
    return Value::logical(a.empty() || !a[0].isText() ? f.natiahnidl() : f.natiahnidl(a[0].str()));
  });
  b.method("zistikurz", [](sklprvyd& f, std::vector<Value>& a) {
    f.zistikurz(a.empty() ? std::string() : a[0].str());
    return Value::logical(true);
  });
  // A missing argument is passed on as nullopt, which stays distinct from an empty value.
  b.method("tabak_spracuj", [](sklprvyd& f, std::vector<Value>& a) {
    f.tabak_spracuj(a.empty() ? std::nullopt : std::optional<Value>(a[0]));
    return Value::logical(true);
  });
  // Missing key or shift codes count as 0.
  b.method("keypress", [](sklprvyd& f, std::vector<Value>& a) {
    f.KeyPress(a.size() > 0 ? int(a[0].toDouble()) : 0, a.size() > 1 ? int(a[1].toDouble()) : 0);
    return Value::logical(true);
  });
  // For hooks that take the assigned value. Calling one without an argument changes nothing and
  // still answers true.
  auto hook = [&b](const char* n, auto fn) {
    b.method(n, [fn](sklprvyd& f, std::vector<Value>& a) {
      if (!a.empty()) fn(f, a[0]);
      return Value::logical(true);
    });
  };
  hook("nczlavaperc_assign", [](sklprvyd& f, const Value& v) { f.nczlavaperc_assign(v.toDouble()); });
  hook("grdynamicbackcolor_assign", [](sklprvyd& f, const Value& v) { f.grdynamicbackcolor_assign(v.str()); });
  hook("lponuka_assign", [](sklprvyd& f, const Value& v) { f.lponuka_assign(v.asBool()); });
  hook("lclassic_assign", [](sklprvyd& f, const Value& v) { f.lclassic_assign(v.asBool()); });
  hook("lpovolzmendatum_assign", [](sklprvyd& f, const Value& v) { f.lpovolzmendatum_assign(v.asBool()); });
  hook("lzobrazdatsp_assign", [](sklprvyd& f, const Value& v) { f.lzobrazdatsp_assign(v.asBool()); });
  hook("lnoceny_assign", [](sklprvyd& f, const Value& v) { f.lnoceny_assign(v.asBool()); });
  hook("npr_c_assign", [](sklprvyd& f, const Value& v) { f.npr_c_assign(v.toDouble()); });
  hook("npocetdok_assign", [](sklprvyd& f, const Value& v) { f.npocetdok_assign(v.toDouble()); });
  hook("lrezimupravy_assign", [](sklprvyd& f, const Value& v) { f.lrezimupravy_assign(v.asBool()); });
  hook("ltabaktreba_assign", [](sklprvyd& f, const Value& v) { f.ltabaktreba_assign(v.asBool()); });
  // The packaging, button and loading parts add their members to this same table, so their names
  // must not clash with those above.
  sklprvyd::obalyMembers(b);
  sklprvyd::tlacidlaMembers(b);
  describeLoading(b);
}

// These calls come before the form is registered because it creates many of its helpers by class
// name at run time, and an unregistered name could not be found.
void registerDocuments() {
  registerStockUi();
  // The shop clients the stock push creates by name.
  registerWebApi();
  registerStockEngine();
  registerDphSet();
  // The parked-document chooser and the options dialog, and the readers.
  registerParkedForms();
  registerScanners();
  // The terminal exchange, the EAN review and the item's issues picker the
  // form and the sales form open by name.
  registerStockSmallForms();
  // The test covers the form's own class alone; the calls above it run again each time this
  // function is called.
  if (xb::classRegistered("sklprvyd")) return;
  xb::registerClass<sklprvyd>("sklprvyd");
}

}  // namespace trav
