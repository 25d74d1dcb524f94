// An example form to copy: a private data session with a cursor of items, a
// grid over it whose rows are coloured by a stored expression, a text box
// bound to the current row's price, a combo of item groups bound to the
// current row's group, and buttons to save (TABLEUPDATE of every pending
// row) and to close. The cursor is table-buffered, so nothing reaches the
// table until Save.
//
// A form of the suite is built the same way: a class deriving from
// ui::Form, members made in the constructor (or in Load, when they need the
// data), events as overridden methods or handlers.
#pragma once

#include <string>

#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "ui/model/grid.h"

namespace ui {

class ExampleForm : public Form {
 public:
  // `rows` items are made in Load; `colorExpr` colours the grid's rows (it
  // comes from data, so only safe functions run in it).
  explicit ExampleForm(int rows = 20, std::string colorExpr = "IIF(cena > 100, RGB(255,200,200), RGB(255,255,255))");

  Grid& grdpolozky;
  Label& lblcena;
  TextBox& txtcena;
  Label& lblskupina;
  ComboBox& cboskupina;
  CommandButton& cmdulozit;
  CommandButton& cmdzavriet;

  int saved = 0;  // how many times Save wrote the rows

  bool Load() override;
  bool Init() override;
  // Save: writes every pending row; false (with a message) when one fails.
  bool ulozit();
  XB_OBJECT_CLASS();

 private:
  int rows_;
  std::string colorExpr_;
};

}  // namespace ui
