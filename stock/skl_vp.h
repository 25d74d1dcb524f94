// skl_vp: the loyalty points of partners. `spocitaj_eur` counts points by
// value (whole points per sales value, less the points spent) for one
// partner on a SQL Server firm and stores the balance on the server;
// `spocitaj_kg` counts points by weight (a point per kilogram bought, less the
// reward items issued) for every partner of the host's cursor `partvp`.
// Neither shows a message or returns a result; a failed query or save leaves
// the stored balances as they were.
#pragma once

#include <optional>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

class skl_vp : public xb::Object {
 public:
  // Points per unit of sales value.
  double vpbod = 0.01;

  XB_OBJECT_CLASS();

  // Takes `vpbod` from the setting `s_vpbod` when it is a number.
  void Init();
  // Points of `partner` earned up to `datum` (today when it is not a date)
  // and spent up to today: into the current row of `partvp` when it is open,
  // and into the partner's row on the server. The selected work area is
  // selected again afterwards.
  void spocitaj_eur(const xb::Value& datum, const xb::Value& partner);
  // Weight points of every row of `partvp`, purchases counted up to `datum`
  // (today when it is not a date). Passing a date also closes the period:
  // each partner's `vp_prenos` in the open `partner` table becomes its
  // `vp_stav`, and the table's changes are saved (reverted when the save
  // fails). `host` shows its busy sign `shapeinfo` meanwhile.
  void spocitaj_kg(const std::optional<xb::Value>& datum = std::nullopt,
                   const std::shared_ptr<xb::Object>& host = nullptr);
};

// Makes the class creatable by name.
void registerLoyaltyPoints();

}  // namespace trav
