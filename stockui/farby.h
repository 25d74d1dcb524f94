// Colours of the colour table `s_velfar`: `cntfarba` (and its twin
// `cntfarbanew`) shows one colour's swatch and name and edits both;
// `cntfarby` is a strip of eight swatches to mark one or several colours.
// Colours stay Windows RGB numbers here.
#pragma once

#include <string>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"

namespace trav {

class cntfarba : public ui::Container {
 public:
  cntfarba();
  double nid_color = 1, nidfarby = 1;
  bool leditacia = false;
  ui::Shape& Shfarba;
  ui::txtnoedit& Txtfarba;
  ui::cmdvyber& Cmduprav;
  ui::cmdvyber& Cmdspat;
  bool Init() override;
  void uprav();
  void spat();
  void vyberfarbu();
  XB_OBJECT_CLASS();

 private:
  void showStored();
};

class cntfarbanew : public cntfarba {
 public:
  XB_OBJECT_CLASS();
};

class cntfarby : public ui::Container {
 public:
  cntfarby();
  double nrezim = 1;
  bool lenvybrane = false, lvertical = false, nastavkluc = false;
  std::string cfarby, cklucfarby, ctextfarby;
  ui::Shape* swatch(int n) const;
  bool Init() override;
  void klik(int n);
  XB_OBJECT_CLASS();
};

void registerFarby();

}  // namespace trav
