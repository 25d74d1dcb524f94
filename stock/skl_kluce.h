// skl_kluce: the key list of one item (sizes, colours, serial or batch keys)
// with the stock of each key per warehouse and job order, for the key
// chooser forms and the e-shop stock export.
//
// get_states leaves the states in `_klucestav` and folds them into `_kluce`
// unless a cursor `_velkosti` is open (the export then reads and closes
// `_klucestav` itself). get_list builds `_kluce` anew, positioned on its
// first row, and writes the size table's colours into the host's
// `cusedcolor` when the host has that member. On SQL Server the states come
// from the movement rows; on DBF storage from the item's FIFO layers in
// `sklad`. Every value sent to the server is bound. No exception leaves a
// method: a failed read leaves no states.
#pragma once

#include <memory>
#include <string>

#include "xbase/vars/object.h"

namespace trav {

class skl_kluce : public xb::Object {
 public:
  std::string csklcis, csklad, czakazka, id_size, prvyd = "P", ppsklcis;
  bool lsumsklad = false, lsize = false, lcolor = false, lcolorset = false;
  // The form the object lives on (for `cusedcolor`); none when free-standing.
  std::weak_ptr<xb::Object> parent;

  XB_OBJECT_CLASS();

  // The stock per key: true when `_klucestav` was built.
  bool get_states();
  // The key list `_kluce`: true when it was built.
  bool get_list();

  // A development run shows the failure text of get_states; other runs
  // show nothing.
  static void setDevelopmentRun(bool on);
  static bool developmentRun();
};

// Makes the class creatable by name.
void registerSklKluce();

}  // namespace trav
