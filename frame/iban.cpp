#include "frame/iban.h"

#include <cctype>

#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

namespace {

bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string ibanCheckDigits(std::string_view country, std::string_view bban) {
  // BBAN + country + "00", letters as 10..35, taken mod 97 digit by digit.
  std::string moved = std::string(bban) + std::string(country) + "00";
  int rest = 0;
  for (char c : moved) {
    if (c >= '0' && c <= '9') {
      rest = (rest * 10 + (c - '0')) % 97;
    } else if (c >= 'A' && c <= 'Z') {
      int v = c - 'A' + 10;
      rest = (rest * 100 + v) % 97;
    } else {
      return "00";
    }
  }
  int check = 98 - rest;
  std::string out;
  out += char('0' + check / 10);
  out += char('0' + check % 10);
  return out;
}

std::string e_convucettoiban(std::string_view ucet, std::string_view kod, std::string_view country) {
  std::string account = xb::alltrim(ucet);
  std::string bank = xb::alltrim(kod);
  std::string cc = xb::upper(xb::alltrim(country));
  if (cc.empty()) cc = xb::upper(xb::alltrim(xb::setting<std::string>("e_region", "SK"))) == "CZ" ? "CZ" : "SK";
  if (cc.size() != 2 || !std::isupper(static_cast<unsigned char>(cc[0])) ||
      !std::isupper(static_cast<unsigned char>(cc[1])))
    return {};
  if (bank.size() != 4 || !allDigits(bank)) return {};

  std::string prefix, number;
  size_t dash = account.find('-');
  if (dash == std::string::npos) {
    number = account;
  } else {
    prefix = xb::alltrim(account.substr(0, dash));
    number = xb::alltrim(account.substr(dash + 1));
  }
  if (number.empty() || number.size() > 10 || prefix.size() > 6) return {};
  if (!allDigits(prefix) || !allDigits(number)) return {};

  std::string bban = bank + std::string(6 - prefix.size(), '0') + prefix + std::string(10 - number.size(), '0') + number;
  return cc + ibanCheckDigits(cc, bban) + bban;
}

}  // namespace trav
