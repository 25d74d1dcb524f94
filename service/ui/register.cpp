/*
 * Registers this module's control classes by name, after calling registerHlavna() for the base
 * ones. The presence of `vyb_typ` stands for the whole set, so a repeated call returns there and
 * registers none of them twice.
 */
#include "service/ui/dira.h"
#include "service/ui/fiserp.h"
#include "service/ui/partreg.h"
#include "service/ui/vyber.h"

namespace trav {

void registerServisUi() {
  ui::registerHlavna();
  if (xb::classRegistered("vyb_typ")) return;
  xb::registerClass<vyb_kateg>("vyb_kateg");
  xb::registerClass<vyb_mmodel>("vyb_mmodel");
  xb::registerClass<vyb_vozidla>("vyb_vozidla");
  xb::registerClass<vyb_spz>("vyb_spz");
  xb::registerClass<vyb_typ>("vyb_typ");
  xb::registerClass<vyb_technik>("vyb_technik");
  xb::registerClass<vyb_garant>("vyb_garant");
  xb::registerClass<cbodruhpol>("cbodruhpol");
  xb::registerClass<partreg>("partreg");
  xb::registerClass<irisst>("irisst");
  xb::registerClass<dira>("dira");
  xb::registerClass<fiserp>("fiserp");
}

}  // namespace trav
