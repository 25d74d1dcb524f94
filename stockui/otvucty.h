// Open bills and cashiers of a touch sales form: `cmd_ucetkey`, one large
// button per open bill, table or cashier; `touch_ucetkey`, the panel that
// builds them from `s_otvu`, `s_miesta` or `aplogin` and tells the host
// which one was chosen; `touch_ucty`, a scrolling frame around the panel;
// and `touch_partner`, the customer (or hotel room) field.
//
// The host is the form holding the panel; it is reached through its members
// `ucet_vyber(id)` (bill mode) and `user_vyber(id)` (cashier mode).
#pragma once

#include <string>

#include "ui/model/controls.h"
#include "stockui/touchkeys.h"
#include "ui/model/hlavna.h"

namespace trav {

class touch_ucetkey;

class cmd_ucetkey : public ui::Container {
 public:
  cmd_ucetkey();

  std::string id_ucet, stol, menouctu, crezim;
  double cena = 0;
  bool isopen = false, isactiv = false;
  int BorderWidth = 0;

  ui::lbllabel& Lblstol;
  ui::lbllabel& Lblcena;
  ui::lbllabel& Lblmeno;

  // Setters that show the value (also the `_assign` hooks by name).
  void stol_assign(const std::string& v);
  void menouctu_assign(const std::string& v);
  void cena_assign(double v);
  void isopen_assign(bool v);
  void isactiv_assign(bool v);
  void crezim_assign(const std::string& v);
  void Enabled_assign(bool v);
  void Width_assign(int v);

  // A touch: the panel makes this one active and tells the host.
  void Click() override;
  XB_OBJECT_CLASS();

 private:
  void colours();
  touch_ucetkey* panel();
};

class touch_ucetkey : public ui::Container {
 public:
  touch_ucetkey();

  double s_otvu = 4;
  bool lusers = false;
  std::string caktusers, id_ucet, cmdactive, activestol, activemeno;
  double npocet = 0, nrady = 3;

  // The buttons are named "cmd_ucetkey1" ... "cmd_ucetkey99".
  static constexpr int kMaxButtons = 99;
  cmd_ucetkey* button(int i) const;

  bool Init() override;
  void ucet_tvor();
  void user_tvor();
  void ucet_zmen(const std::string& ciducet);
  void deactivall();
  void Enabled_assign(bool v);
  XB_OBJECT_CLASS();

 private:
  void removeButtons();
  cmd_ucetkey& newButton(int i);
};

class touch_ucty : public ui::Container {
 public:
  touch_ucty();
  touch_ucetkey& ucetkey;
  ui::cmdcommandbutton& Cmdhore;
  ui::cmdcommandbutton& Cmddole;
  // The frame took a new size.
  void Resize();
  void Width_assign(int v);
  XB_OBJECT_CLASS();
};

class touch_partner : public ui::Container {
 public:
  touch_partner();
  std::string partner;
  std::string crezim = "PAR";
  ui::lbllabel& Lbllabel1;
  ui::lbllabel& Lblfirma;
  cmdnumkey& Cmdclear;
  cmdnumkey& Cmdvyber;
  void crezim_assign(const std::string& v);
  XB_OBJECT_CLASS();
};

void registerOtvUcty();

}  // namespace trav
