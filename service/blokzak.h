// `blokzak`: keeps, for each technician, only the first `v_pnblok` of his
// open repair orders (state "P" or "R", type not "O") in the order of the tag
// `priorita` unblocked, so that he takes them by priority. It works on the
// `zakazka` cursor of the current data session through its buffering and
// shows nothing; a save refused because another user changed the same rows
// meanwhile leaves that user's rows as they are (logged).
#pragma once

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

class blokzak : public xb::Object {
 public:
  // Unblocks the first v_pnblok open orders of the technician (text), or of
  // the current order's technician; nothing when v_ablok is off or the limit
  // is 0. zakazka keeps its filter, order and (where it still exists) row.
  void odblokuj(const xb::Value& ptech = xb::Value());
  // Blocks every open order, then unblocks the first ones of each technician
  // of v_technik. zakazka is left without a filter.
  void zablokuj_all();
  // Unblocks every order. zakazka is left without a filter.
  void odblokuj_all();

  XB_OBJECT_CLASS();
};

}  // namespace trav
