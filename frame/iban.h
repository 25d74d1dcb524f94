// e_convucettoiban: a Slovak or Czech domestic account number with its bank
// code turned into an IBAN (ISO 13616: country, two check digits by mod 97,
// then the domestic BBAN of bank code, 6-digit prefix and 10-digit number).
#pragma once

#include <string>
#include <string_view>

namespace trav {

// `ucet` is "[prefix-]number" (blanks around are ignored), `kod` the 4-digit
// bank code, `country` "SK" or "CZ"; an empty country takes the installation's
// region `e_region` ("CZ" gives CZ, anything else SK). Success: the IBAN
// without blanks, "SK3112000000198742637541". An account that does not fit
// (non-digits, prefix over 6 or number over 10 digits, no number, a bank
// code that is not 4 digits) gives "".
std::string e_convucettoiban(std::string_view ucet, std::string_view kod, std::string_view country = {});

// The two ISO 13616 check digits of `bban` under `country` ("00" when the
// BBAN holds anything but digits and upper-case letters).
std::string ibanCheckDigits(std::string_view country, std::string_view bban);

}  // namespace trav
