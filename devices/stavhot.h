// stavhot: the cash of one register's drawer. zististav computes what should
// lie in the drawer — from the device's own registers for the EFox, VAROS and
// dOzez devices, else from the money log `s_peniaze` since the last
// carry-over ("PREVOD") row plus the cash sales of `skl_dokl` since then;
// dtrzba gives today's cash takings; uzavierka closes the period: it archives
// the register's rows and adds the carry-over row, as one transaction (DBF)
// or on the second connection of a SQL Server firm (`oapp.sqlhndl2`).
//
// The owner (the sales form) gives `ckasy` and holds the device members
// `tlefox`, `tlvaros`, `tlekasa`; members added here are removed again.
#pragma once

#include <memory>
#include <string>

#include "xbase/vars/object.h"

namespace trav {

class stavhot : public xb::Object {
 public:
  std::string ckasy;
  double nstavhot = 0, ncprevod = 0, ntrzba = 0, ncvklad = 0, ncvyber = 0, ndtrzba = 0;
  double nhot = 0, nkarta = 0, nsek = 0, nfakt = 0, nrefund = 0, nktrzba = 0, ncentvyr = 0;
  bool lnulujzasuvka = false, lziststav = true, lfullstate = false, lenprevod = false;

  std::weak_ptr<xb::Object> owner;

  // Computes the state into the properties. False when the device registers
  // (EUROEFOX, VAR4000) cannot be read or the money log cannot be read; the
  // state then keeps its previous value.
  bool zististav();
  // Today's cash takings into ndtrzba (0 when they cannot be read).
  void dtrzba();
  // The closing. True when the register's rows were archived and the
  // carry-over row added; false (nothing written, the error shown) when the
  // state could not be computed or a write failed and was rolled back.
  bool uzavierka();

  XB_OBJECT_CLASS();

 private:
  // The money-log part of the state (steps over s_peniaze and skl_dokl).
  bool fromMoneyLog(bool dozezType, bool fispro);
  bool closeDbf();
  bool closeSql();
  // Set while a closing on a server firm reads the state: the register's open
  // rows are then read under update and range locks held to the commit.
  bool lockOpenRows_ = false;
};

}  // namespace trav
