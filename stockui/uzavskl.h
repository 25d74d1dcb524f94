// Small stock routines over a DBF firm: the period closing `skluzav` (the
// movements up to the closing date become one carry-over receipt per item,
// warehouse, key and purchase price; the packaging movements go to the
// packaging account first), the stock at a past inventory date `inventura`,
// and the dialog `frm_pocvyrobkov` that asks for how many of a job's
// products the raw materials are issued.
//
// The closing's inputs are the caller's variables `zal_sub`, `zal_pnc`
// (paths of the saved copies of the movements and of the FIFO pairing rows),
// `k_dat` (closing date) and `r_datum` (date of the carry-over rows); they
// are read into the properties of the same names when the call starts, where
// the caller declared them.
#pragma once

#include <cstdint>
#include <string>

#include "stockui/choosers.h"
#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "xbase/vars/object.h"

namespace trav {

class skluzav : public xb::Object {
 public:
  std::string zal_sub, zal_pnc;
  int32_t k_dat = 0, r_datum = 0;  // Julian days
  // Why the last closing changed nothing (empty after a closing that ran).
  std::string chyba;

  // The packaging movements of `skl_poh` (open at the caller, or opened
  // here) into `uz_obal` and appended to `obaly`. False when a table is
  // missing or a write failed; `obaly` then keeps what it had.
  bool uzavobaly();
  // The closing. It changes nothing, shows why and returns false unless the
  // carry-over date lies after the closing date, both saved copies exist and
  // `skl_poh` and `skl_pnc` can be had exclusively; a failure part-way
  // rolls back, so both tables stay as they were.
  bool uzavnorm();

  XB_OBJECT_CLASS();

 private:
  void readCallerInputs();
  bool refuse(const std::string& why);
};

class inventura : public xb::Object {
 public:
  int32_t datinv = 0;  // Julian day; 0 = empty
  // The stock per warehouse, item and key at `datinv` from `spohyby` into
  // `_invprc` (the file in the current folder), only when `datinv` is
  // before today. True when `_invprc` was written.
  bool stavk_prc();
  XB_OBJECT_CLASS();
};

// The modal dialog "Vyskladnenie surovín do výroby": the number of products
// to issue for (0 to the job's total), the coefficient it gives and the
// issuing warehouse. "Vyskladniť" gives the coefficient and the warehouse,
// "Prerušiť" the coefficient 0. The results go to the caller's variables
// `pnkoef` and `pcsklad` when they exist, and stay in `pnkoef`, `pcsklad`.
class frm_pocvyrobkov : public ui::Form {
 public:
  explicit frm_pocvyrobkov(double celkom = 1, std::string sklad = {});

  ui::Label& lblkolko;
  ui::Spinner& Spkolko;
  ui::Label& lblcelkom;
  ui::TextBox& txtcelkom;
  ui::Label& lblkoef;
  ui::TextBox& txtkoef;
  ui::Label& lblsklad;
  // The warehouse chooser bound to `cskladvydaj`.
  vskladu& Vskladu;
  ui::CommandButton& cmdvyskladnit;
  ui::CommandButton& cmdprerusit;

  double ncelkom = 1;
  std::string cskladvydaj;
  double pnkoef = 0;
  std::string pcsklad;

  // The coefficient for `kolko` products (0 when the job has none).
  double koeficient(double kolko) const;
  bool Init() override;
  XB_OBJECT_CLASS();

 private:
  void prepocitaj();
  void vrat(double koef, const std::string& sklad);
};

// The toolbar "Obdobie": two date boxes bound to the working period's start
// `zac_ob` and end `kon_ob`; a date entered there is the period at once.
class tlbobdobie : public ui::Container {
 public:
  tlbobdobie();
  ui::Label& lblobdobie;
  ui::TextBox& txtzac;
  ui::TextBox& txtkon;
  // A person enters a date into one of the boxes (`kon` the end).
  bool zadaj(bool kon, int32_t julian);
  bool Init() override;
  XB_OBJECT_CLASS();
};

void registerStockClosing();

}  // namespace trav
