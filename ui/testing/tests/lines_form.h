// A small document form for the driver's own tests (headless and under Qt):
// header boxes (a date, a price under a mask, a number without one), a check
// box, a combo, buttons, and a two-line grid whose cells' Valid sums the
// lines and leaves the pointer elsewhere, as the big forms' totals do.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "ui/model/grid.h"
#include "ui/model/menu.h"
#include "ui/testing/driver.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/ui/presenter.h"

namespace ui::testing {

class LinesForm : public Form {
 public:
  LinesForm()
      : txtdatum(add<TextBox>("txtdatum")),
        txtcena(add<TextBox>("txtcena")),
        txtpocet(add<TextBox>("txtpocet")),
        chkplatba(add<CheckBox>("chkplatba")),
        cboskupina(add<ComboBox>("cboskupina")),
        grdpolozky(add<Grid>("grdpolozky")),
        txtspolu(add<TextBox>("txtspolu")),
        cmdulozit(add<CommandButton>("cmdulozit")),
        cmdzrus(add<CommandButton>("cmdzrus")),
        lblstav(add<Label>("lblstav")) {
    DataSession = 2;
    Caption = "Doklad";
    Width = 560, Height = 330;
    int y = 8;
    for (Control* c : std::initializer_list<Control*>{&txtdatum, &txtcena, &txtpocet, &chkplatba, &cboskupina}) {
      c->Left = 8, c->Top = y;
      y += 28;
    }
    txtdatum.Value = xb::Value::date(xb::makeDate(2026, 1, 1));
    txtcena.InputMask = "999.99";
    txtcena.Value = xb::Value::number(1.26, 6, 2);
    txtpocet.Value = xb::Value::number(1.26, 8, 2);
    chkplatba.Caption = "Platba";
    cboskupina.RowSourceType = 1;
    cboskupina.RowSource = "Potraviny,POT,Nápoje,NAP";
    cboskupina.ColumnCount = 2;
    cboskupina.BoundColumn = 2;
    grdpolozky.Left = 130, grdpolozky.Top = 8, grdpolozky.Width = 420, grdpolozky.Height = 120;
    txtspolu.Left = 130, txtspolu.Top = 140, txtspolu.ReadOnly = true, txtspolu.TabStop = false;
    cmdulozit.Caption = "\\<Uložiť", cmdulozit.Left = 130, cmdulozit.Top = 180;
    cmdzrus.Caption = "Zrušiť", cmdzrus.Left = 230, cmdzrus.Top = 180, cmdzrus.Enabled = false;
    lblstav.Left = 130, lblstav.Top = 220, lblstav.Width = 200;
    for (const char* n : {"txtcena"}) {
      Control& c = *member(n);
      c.onWhen = [this, n](Control&) { return log(std::string(n) + ".When"), true; };
      c.onGotFocus = [this, n](Control&) { log(std::string(n) + ".GotFocus"); };
      c.onInteractiveChange = [this, n](Control&) { log(std::string(n) + ".InteractiveChange"); };
      c.onValid = [this, n](Control&) { return log(std::string(n) + ".Valid"), true; };
      c.onLostFocus = [this, n](Control&) { log(std::string(n) + ".LostFocus"); };
    }
    cmdulozit.onClick = [this](Control&) {
      if (xb::messageBox("Uložiť doklad?", xb::mb::YesNo + xb::mb::IconQuestion) == xb::mb::AnswerYes)
        lblstav.Caption = "uložené";
      else
        lblstav.Caption = "neuložené";
    };
  }

  bool Load() override {
    xb::Cursor& c = session().createCursor(
        "polozky", xb::parseFieldList("nazov C(10), mnozstvo N(8,2), hotovo L, skupina C(3), ks N(4)"));
    c.append({{0, xb::Value::character("chlieb")}, {1, xb::Value::number(1, 8, 2)}, {2, xb::Value::logical(false)},
              {3, xb::Value::character("POT")}, {4, xb::Value::number(1, 4, 0)}});
    c.append({{0, xb::Value::character("voda")}, {1, xb::Value::number(2, 8, 2)}, {2, xb::Value::logical(false)},
              {3, xb::Value::character("NAP")}, {4, xb::Value::number(2, 4, 0)}});
    c.setBuffering(5);
    c.goTop();
    return true;
  }

