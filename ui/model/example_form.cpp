#include "ui/model/example_form.h"

#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace ui {

ExampleForm::ExampleForm(int rows, std::string colorExpr)
    : grdpolozky(add<Grid>("grdpolozky")),
      lblcena(add<Label>("lblcena")),
      txtcena(add<TextBox>("txtcena")),
      lblskupina(add<Label>("lblskupina")),
      cboskupina(add<ComboBox>("cboskupina")),
      cmdulozit(add<CommandButton>("cmdulozit")),
      cmdzavriet(add<CommandButton>("cmdzavriet")),
      rows_(rows),
      colorExpr_(std::move(colorExpr)) {
  Caption = "Položky";
  DataSession = 2;
  Width = 520, Height = 330;

  grdpolozky.Left = 10, grdpolozky.Top = 10, grdpolozky.Width = 500, grdpolozky.Height = 220;
  grdpolozky.TabIndex = 1;

  lblcena.Caption = "Cena";
  lblcena.Left = 10, lblcena.Top = 244;
  txtcena.ControlSource = "polozky.cena";
  txtcena.InputMask = "99999.99";
  txtcena.Left = 60, txtcena.Top = 240;
  txtcena.TabIndex = 2;

  lblskupina.Caption = "Skupina";
  lblskupina.Left = 180, lblskupina.Top = 244, lblskupina.Width = 55;
  cboskupina.RowSourceType = 1;
  cboskupina.RowSource = "Potraviny,POT,Nápoje,NAP,Drogéria,DRO";
  cboskupina.ColumnCount = 2;
  cboskupina.BoundColumn = 2;
  cboskupina.Style = 2;
  cboskupina.ControlSource = "polozky.skupina";
  cboskupina.Left = 240, cboskupina.Top = 240, cboskupina.Width = 120;
  cboskupina.TabIndex = 3;

  cmdulozit.Caption = "Uložiť";
  cmdulozit.Left = 330, cmdulozit.Top = 290;
  cmdulozit.TabIndex = 4;
  cmdulozit.onClick = [this](Control&) { ulozit(); };

  cmdzavriet.Caption = "Zavrieť";
  cmdzavriet.Cancel = true;
  cmdzavriet.Left = 425, cmdzavriet.Top = 290;
  cmdzavriet.TabIndex = 5;
  cmdzavriet.onClick = [this](Control&) { Release(); };
  // The text box and the combo show the row the grid is on: the form
  // refreshes its bound controls whenever the record pointer moves.
}

bool ExampleForm::Load() {
  xb::Cursor& c =
      session().createCursor("polozky", xb::parseFieldList("kod C(10), nazov C(30), cena N(10,2), skupina C(3)"));
  static const char* groups[] = {"POT", "NAP", "DRO"};
  for (int i = 1; i <= rows_; ++i) {
    c.append({{0, xb::Value::character("P" + xb::padl(std::to_string(i), 4, "0"))},
              {1, xb::Value::character("Položka " + std::to_string(i))},
              {2, xb::Value::number(i * 10.0, 10, 2)},
              {3, xb::Value::character(groups[i % 3])}});
  }
  c.setBuffering(5);
  c.goTop();
  return true;
}

bool ExampleForm::Init() {
  grdpolozky.RecordSource = "polozky";
  grdpolozky.buildColumns("kod,nazov,cena,skupina", "Kód,Názov,Cena,Skupina", "70,200,90,70");
  grdpolozky.column(3)->InputMask = "99999.99";
  grdpolozky.setDynamicBackColor(colorExpr_);
  return Form::Init();
}

bool ExampleForm::ulozit() {
  xb::Cursor* c = session().cursor("polozky");
  if (!c) return false;
  if (!validateFocused()) return false;
  if (!c->tableUpdate(1, false)) {
    const xb::Error* e = c->lastUpdateError();
    xb::messageBox(e ? e->text() : std::string("Uloženie zlyhalo."), xb::mb::IconStop, "Uloženie");
    return false;
  }
  ++saved;
  return true;
}

XB_DEFINE_CLASS(ExampleForm, Form, b) {
  b.method("ulozit", &ExampleForm::ulozit);
}

}  // namespace ui
