// s_vydajkar ("Zoznam výdajov položky"): the issues of one item to the
// document's customer from the document's warehouse during the last 30
// days, newest first, read from the firm's SQL Server database and from its
// stock archive of the previous year. Picking a row writes the issue's
// invoice and delivery-note numbers and price into the current line of
// `skv`, and a negative quantity no larger than the quantity issued.
#pragma once

#include <cstdint>
#include <string>

#include "ui/model/hlavna.h"
#include "ui/model/hlavna_forms.h"
#include "xbase/value/value.h"

namespace trav {

// The day of a date or datetime value; 0 for an empty or another value.
int32_t dayOfValue(const xb::Value& v);

class s_vydajkar : public ui::frm_grvyb {
 public:
  s_vydajkar();
  std::string csklcis, sklad, partner, porder = "kluc";
  int nhranica = 30;
  bool lstriadok = true, lpovolupravy = false, lvyhlad = true;
  int MinWidth = 390, MaxWidth = 390;

  bool Load() override;
  void grdinit() override;
  void ulozinakcia() override;
  // The archive database of the year before the firm's current one: the
  // firm's database name, "_s" and the year's last two digits, bracketed;
  // empty when the name is not a plain identifier.
  static std::string archiveDatabase(const std::string& firm, int year);
  XB_OBJECT_CLASS();
};

}  // namespace trav
