/*
 * Registers the import classes with the xbase layer, each under a string equal to its C++ type
 * name. A new import class needs a line of its own in registerImports and its declaration from an
 * included header.
 */
#include "imports/invoice_imports.h"
#include "imports/xml_imports.h"

namespace trav::imports {

void registerImports() {
  xb::registerClass<munat>("munat");
  xb::registerClass<kalmort>("kalmort");
  xb::registerClass<bolvenit>("bolvenit");
  xb::registerClass<pelvorin>("pelvorin");
  xb::registerClass<ruvo>("ruvo");
  xb::registerClass<lurvak>("lurvak");
  xb::registerClass<prandelix>("prandelix");
  xb::registerClass<oberon>("oberon");
  xb::registerClass<exp_qvaroxmlfa>("exp_qvaroxmlfa");
  xb::registerClass<vandrel>("vandrel");
  xb::registerClass<isdoc>("isdoc");
  xb::registerClass<omberica>("omberica");
  xb::registerClass<navision>("navision");
  xb::registerClass<trosek>("trosek");
  xb::registerClass<lozvenka>("lozvenka");
  xb::registerClass<qvaro_trzby>("qvaro_trzby");
}

}  // namespace trav::imports
