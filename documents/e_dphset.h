// e_dphset: the VAT rates valid at a date. The firm's table `dphsadzby`
// (valid-from date `platnost`, rates `dph1` reduced, `dph2` standard, `dph3`
// third) gives the row with the latest date not after the day; without such
// a row the rates are 10, 20 and 5. The rates go into the public variables
// `dph1`, `dph2` and `dph3`. The rates of another state (one-stop-shop sales
// to its consumers) are the rows whose optional column `stat` holds that
// state's code; rows with `stat` empty are the home state's.
#pragma once

#include <string>

#include "xbase/value/value.h"

namespace trav {

struct VatRates {
  double dph1 = 10, dph2 = 20, dph3 = 5;
};

// The rates at a date, or for a year given as a number (the rates of today
// in the current year, of 31 December in any other).
// `stat`: the state's code, empty for the home state; `found` (when given)
// tells whether a row of that state applied.
VatRates dphsadzby(const xb::Value& when, const std::string& stat = {}, bool* found = nullptr);
// Sets `dph1`, `dph2`, `dph3`; also registered as the routine "e_dphset".
void e_dphset(const xb::Value& when);
// The rates of state `stat` (the home state's when empty). A state the table
// holds no rates of is told to the user and leaves the rates as they were;
// false then.
bool e_dphset(const xb::Value& when, const std::string& stat);
void registerDphSet();

}  // namespace trav
