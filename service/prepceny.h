// `prepceny`: loads the items of one repair order into the stock engine's
// line cursor `skv`, and writes into the order's material items the
// purchase prices at which their material was issued for the order. It
// reaches the stock engine through the host form's member `skl`, given here
// as the interface below.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "xbase/vars/object.h"

namespace trav {

// What prepceny needs of the form's stock engine.
class prepceny_skl {
 public:
  struct karta {
    std::string mer_jed, skupina, dph_hlad, dopl_nazov;
  };
  virtual ~prepceny_skl() = default;
  // Creates the line cursor `skv` anew in the current data session.
  virtual void create_skv() = 0;
  // The stock card of a stock number; nullopt when there is none.
  virtual std::optional<karta> najdisklcislo(const std::string& sklcis) = 0;
};

class prepceny : public xb::Object {
 public:
  std::shared_ptr<prepceny_skl> skl;

  // `skv` holds one line per item of the order. A failed read of the items
  // leaves `skv` empty and is logged.
  void natiahniobj(const std::string& cdlistu);
  // The material items of the order in the open o_polozky take the purchase
  // price of the first issue row of the same stock number (documents in
  // order of date, then id_dl) whose price is not 0; the rows are saved
  // (a failed save is not reported). Needs skl_dokl, skl_pnc and o_polozky
  // open.
  void zistincopol(const std::string& lczakazka);

  XB_OBJECT_CLASS();
};

}  // namespace trav
