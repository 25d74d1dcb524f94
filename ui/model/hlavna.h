// The classes of the visual base library `hlavna` that the suite's forms are
// built on, over the model classes: what the components set, override and
// rely on. Their look and every property not named here are this layer's own.
//
// `grdgrid` builds its columns at start from two comma lists set before it
// starts (`czoznampoli` fields, `czoznamheader` captions, optionally
// `czoznamvelkosti` widths); each column is named "col" followed by its field.
// `cbocombobox` runs its hook `naplnlist` at start, before the rows are read.
#pragma once

#include <functional>
#include <string>

#include "ui/model/controls.h"
#include "ui/model/grid.h"

namespace ui {

class lbllabel : public Label {
 public:
  XB_OBJECT_CLASS();
};

class txttextbox : public TextBox {
 public:
  int npodklad = 0;        // background style index
  std::string ccaptiondet;  // caption of the detail the box stands for
  bool ledit = true;        // the box may be edited
  bool When() override { return ledit && TextBox::When(); }
  XB_OBJECT_CLASS();
};

// A read-only number box, passed over by Tab.
class txtnoedit : public txttextbox {
 public:
  txtnoedit() {
    ReadOnly = true;
    TabStop = false;
    Value = xb::Value::number(0);
    BackColor = rgb(240, 240, 240);
  }
  XB_OBJECT_CLASS();
};

class txtdatum : public txttextbox {
 public:
  txtdatum() { Value = xb::Value::date(0); }
  XB_OBJECT_CLASS();
};

class edtbox : public EditBox {
 public:
  XB_OBJECT_CLASS();
};

class edtcnt : public EditBox {
 public:
  XB_OBJECT_CLASS();
};

class chkcheckbox : public CheckBox {
 public:
  XB_OBJECT_CLASS();
};

class chkblok : public chkcheckbox {
 public:
  XB_OBJECT_CLASS();
};

class cbocombobox : public ListControl {
 public:
  cbocombobox() { Width = 100, Height = 24; }
  int Style = 2;
  bool lnormalfarby = true;  // the list keeps the normal colours
  // Fills the list (AddItem / AddListItem); empty in this class.
  virtual void naplnlist() {}
  bool Init() override;
  XB_OBJECT_CLASS();
};

class cbodph : public cbocombobox {
 public:
  XB_OBJECT_CLASS();
};

class spspinner : public Spinner {
 public:
  XB_OBJECT_CLASS();
};

class opgpanel : public OptionGroup {
 public:
  XB_OBJECT_CLASS();
};

class cmdcommandbutton : public CommandButton {
 public:
  XB_OBJECT_CLASS();
};

class cmdvyber : public cmdcommandbutton {
 public:
  cmdvyber() {
    Width = 24;
    Caption = "...";
  }
  XB_OBJECT_CLASS();
};

class cmdtoolbar : public cmdcommandbutton {
 public:
  XB_OBJECT_CLASS();
};

class shramcek3d : public Shape {
 public:
  shramcek3d() { SpecialEffect = 0; }
  XB_OBJECT_CLASS();
};

// The grid of the library. Its start builds the columns from the lists
// (vytvorpolia); the other entries are what the list editors hand it.
class grdgrid : public Grid {
 public:
  std::string czoznampoli, czoznamheader, czoznamvelkosti;
  std::string czoznoznpoli;   // marked columns
  std::string cpolecheck;     // the check field
  std::string cfont;          // "name,size,style" ("Tahoma,8,N")
  std::string czoznmodipoli;  // columns edited directly
  bool lcimodify = false;     // direct editing on
  bool llocate = false;       // typing in the grid looks the text up in the current order
  bool loznzaznamov = false;  // rows can be marked
  std::string FontName = "Tahoma";
  int FontSize = 8;
  bool FontBold = false;
  std::string DynamicFontBold;  // an expression over the row: shown bold when true
  bool Init() override;
  // One column per field of czoznampoli, named "col" + the field.
  void vytvorpolia();
  // cfont onto the grid's font.
  void nastavfont();
  // The column colours and the dynamic bold.
  void zmenfarbustlpca();
  void vytvorvyrazdynbackcolor() {}
  void vytvorvyrazdynforecolor() {}
  // The columns of czoznmodipoli editable, the others read-only.
  void zmenaeditacie();
  // The right mouse button on the grid.
  virtual void pravetlacidlo() {
    if (onPravetlacidlo) onPravetlacidlo(*this);
  }
  std::function<void(grdgrid&)> onPravetlacidlo;
  void RightClick() override;
  XB_OBJECT_CLASS();
};

// Keeps a form's window position for the run: saved under the form's name,
// restored when the same form opens again.
class winpos : public xb::Object {
 public:
  void savewindpos(Control& form);
  void restorewindpos(Control& form);
  XB_OBJECT_CLASS();
};

// Registers the classes above (and those of vybhodfilter.h and
// hlavna_forms.h) by their names; safe to call again.
void registerHlavna();

}  // namespace ui
