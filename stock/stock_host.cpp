/*
 * Makes the host class and two stock routines reachable by name in the runtime. The property table
 * ties each name to a member of the object, so code that looks members up by name reads and writes
 * the C++ fields directly. Both register functions must run before anything asks for these names.
 */
#include "stock/stock_host.h"

#include "stock/stock_save.h"

namespace trav {

XB_DEFINE_CLASS(stock_host, xb::Object, b) {
  b.prop("cdodlist", &stock_host::cdodlist)
      .prop("cobjtyp", &stock_host::cobjtyp)
      .prop("ckasy", &stock_host::ckasy)
      .prop("czahlavie", &stock_host::czahlavie)
      .prop("cpata", &stock_host::cpata)
      .prop("xobr", &stock_host::xobr)
      .prop("Name", &stock_host::Name)
      .prop("lobjbuffer", &stock_host::lobjbuffer)
      .prop("lponuka", &stock_host::lponuka)
      .prop("lciznovu", &stock_host::lciznovu)
      .prop("lnerusnula", &stock_host::lnerusnula)
      .prop("leshop", &stock_host::leshop)
      .prop("ncprcena", &stock_host::ncprcena)
      .prop("ncprcenasdph", &stock_host::ncprcenasdph)
      .prop("ncprcenadev", &stock_host::ncprcenadev)
      .prop("fa", &stock_host::fa);
}

void registerStockHost() { xb::registerClass<stock_host>("stock_host"); }

namespace stock {

void registerStockRoutines() {
  xb::registerRoutine("gorecno", [](std::vector<xb::Value>& a) {
    // No argument, or a character one, gives false without calling gorecno, because a row
    // reference is a number.
    return xb::Value::logical(!a.empty() && a[0].kind() != xb::Kind::Character && gorecno(a[0].toDouble()));
  });
  xb::registerRoutine("create_skv", [](std::vector<xb::Value>&) {
    create_skv();
    return xb::Value::logical(true);
  });
}

}  // namespace stock

}  // namespace trav
