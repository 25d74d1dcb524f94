// stock_host: a host for the stock engine without a window. It carries the
// optional members that the save, the price rule and the lookups read from
// their host form (the document's preset key, mode flags, totals, texts,
// the name the save tests), so the engine runs unattended exactly as under
// the stock document form. Messages, wait texts and the bell go through the
// runtime's presenter. Every member starts empty or false.
#pragma once

#include <memory>
#include <string>

#include "xbase/vars/object.h"

namespace trav {

class stock_host : public xb::Object {
 public:
  std::string cdodlist, cobjtyp, ckasy, czahlavie, cpata, xobr, Name = "STOCK_HOST";
  bool lobjbuffer = false, lponuka = false, lciznovu = false, lnerusnula = false, leshop = false;
  double ncprcena = 0, ncprcenasdph = 0, ncprcenadev = 0;
  std::shared_ptr<xb::Object> fa;  // the header member; the engine reads it when no public `fa` exists
  XB_OBJECT_CLASS();
};

// Makes the class creatable by name ("stock_host").
void registerStockHost();

}  // namespace trav
