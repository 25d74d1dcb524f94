// e_dphset: the VAT rates valid at a date. The firm's table `dphsadzby`
// (valid-from date `platnost`, rates `dph1` reduced, `dph2` standard, `dph3`
// third) gives the row with the latest date not after the day; without such
// a row the rates are 10, 20 and 5. The rates go into the public variables
// `dph1`, `dph2` and `dph3`.
#pragma once

#include "xbase/value/value.h"

namespace trav {

struct VatRates {
  double dph1 = 10, dph2 = 20, dph3 = 5;
};

// The rates at a date, or for a year given as a number (the rates of today
// in the current year, of 31 December in any other).
VatRates dphsadzby(const xb::Value& when);
// Sets `dph1`, `dph2`, `dph3`; also registered as the routine "e_dphset".
void e_dphset(const xb::Value& when);
void registerDphSet();

}  // namespace trav
