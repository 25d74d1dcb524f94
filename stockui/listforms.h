// The list forms the stock conditions open by name: a grid over the
// caller's table with a tick column on `citlac` (`s_skladvyb` over
// warehouses, `s_skskup` over stock groups) or a choice of one row
// (`h_miest` over rooms), with OK and cancel buttons. OK returns true and,
// when choosing, leaves the table on the chosen row.
#pragma once

#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "ui/model/grid.h"

namespace trav {

class zoznamvyb : public ui::Form {
 public:
  // `alias`: the caller's table; `prompt`: the caption; `pick`: choose one
  // row instead of ticking rows.
  zoznamvyb(std::string alias, std::string prompt, std::string code, std::string name, bool pick);
  ui::Grid& Grid;
  ui::CommandButton& Cmdok;
  ui::CommandButton& Cmdzrus;
  bool Init() override;
  XB_OBJECT_CLASS();

 private:
  std::string alias_, code_, name_;
  bool pick_;
};

// Registers the list forms by their names.
void registerListForms();

}  // namespace trav
