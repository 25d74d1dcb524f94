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
  // Looks the number up in `partner` (field `partner`, trimmed): found, the
  // name goes into txtpopis, the detail button is enabled and the hook
  // validhod_dopln runs. False when the number is not there.
  virtual bool validhodn();
  virtual void validhod_dopln() {}
  virtual void ukoncinakcia() {}
  // The partner's open receivables and uninvoiced deliveries into nsaldo
  // and nnfdod; the base keeps them (the forms that need them fill them).
  virtual void vypsaldo() {}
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

class qvsbpanel : public lbllabel {
 public:
  std::string Text, text2;
  XB_OBJECT_CLASS();
};

class qvsbar : public Container {
 public:
  qvsbar() { Height = 22; }
  // Adds panel `Panel<n>` (n = the next number) and returns it.
  qvsbpanel& addpanel();
  qvsbpanel* panel(int n) const;
  int PanelCount() const { return panels_; }
  XB_OBJECT_CLASS();

 private:
  int panels_ = 0;
};

// Registers the classes above by their names; registerHlavna calls it.
void registerHlavnaForms();

}  // namespace ui
