// Card pictures (and, for the one installation that wants them, card texts)
// replaced in the shop's tables: each table emptied and refilled back to
// back in one batch, no distributed transaction across the link.
#include <string>

#include "eshop/s_eshop.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

bool s_eshop::web_voobr() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  const bool texty = xb::setting<bool>("e_eshvotxt", false);
  sql_batch b;
  if (texty) {
    b.add("DELETE FROM " + shop + "web_druh_skl_pozn");
    b.add("INSERT INTO " + shop + "web_druh_skl_pozn (kluc, poznamka) SELECT kluc, poznamka FROM dbo.druh_skl_pozn");
  }
  b.add("DELETE FROM " + shop + "web_druh_skl_obr");
  b.add("INSERT INTO " + shop +
        "web_druh_skl_obr (kluc, imgbin, origsub, typsub, popis) SELECT kluc, imgbin, origsub, typsub, popis "
        "FROM dbo.druh_skl_obr");
  if (runbatch(sqlhndl(), b)) return true;
  loguj("E-shop: obrázky kariet sa nepodarilo zapísať: " + popis_chyby);
  return false;
}

}  // namespace trav
