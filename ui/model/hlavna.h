// The classes of the visual base library `hlavna` that the suite's forms are
// built on, over the model classes: what the components set, override and
// rely on. Their look and every property not named here are this layer's own.
//
// `grdgrid` builds its columns at start from two comma lists set before it
// starts (`czoznampoli` fields, `czoznamheader` captions, optionally
// `czoznamvelkosti` widths); each column is named "col" followed by its field.
// `cbocombobox` runs its hook `naplnlist` at start, before the rows are read.
#pragma once

#include <string>

#include "ui/model/controls.h"
#include "ui/model/form.h"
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

class grdgrid : public Grid {
 public:
  std::string czoznampoli, czoznamheader, czoznamvelkosti;
  bool llocate = false;       // typing in the grid looks the text up in the current order
  bool loznzaznamov = false;  // rows can be marked
  bool Init() override;
  XB_OBJECT_CLASS();
};

// A status bar panel; `aligntxt2` the text's alignment, `limage` a picture
// beside it, `bevel` its edge, `lright` laid from the right edge.
class qvsbpanel : public Label {
 public:
  int aligntxt2 = 0;
  bool limage = false;
  int bevel = 1;
  bool lright = false;
  XB_OBJECT_CLASS();
};

// The status bar: panels as members; `ldvariadky` two text rows, `llines`
// lines between the panels.
class qvsbar : public Container {
 public:
  qvsbar() { Height = 22; }
  bool ldvariadky = false;
  bool llines = true;
  // Adds `n` panels named "Panel1" .. "Panel<n>" laid side by side.
  void setPanels(int n);
  qvsbpanel* panel(int n) const;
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

// A chooser of one value from a table: the key typed in `txtprij`, its
// description in `txtpopis`, the list button `cmdvyber` opening `cvybrform`
// over `cdaba`; with `chkciaktivny` it writes a condition row into the
// condition table `cdabafilter`.
class vybhodfilter : public Container {
 public:
  vybhodfilter();
  std::string cdaba, cident, cvybrform, ctextvyberu, cklindex, ckluc, cprevhodnota, cpomhodnota;
  bool lvalidkluc = true;
  std::string cdabafilter = "pompodm", cpodmpole, cpodmslk, cvyrazfox;
  txttextbox& txtprij;
  txttextbox& txtpopis;
  lbllabel& lblpopis;
  chkcheckbox& chkciaktivny;
  cmdvyber& cmdvyber_;
  // Hooks: after a valid value, after the layout, to write the condition row.
  virtual void validhod_dopln() {}
  virtual void graphicchange() {}
  virtual void vytvorvyraz() {}
  XB_OBJECT_CLASS();
};

// The choosers of the document header: partner, job order, cost centre and
// delivery run. `cpovhodnota` is the value as it was; `ukoncinakcia` runs
// when the choice ends.
class vyb_partner : public vybhodfilter {
 public:
  bool lcicheck = true;
  std::string cpovhodnota, vstup;
  virtual void ukoncinakcia() {}
  XB_OBJECT_CLASS();
};
class vyb_zak : public vyb_partner {
 public:
  XB_OBJECT_CLASS();
};
class vyb_stred : public vyb_partner {
 public:
  XB_OBJECT_CLASS();
};
class vyb_rozv : public vyb_partner {
 public:
  XB_OBJECT_CLASS();
};

// The browser form: a grid over `calias` with a toolbar, a view combo, a
// tree, a status bar and a refresh timer. The flags and texts are set by the
// form built on it; the hooks are empty here.
class frm_browser : public Form {
 public:
  frm_browser();
  std::string calias, cpwhere, grddefapolia, defapodm, creports, cprgexport, cprgsuma;
  bool lexport = true, lzakaznew = false, lzakazzmaz = false;
  grdgrid& grdgrid_;
  Container& tlbbrowser;
  cmdtoolbar& Cmdsuma;
  cmdtoolbar& Cmdrezerva;
  cmdtoolbar& Cmdsave;
  cmdtoolbar& Cmdrevert;
  cbocombobox& Olecbo;
  Container& Oletree;
  qvsbar& olesbar;
  Timer& Timerrefr;
  virtual void naplngrid() {}
  virtual void activatefilter() {}
  virtual void do_tlac() {}
  virtual void upravvelkost() {}
  virtual void zmenahodnoty() {}
  XB_OBJECT_CLASS();
};

// Registers the classes above by their names; safe to call again.
void registerHlavna();

}  // namespace ui
