// impobj_form: what the import of web and EDI orders (`impobj_zapis`) needs
// of the order-import form, which is built apart from this program: the
// order type, new partner numbers, the shop's type and the import's source,
// the form's stock engine, the move of an EDI file and the button clicked
// after the import. The form leaves the cursors `_imzak` (one row per order
// offered, `citlac` its tick) and `web_bufimp` (the order lines) open.
//
// impobj_zapis promises: the new rows of `o_dokl`, `o_dokl_dudaje`,
// `o_polozky` and the new partners of all ticked orders are saved in one
// transaction; a failure part-way saves none of them, confirms nothing and
// is told in a message. Only after the save is each shop order confirmed
// (status "P") or its EDI file moved. The save and the confirmations run
// under an exclusive lock of the order import, and an order already saved
// (its key in `o_dokl`) or already confirmed on the shop is left out, so two
// imports at once never write one order twice.
#pragma once

#include <memory>
#include <string>

#include "xbase/value/value.h"

namespace trav {

class s_eshop;

// The form's stock engine as the import uses it.
class impobj_skl {
 public:
  virtual ~impobj_skl() = default;
  // Reads the card `number` (by `skl_cislo`, or by `objcis`) into the cursor
  // `cursor` and answers true; false, with that cursor closed, when there is
  // none or the number is empty.
  virtual bool najdisklcislo(const std::string& number, const std::string& cursor) = 0;
  virtual bool najdiobjcislo(const std::string& objcis, const std::string& cursor) = 0;
  // Card numbers stored right-aligned, to the width nn().
  virtual bool lsklvpravo() const = 0;
  virtual int nn() const = 0;
};

class impobj_form {
 public:
  virtual ~impobj_form() = default;
  // `cboobjtyp.Value`: the order type of every imported order.
  virtual xb::Value cboobjtyp() = 0;
  // A new partner number.
  virtual std::string pridajcpart() = 0;
  virtual impobj_skl& skl() = 0;
  // Moves an imported EDI source file away.
  virtual void presunorig(const std::string& file) = 0;
  // The click of `cmdautobj` at the end of the import.
  virtual void cmdautobj_click() = 0;
  // The form's procedures object; its type tells whether orders are
  // confirmed on a shop.
  virtual std::shared_ptr<s_eshop> s_sqlproc() = 0;

  std::string pskupina;  // partner group of new partners
  std::string ctypshop;  // the shop's type; "DXR" makes a partner for each order without one
  std::string ceshop;    // the import's source; "EDICCV" and "EDIPRI" are EDI files
  bool lediprij = false; // the orders come from EDI
};

}  // namespace trav
