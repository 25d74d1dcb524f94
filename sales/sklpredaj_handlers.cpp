/*
 * Reacts to the sales form's buttons, fields and scale, and registers the form's class. The
 * handlers share the cursor skv, whose current record decides which line is changed. The member
 * table makes fields and methods reachable by name, through thin wrappers that turn a list of
 * Values into typed arguments. registerSales is the entry point that puts the classes into the
 * registry.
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

// ---- member handlers ----

void sklpredaj::cmdprepocetpc_click() {
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  // The recalculation may move the pointer or change the number of rows, so the place is kept as a
  // record number, with 0 for the end of the file. A record beyond the new count falls back to the
  // top.
  uint32_t rec = skv.eof() ? 0 : skv.recno();
  prijnc->spusti(*this, ncprcena, "V");
  if (rec && rec <= skv.reccount())
    skv.go(rec);
  else
    skv.goTop();
  Display.n_zobraz_assign(Skl->ksuma().toDouble());
  Refresh();
}

// Returns true in every case, so neither an unknown invoice nor a refusal holds the user in the
// field. The lookup just decides whether the question about a credit note is asked.
bool sklpredaj::txtdobropis_valid() {
  std::string cislo = Txtdobropis.Value.isText() ? trim(Txtdobropis.Value.str()) : std::string();
  if (cislo.empty()) return true;
  ui::FormSession in(this);
  std::string key;
  auto app = oapp();
  if (app && app->lsql) {
    auto params = [&](const xb::odbc::Marker& m) {
      return xb::lower(m.name) == "cfaktura" ? Value::character(cislo) : Value::null();
    };
    if (xb::odbc::exec(int(app->sqlhndl2), "SELECT id_dl FROM skl_dokl WHERE pr_vyd = N'V' AND faktura = ?cfaktura",
                       "_dobrofa", params) >= 0) {
      if (const xb::odbc::ResultSet* rs = xb::odbc::result("_dobrofa")) {
        if (!rs->rows.empty() && rs->rows[0][0].isText()) key = rs->rows[0][0].str();
      } else if (xb::Cursor* c = session().cursor("_dobrofa")) {
        c->goTop();
        if (!c->eof()) key = poleText(*c, "id_dl");
      }
      if (session().used("_dobrofa")) session().closeAlias("_dobrofa");
    }
  } else if (xb::Cursor* c = session().cursor("skl_dokl")) {
    for (c->goTop(); !c->eof(); c->skip())
      if (!c->deleted() && trim(poleText(*c, "pr_vyd")) == "V" && trim(poleText(*c, "faktura")) == cislo) {
        key = poleText(*c, "id_dl");
        break;
      }
  }
  if (trim(key).empty()) return true;
  // The second button, No, is the default, so Enter alone loads nothing.
  int r = xb::messageBox("Faktúra '" + cislo + "' existuje. Chcete ju dobropisovať ?",
                         xb::mb::YesNo | xb::mb::IconQuestion | xb::mb::DefaultSecond, "Kontrola čísla faktúry");
  if (r == xb::mb::AnswerYes) {
    // Set before loading, because natiahnidl reads this flag to fill cpovindrobr.
    natiahninaopak = true;
    natiahnidl(key);
    Vyb_partner.Refresh();
  }
  return true;
}

void sklpredaj::chkdobropis_interactivechange() {
  bool on = Chkdobropis.Value.kind() == xb::Kind::Logical ? Chkdobropis.Value.asBool() : xb::val(Chkdobropis.Value.isText() ? Chkdobropis.Value.str() : "0") != 0;
  // The line above takes a numeric value for "0", that is off; its real state is read here.
  if (Chkdobropis.Value.isNumeric()) on = Chkdobropis.Value.toDouble() != 0;
  Txtdobropis.Visible = on;
}

void sklpredaj::vahaacs_init() {
  std::string port = S("e_vaport");
  // Takes up to two characters after the first three: "COM1" gives 1 and "COM12" gives 12. A text
  // of three characters or fewer gives 0.
  vahaacs->set("komunikacny_port", Value::number(xb::val(port.size() > 3 ? port.substr(3, 2) : std::string())));
}

void sklpredaj::vahaacs_inicializacia() {
  if (!vahaacs) return;
  // The private variable c is how the result of inicializacia is read back: 1 means failure and
  // turns lvahy off. The frame bounds the variable's life, so it must stay open until c has been
  // read.
  xb::Frame frame;
  xb::vars().declarePrivate("c", Value::number(0));
  vahaacs->inicializacia();
  xb::Variable* c = xb::vars().find("c");
  if (c && c->value.isNumeric() && c->value.toDouble() == 1) {
    lvahy = false;
    std::string port = xb::alltrim(xb::str(vahaacs->get("komunikacny_port").toDouble(), 10, 0));
    xb::messageBox("Port COM" + port + " pravdepodobne používa iné zariadenie alebo váha nie je pripojená...",
                   xb::mb::IconExclamation, "Aktivácia váhy");
  }
}

void sklpredaj::vahaacs_ean(const std::string& code) {
  if (trim(code).empty()) return;
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  auto appendLine = [&] {
    int n = 0;
    {
      // The inner block puts the pointer back before the append. Deleted lines are not counted, so
      // with three live lines the new one gets number 4.
      KeepPointer keep(&skv);
      for (skv.goTop(); !skv.eof(); skv.skip())
        if (!skv.deleted()) ++n;
    }
    skv.append({{0, Value::number(n + 1)}});
  };
  size_t len = code.size();
  // The length decides: 8, 12, 13 or 14 characters make an EAN, and s_ako = 1 makes one of
  // whatever length. Otherwise "12345" goes to kluc and is resolved by kluc_kontrola.
  bool ean = len == 8 || len == 12 || len == 13 || len == 14 || Nset("s_ako") == 1;
  bool item = !skv.eof() && !trim(poleText(skv, "sklcis")).empty();
  if (ean) {
    // A line without an item is filled in place, so scanning into a fresh line leaves no empty one
    // behind.
    if (item) appendLine();
    skv.replace("jkpov", Value::character(code));
    std::vector<Value> a = {Value::logical(true)};
    Skl->kean(a);
  } else {
    // Unlike an EAN, a key gets a new line just when both settings ask for it; otherwise it
    // replaces the key of the current line.
    if (item && Nset("s_klako") == 3 && B("s_klkl")) appendLine();
    skv.replace("kluc", Value::character(code));
    kluc_kontrola();
  }
  if (Colmnozstvo()) Colmnozstvo()->SetFocus();
  skv.goBottom();
  ui::keyboard().clearTypeahead();
  ui::keyboard().type("{DNARROW}");
  refreshBound();
}

// ---- member table ----

XB_DEFINE_CLASS(cboakoodosl, ui::cbocombobox, b) {}

// Gets the same builder as the member table below, so its members land in the same class.
void registerPokladna(xb::ClassBuilder<sklpredaj>& b);

XB_DEFINE_CLASS(sklpredaj, sklprvyd, b) {
// A property is registered under the field's own C++ name, so renaming a field in the lists also
// changes the name its users must ask for.
#define TRAV_PREDAJ_PROP(n, d) b.prop(#n, &sklpredaj::n);
  TRAV_PREDAJ_TEXTS(TRAV_PREDAJ_PROP)
  TRAV_PREDAJ_FLAGS(TRAV_PREDAJ_PROP)
  TRAV_PREDAJ_NUMBERS(TRAV_PREDAJ_PROP)
#undef TRAV_PREDAJ_PROP
  b.prop("ldonaska", &sklpredaj::ldonaska);
  b.method("ldonaska_assign", [](sklpredaj& f, std::vector<Value>& a) {
    f.ldonaska_assign(!a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool());
    return Value::logical(true);
  });
  b.method("newpokdokl", [](sklpredaj& f, std::vector<Value>& a) {
    f.newpokdokl(!a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool());
    return Value::logical(true);
  });
  b.method("newuverdokl", [](sklpredaj& f, std::vector<Value>&) {
    f.newuverdokl();
    return Value::logical(true);
  });
  // A missing argument or one of the wrong type becomes an empty text, 0 or false instead of an
  // error. cmena_assign without an argument therefore selects the home currency.
  auto str = [](std::vector<Value>& a) { return !a.empty() && a[0].isText() ? a[0].str() : std::string(); };
  auto num = [](std::vector<Value>& a) { return !a.empty() && a[0].isNumeric() ? a[0].toDouble() : 0.0; };
  auto lg = [](std::vector<Value>& a) { return !a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool(); };
  b.method("cmena_assign", [str](sklpredaj& f, std::vector<Value>& a) { f.cmena_assign(str(a)); return Value::logical(true); });
  b.method("spzlavy_assign", [num](sklpredaj& f, std::vector<Value>& a) { f.spzlavy_assign(num(a)); return Value::logical(true); });
  b.method("ncprcenasdph_assign", [num](sklpredaj& f, std::vector<Value>& a) { f.ncprcenasdph_assign(num(a)); return Value::logical(true); });
  b.method("ctypfaskl_assign", [str](sklpredaj& f, std::vector<Value>& a) { f.ctypfaskl_assign(str(a)); return Value::logical(true); });
  b.method("ckatdph_assign", [str](sklpredaj& f, std::vector<Value>& a) { f.ckatdph_assign(str(a)); return Value::logical(true); });
  b.method("ldobropisy_assign", [lg](sklpredaj& f, std::vector<Value>& a) { f.ldobropisy_assign(lg(a)); return Value::logical(true); });
  registerPokladna(b);
  b.method("natiahnidl", [str](sklpredaj& f, std::vector<Value>& a) {
    // With an argument, the overload sets cdodlist first; without one, cdodlist stays as it was.
    return Value::logical(a.empty() ? f.natiahnidl() : f.natiahnidl(str(a)));
  });
}

void registerSales() {
  registerDocuments();
  // Makes repeated calls harmless. One check stands for both classes because they are registered
  // together.
  if (xb::classRegistered("sklpredaj")) return;
  ui::registerHlavna();
  xb::registerClass<sklpredaj>("sklpredaj");
  xb::registerClass<cboakoodosl>("cboakoodosl");
}

}  // namespace trav
