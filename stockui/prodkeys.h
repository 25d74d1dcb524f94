// Programmable product keys of a touch sales form: `touch_strkey`, 35 keys
// (`cmdstrkey`) filled per group from the firm's key layout, with a page
// frame of up to four pages of nine group buttons. The layout is the table
// `qvrdirkeys` (or `s_qvrdirkeys` on the server), copied over the cursor
// `_aktkeys` of every possible row.
//
// Host members used: `caktfield`, `caktprvok`, `txtean`, `cmdzapis`,
// `txtvstup`, `zaradtouchkey(ckod)` and the warehouse chooser `vskladu`.
#pragma once

#include <string>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"

namespace trav {

class touch_strkey;

class cmdstrkey : public ui::cmdcommandbutton {
 public:
  cmdstrkey();
  std::string ckod;
  bool lzmena = false;
  void lzmena_assign(bool v);
  virtual void preobraz() {}
  void Click() override;
  void RightClick() override;
  XB_OBJECT_CLASS();
};

class touch_strkey : public ui::Container {
 public:
  touch_strkey();
  static constexpr int kKeys = 35, kGroups = 9, kPages = 4;
  // 1 global + 4 page rows + per page 9 group rows and 9 x 35 key rows.
  static constexpr int kRows = 1 + kPages + kPages * (kGroups + kGroups * kKeys);

  bool lnavrh = false, lclassic = false, lautzapis = false;
  double nrady = 3, npages = 1;
  // Whether the page tabs are shown.
  bool ltabs = false;
  ui::PageFrame& Pgskskup;

  cmdstrkey* key(int i) const;
  ui::OptionGroup* groups(int page) const;
  // The record of a row of `_aktkeys`; 0 for a triple no row has.
  static uint32_t rowOf(int skskup, int cissk, int cistl);

  bool Init() override;
  void nrady_assign(double v);
  void Enabled_assign(bool v);
  // A group chosen on the active page.
  void vyberskup(int group);
  void aktivujstranu(int page);
  void navrh(const std::string& prvok);
  void stlac(cmdstrkey& k);
  XB_OBJECT_CLASS();

 private:
  int loadedPage_ = 0;  // the page whose groups are loaded
  void loadLayout();
  void showButton(ui::Control& b, int back, int fore, const std::string& caption);
};

void registerProdKeys();

}  // namespace trav
