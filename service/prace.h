// `prace`: the labour and material summary of repair orders. It builds, in
// the current data session, the item cursor `psumzak`, the order cursor
// `sumzak` and the purchase-cost cursor `s_sumncmat`, writes the order totals
// back into `zakazka`, and from those cursors the technician summaries
// (`sumzaktech`, the technician table's result columns) and the warranty text
// of an order. It shows nothing but status texts; the cursors stay open for
// the calling form.
#pragma once

#include <string>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

class prace : public xb::Object {
 public:
  std::string copravy = "ALL";
  std::string ctypopr = "U";
  std::string czakazka;
  std::string cfaktura;
  bool lspatne = false;
  bool lajuzavzo = false;
  bool lmzdy = false;
  bool lcivypmzdy = false;
  std::string ctabletechnik = "v_technik";
  xb::Value zac_ob = xb::Value::date(0);
  xb::Value kon_ob = xb::Value::date(0);
  bool lprepocet = false;

  // Sets the period: the first day of the current month to today.
  void Init();
  // Closes psumzak, sumzaktech, sumzouzn, sumzak and sumzozak when open.
  void Destroy();

  // Builds psumzak, sumzak (and s_sumncmat) and writes the six totals of each
  // summed order into zakazka. False when a table cannot be read or a row of
  // zakazka could not be written (the message log says which); the cursors
  // built so far stay open.
  bool sumprace();
  // Builds s_sumncmat from the transfers of skl_dokl. False when it cannot.
  bool sumncmat();
  // Builds sumzaktech from psumzak (running sumprace when it is not open).
  bool sumzaktech();
  // Writes the technicians' totals into the technician table (unbuffered).
  bool sumid_technik();
  // Totals of the orders of sumzak closed in the period, by device
  // category (sumgarkat), repair type (sumtypy) and centre (sumservs).
  // False when sumzak is not open or the query fails.
  bool sumkatzar();
  bool sumtypopr();
  bool sumservs();
  // Warranty orders due for billing (sumzozak) and their totals per
  // guarantor (sumzouzn); runs sumprace when needed.
  bool sumzaropr();
  // The older warranty summary from zakstat (database servis) and the items
  // of the database objed: the tables sumzaropr, sumzaropr2 and sumzozak in
  // the working folder (each written beside and then put in place of the
  // previous one) and the cursor sumzouzn. DBF storage only.
  bool povzaropr();
  // The warranty text of the current zakazka row: the text file for the
  // order's kind (working folder, then the search path) or the built-in one.
  std::string zistitextzar();

  XB_OBJECT_CLASS();

 private:
  bool zapiszakazky();
  bool sumpodla(const char* key, const char* into);
};

}  // namespace trav
