// The cell controls of a document's line grid: the list-price cell
// `txtcena`, the pack-count cell `txtmnbal`, the variant-key cell
// `txtkluc`, the size-or-colour cell `cntsize`, the unit chooser `cbomj`,
// and the size and colour lists `cntkluc`, `cbovelk`, `cbofarba`. They work
// on the current line of `skv` and read the members of their host form by
// name (`prvyd`, `npr_c`, `n_pmpc`, `n_pmcd`, `nkurz`, `Skl`, `Display`).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"

namespace xb {
class Cursor;
}

namespace trav {

// x rounded half away from zero to n places.
double zaokr(double x, int n);

// The margin in percent of a selling price without VAT over a purchase
// price: 100 × (selling ÷ purchase − 1), 0 for a purchase price of 0.
double emarza(double nakup, double predaj, bool percento = true);

// What the price cells share: the refusal of a negative price and the
// question when a price falls below the margin floor. False when refused.
bool cenaNezaporna(double v);
bool cenaNadMinimom(double v, double floor);

// The host's total display shows the engine's document total.
void ukazsumu(ui::Control& cell);

// The line cursor `skv` of the cell's form (nullptr when it is not open).
xb::Cursor* riadok();

class txtcena : public ui::txttextbox {
 public:
  txtcena();
  bool lnumeric = false;
  bool Init() override;
  bool Valid() override;
  void GotFocus() override;
  void LostFocus() override;
  // The recomputation of the line from a confirmed value (no checks).
  void prepocitaj(double v);
  XB_OBJECT_CLASS();
};

class txtmnbal : public ui::txttextbox {
 public:
  txtmnbal() { InputMask = "9999999"; }
  std::string copocita = "B";  // "B" packs, "Q" second unit
  bool lzakazprepoctu = false;
  bool Valid() override;
  XB_OBJECT_CLASS();
};

class txtkluc : public ui::txttextbox {
 public:
  void GotFocus() override;
  void LostFocus() override;
  XB_OBJECT_CLASS();
};

class cntsize : public ui::Container {
 public:
  cntsize();
  ui::txttextbox& Text1;
  ui::cmdcommandbutton& Cmdiris;
  int fontsize = 8;
  // The picker of sizes or colours for the current line.
  void vyber();
  void LostFocus() override;
  XB_OBJECT_CLASS();
};

class cbomj : public ui::cbocombobox {
 public:
  bool Init() override;
  // A unit chosen from the list: the current line takes it (the host binds
  // the column to `mer_jed`).
  void vyber(int row);
  XB_OBJECT_CLASS();
};

class cbovelk : public ui::cbocombobox {
 public:
  bool Init() override;
  XB_OBJECT_CLASS();
};

class cbofarba : public ui::cbocombobox {
 public:
  bool Init() override;
  // The picture file of each item (`obr` of the colour), by list row; "" none.
  std::vector<std::string> obrazky;
  XB_OBJECT_CLASS();
};

class cntkluc : public ui::Container {
 public:
  cntkluc();
  ui::cbocombobox& Cbovel;
  ui::cbocombobox& Cbofarba;
  // The picture file of each colour of `Cbofarba`, by list row.
  std::vector<std::string> obrazky;
  bool Init() override;
  XB_OBJECT_CLASS();
};

void registerGridCells();

}  // namespace trav
