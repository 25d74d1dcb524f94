// The dialogs, pickers and the status bar of the visual base library
// `hlavna`, over the model classes (the plain controls are in hlavna.h):
//
// - `frm_vypocet`: a dialog with an action. `Cmdvypocet` runs `akcia`,
//   whose result goes into `retval`, then shows `coznamkoniec` (when set)
//   as `noznamkoniec` says: 1 a message box, 2 a wait window. `Cmdstorno`
//   closes. Labels `Lbl1` to `Lbl4`; `lteplomer` asks for the progress bar.
// - `frm_dialog`: a modal dialog whose `Unload` returns `retval`.
// - `frm_grid`: a dialog over `calias` (key `ckluc`) with the grid `grdgrid`
//   and the buttons `Cmdzapis` (retval true, close) and `Cmdstorno`.
// - `frm_grvyb`: a picker over `calias`; `grdinit` runs when the grid is
//   set up, `ulozinakcia` on the picked row (`vyber`).
// - `vyb_partner`: the partner picker: number `txtprij`, name `txtpopis`,
//   detail button `cmddetail`, label `lblpopis`; `validhodn` looks the number
//   up in `partner` and calls the hook `validhod_dopln`.
// - `vyb_meny`: the currency chooser; `Value` is the currency code.
// - `qvsbar` with panels `qvsbpanel` (`Text`, `text2`).
#pragma once

#include <functional>

#include <string>

#include "ui/model/form.h"
#include "ui/model/hlavna.h"

namespace ui {

class frm_dialog : public Form {
 public:
  frm_dialog() {
    WindowType = 1;
    AutoCenter = true;
    BorderStyle = 2;
  }
  XB_OBJECT_CLASS();
};

class frm_vypocet : public frm_dialog {
 public:
  frm_vypocet();
  cmdcommandbutton& Cmdvypocet;
  cmdcommandbutton& Cmdstorno;
  lbllabel &Lbl1, &Lbl2, &Lbl3, &Lbl4;
  std::string coznamkoniec;
  int noznamkoniec = 1;  // 1 a message box, 2 a wait window
  bool lteplomer = false;
  // The action; its result goes into retval. The base does nothing.
  virtual xb::Value akcia() { return xb::Value::logical(true); }
  // What Cmdvypocet does: the action, then the closing notice.
  void vypocet();
  XB_OBJECT_CLASS();
};

class frm_grid : public frm_dialog {
 public:
  frm_grid();
  std::string calias, ckluc;
  grdgrid& grdgrid_;
  cmdcommandbutton& Cmdzapis;
  cmdcommandbutton& Cmdstorno;
  bool Init() override;
  XB_OBJECT_CLASS();
};

class frm_grvyb : public frm_dialog {
 public:
  frm_grvyb();
  std::string calias;
  grdgrid& grdgrid_;
  cmdcommandbutton& Cmdvyber;
  cmdcommandbutton& Cmdstorno;
  // Hooks: the grid was set up; the picked row (the cursor on it).
  virtual void grdinit() {}
  virtual void ulozinakcia() {}
  // Picks the current row: ulozinakcia, retval true, the form released.
  void vyber();
  bool Init() override;
  XB_OBJECT_CLASS();
};

class vyb_partner : public Container {
 public:
  vyb_partner();
  txttextbox& txtprij;
  txttextbox& txtpopis;
  cmdcommandbutton& cmddetail;
  lbllabel& lblpopis;
  double nsaldo = 0, nnfdod = 0, nkrlimit = 0, nnrobp = 0, nndisp = 0, nvpdisp = 0;
  bool lvpuse = false, lpocitajlimit = false, lvyberasa = false, lcicheck = true;
  std::string povpart, cpovhodnota;
  std::string vstup;              // the document's kind of entry ("ODB", "DOD")
  std::string cdaba = "partner";  // the table looked up; empty: none
  // Looks the number up in `cdaba` (field `partner`, trimmed): found, the
  // name goes into txtpopis and the detail button is enabled; then the hook
  // validhod_dopln runs, found or not (the detail button tells which), with
  // `lpocitajlimit` set for it to clear. False
  // when the number is not there. Without a table the typed value stands as
  // it is. Leaving `txtprij` runs this and then the hook ukoncinakcia.
  virtual bool validhodn();
  // What a form built on the picker adds to the hooks (empty: nothing).
  std::function<void()> dopln, ukonci, saldo;
  virtual void validhod_dopln() {
    if (dopln) dopln();
  }
  virtual void ukoncinakcia() {
    if (ukonci) ukonci();
  }
  // The partner's open receivables and uninvoiced deliveries into nsaldo
  // and nnfdod; the base keeps them (the forms that need them fill them).
  virtual void vypsaldo() {
    if (saldo) saldo();
  }
  virtual void vypnfdod() {}
  bool Valid() override { return true; }
  XB_OBJECT_CLASS();
};

class vyb_meny : public cbocombobox {
 public:
  vyb_meny();
  std::string cmena;
  double nkoefk = 1;
  xb::Value ddatum = xb::Value::date(0);
  bool lsk = false;  // the home currency is offered
  // The home currency (e_mena) with `lsk`, then the codes of an open `meny`.
  void naplnlist() override;
  // Converts into the home currency; replaced by the forms that need it.
  virtual void prepocetnask() {}
  XB_OBJECT_CLASS();
};

// A panel of the status bar: `Text` the caption, `text2` the value (the
// second row). `aligntxt2` aligns the value (0 left, 1 right, 2 centre),
// `lright` the whole panel's text to the right; `bevel` 0 flat, 1 sunken,
// 2 raised; `limage` the panel shows its `Picture` before the text.
class qvsbpanel : public lbllabel {
 public:
  std::string Text, text2, Picture;
  int aligntxt2 = 0, bevel = 1;
  bool limage = false, lright = false;
  XB_OBJECT_CLASS();
};

// The status bar: panels side by side; `ldvariadky` two rows per panel (a
// caption above its value), `llines` lines between the panels.
class qvsbar : public Container {
 public:
  qvsbar() { Height = 22; }
  bool ldvariadky = false, llines = true;
  // Adds panel `Panel<n>` (n = the next number) and returns it.
  qvsbpanel& addpanel();
  // Adds panels up to `n`, 80 points wide, laid side by side.
  void setPanels(int n);
  qvsbpanel* panel(int n) const;
  int PanelCount() const { return panels_; }
  XB_OBJECT_CLASS();

 private:
  int panels_ = 0;
};

// The choosers of the document header beside the partner's: job order,
// cost centre and delivery run. They keep the typed value as it is; the
// forms that use them look it up.
class vyb_zak : public vyb_partner {
 public:
  vyb_zak() { cdaba.clear(); }
  XB_OBJECT_CLASS();
};
class vyb_stred : public vyb_partner {
 public:
  vyb_stred() { cdaba.clear(); }
  XB_OBJECT_CLASS();
};
class vyb_rozv : public vyb_partner {
 public:
  vyb_rozv() { cdaba.clear(); }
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

// Registers the classes above by their names; registerHlavna calls it.
void registerHlavnaForms();

}  // namespace ui
