/*
 * Shows a table in a modal grid and closes with a logical answer in `retval`. registerListForms
 * binds each form name to a table, its code and name columns and a tick-or-pick mode, and the
 * factory stored there builds the form from the caller's arguments. Init then opens the table and
 * builds the grid columns from the fields it finds, so the constructor only lays out the controls.
 * The grid works on the table itself, so ticks land in its rows directly.
 */
#include "stockui/listforms.h"

#include "stockui/choosers.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"

namespace trav {

using xb::Value;

zoznamvyb::zoznamvyb(std::string alias, std::string prompt, std::string code, std::string name, bool pick)
    : Grid(add<ui::Grid>("Grid")),
      Cmdok(add<ui::CommandButton>("Cmdok")),
      Cmdzrus(add<ui::CommandButton>("Cmdzrus")),
      alias_(xb::alltrim(alias)),
      code_(std::move(code)),
      name_(std::move(name)),
      pick_(pick) {
  Caption = prompt;
  Width = 420, Height = 360;
  WindowType = 1;
  Grid.Left = 8, Grid.Top = 8, Grid.Width = 404, Grid.Height = 300;
  Cmdok.Caption = "OK", Cmdok.Left = 250, Cmdok.Top = 320, Cmdok.Width = 76;
  Cmdzrus.Caption = "Zrušiť", Cmdzrus.Left = 336, Cmdzrus.Top = 320, Cmdzrus.Width = 76;
  Cmdzrus.Cancel = true;
  Cmdok.onClick = [this](ui::Control&) {
    retval = Value::logical(true);
    Release();
  };
  Cmdzrus.onClick = [this](ui::Control&) {
    retval = Value::logical(false);
    Release();
  };
}

bool zoznamvyb::Init() {
  xb::Cursor* c = otvorTabulku(alias_);
  if (!c) return false;
  Grid.RecordSource = alias_;
  Grid.RecordMark = Grid.DeleteMark = false;
  std::vector<std::pair<std::string, std::string>> cols;
  // Of the columns built here only the tick column stays editable. A table without `citlac` is
  // still listed, just without ticks, and the name column is left out in the same way.
  if (!pick_ && c->hasField("citlac")) cols.push_back({"citlac", "O."});
  cols.push_back({code_, "Kód"});
  if (c->hasField(name_)) cols.push_back({name_, "Názov"});
  Grid.setColumnCount(int(cols.size()));
  for (size_t i = 0; i < cols.size(); ++i) {
    ui::Column& k = *Grid.column(int(i) + 1);
    k.ControlSource = cols[i].first;
    k.header().Caption = cols[i].second;
    k.Width = cols[i].first == "citlac" ? 24 : cols[i].first == code_ ? 80 : 280;
    if (cols[i].first == "citlac") k.addControl<ui::CheckBox>("Check1");
    else k.ReadOnly = true;
  }
  c->goTop();
  return ui::Form::Init();
}

XB_DEFINE_CLASS(zoznamvyb, ui::Form, b) {}

void registerListForms() {
  auto reg = [](const char* form, const char* alias, const char* code, const char* name, bool pick) {
    ui::registerForm(form, [=](const std::vector<Value>& a) {
      // A first argument that is missing, not text or blank falls back to the registered table, so
      // `s_skladvyb` called without arguments lists `sklady`.
      const std::string table = !a.empty() && a[0].isText() && !xb::alltrim(a[0].str()).empty() ? a[0].str() : alias;
      const std::string prompt = a.size() > 1 && a[1].isText() ? a[1].str() : std::string();
      return std::make_shared<zoznamvyb>(table, prompt, code, name, pick);
    });
  };
  reg("s_skladvyb", "sklady", "sklad", "nazov", false);
  reg("s_skskup", "skl_skup", "skupina", "text", false);
  reg("h_miest", "s_location", "location", "note", true);
}

}  // namespace trav
