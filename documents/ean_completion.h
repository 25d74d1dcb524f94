// s_eandoplpreh: the review of the EAN codes fetched from a mobile terminal
// into `doplean` before they are written into the stock cards. The user
// marks the rows to write (all are marked when the form opens), may delete
// the unmarked ones, and confirms: a marked code becomes the card's main
// EAN when the card has none, an extra EAN (`druh_skl_ean`) otherwise, and a
// colour variant's code always an extra EAN. The result is true after a
// write; the terminal form then deletes the codes on the terminal.
//
// Rows skipped (no code, or the card's own main EAN) and rows left unmarked
// stay in `doplean` for the next completion; written rows are removed, and
// the closing packs the table when no other user holds it.
#pragma once

#include <string>

#include "ui/model/hlavna.h"
#include "ui/model/hlavna_forms.h"

namespace trav {

// Opens the table file `path` as `doplean` in a new area of the current
// session, shared or exclusive; false when it cannot be opened so.
bool useDoplean(const std::string& path, bool exclusive);

class s_eandoplpreh : public ui::frm_grid {
 public:
  s_eandoplpreh();
  int MinWidth = 590;
  ui::cmdcommandbutton& Cmdcommandbutton1;
  ui::qvsbar& Qvsbar;  // the status bar "qvsbar"
  ui::cmdcommandbutton& Cmdvsetko;
  ui::cmdcommandbutton& Cmdnic;

  bool Init() override;
  void Destroy() override;
  // Writes the marked rows after the question; false when not written.
  bool zapis();
  // Deletes the unmarked rows after the question.
  void zrusneoznacene();
  // Marks every row (or none), staying on the current one.
  void oznac(bool all);
  XB_OBJECT_CLASS();
};

}  // namespace trav