  bool Init() override {
    cboskupina.Requery();
    grdpolozky.RecordSource = "polozky";
    grdpolozky.buildColumns("nazov,mnozstvo,hotovo,skupina,ks", "Názov,Množstvo,Hotovo,Skupina,Ks", "90,80,60,90,60");
    grdpolozky.column(3)->addControl<CheckBox>("Check1");
    auto& combo = grdpolozky.column(4)->addControl<ComboBox>("Combo1");
    combo.RowSourceType = 1;
    combo.RowSource = "Potraviny,POT,Nápoje,NAP,Drogéria,DRO";
    combo.ColumnCount = 2;
    combo.BoundColumn = 2;
    combo.Requery();
    grdpolozky.column(5)->addControl<Spinner>("Spinner1");
    // Each cell's Valid sums the lines, as a form's totals do, and leaves the
    // pointer where the sum ended (`validEndsOn`: the last line, or the first).
    auto sums = [this](Control&) {
      xb::Cursor& c = *session().cursor("polozky");
      double total = 0;
      c.goTop();
      while (!c.eof()) {
        total += c.get("mnozstvo").toDouble();
        c.skip(1);
      }
      if (validEndsOn == 1) c.goTop();
      else c.goBottom();
      txtspolu.setValue(xb::Value::number(total, 10, 2));
      ++valids;
      return true;
    };
    grdpolozky.column(2)->text().onValid = sums;
    grdpolozky.column(3)->current().onValid = sums;
    grdpolozky.column(4)->current().onValid = sums;
    grdpolozky.column(5)->current().onValid = sums;
    return Form::Init();
  }

  void log(std::string e) { events.push_back(std::move(e)); }
  // A line's field as the cursor holds it (the pointer is put back).
  xb::Value line(int recno, const std::string& field) {
    xb::Cursor& c = *session().cursor("polozky");
    uint32_t at = c.eof() ? 0 : c.recno();
    c.go(uint32_t(recno));
    xb::Value v = c.get(field);
    if (at) c.go(at);
    return v;
  }
  uint32_t recno() { return session().cursor("polozky")->recno(); }

  TextBox& txtdatum;
  TextBox& txtcena;
  TextBox& txtpocet;
  CheckBox& chkplatba;
  ComboBox& cboskupina;
  Grid& grdpolozky;
  TextBox& txtspolu;
  CommandButton& cmdulozit;
  CommandButton& cmdzrus;
  Label& lblstav;
  int validEndsOn = 0;  // 0 the last line, 1 the first
  int valids = 0;
  std::vector<std::string> events;
};

// The menu bar of the form's tests: pad "Doklad" with the bar "Uložiť"
// (Ctrl+U) counting into `saved`, and "Zmazať", always skipped, adding 100.
inline void documentMenu(int& saved) {
  menus().definePad("doklad", "\\<Doklad");
  menus().onPad("doklad", "DOKLAD");
  Popup& p = menus().definePopup("DOKLAD");
  p.defineBar(1, "\\<Uložiť", "", "CTRL+U");
  p.onSelection(1, [&saved] { ++saved; });
  p.defineBar(2, "Zmazať", "", "", ".T.");
  p.onSelection(2, [&saved] { saved += 100; });
}

// The ways a person changes a cell of a line, run on either surface: what
// is done on line `line`, the field, and the value that line must then hold
// (the other line keeps its own).
struct CellEdit {
  const char* name;
  std::function<bool(Driver&, int line)> act;
  const char* field;
  std::function<xb::Value(int line)> want;
};

inline std::vector<CellEdit> cellEdits() {
  using xb::Value;
  const char* g = "grdpolozky";
  return {
      {"quantity typed", [g](Driver& d, int r) { return d.typeCell(g, r, "Množstvo", "7"); }, "mnozstvo",
       [](int) { return Value::number(7, 8, 2); }},
      {"check box ticked", [g](Driver& d, int r) { return d.tickCell(g, r, "hotovo"); }, "hotovo",
       [](int) { return Value::logical(true); }},
      {"combo row chosen", [g](Driver& d, int r) { return d.chooseCell(g, r, "Skupina", "Drogéria"); }, "skupina",
       [](int) { return Value::character("DRO"); }},
      {"spinner spun", [g](Driver& d, int r) { return d.spinCell(g, r, "ks", 2); }, "ks",
       [](int r) { return Value::number(r + 2, 4, 0); }},  // line r holds r
      {"spinner typed", [g](Driver& d, int r) { return d.typeCell(g, r, "Ks", "9"); }, "ks",
       [](int) { return Value::number(9, 4, 0); }},
  };
}

}  // namespace ui::testing
