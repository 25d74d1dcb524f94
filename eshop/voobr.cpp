// Card pictures (and, for the one installation that wants them, card texts)
// replaced in the shop's tables. The firm's rows are read first, so a source
// that cannot be read never touches the shop; each shop table is then emptied
// and refilled in one server transaction, so a failure between the two
// leaves the shop as it was.
#include <string>

#include "eshop/s_eshop.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

bool s_eshop::web_voobr() {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  const bool texty = xb::setting<bool>("e_eshvotxt", false);
  sql_batch read, b;
  if (texty) {
    read.add("SELECT COUNT(*) AS n FROM dbo.druh_skl_pozn");
    b.add("DELETE FROM " + shop + "web_druh_skl_pozn");
    b.add("INSERT INTO " + shop + "web_druh_skl_pozn (kluc, poznamka) SELECT kluc, poznamka FROM dbo.druh_skl_pozn");
  }
  read.add("SELECT COUNT(*) AS n FROM dbo.druh_skl_obr");
  b.add("DELETE FROM " + shop + "web_druh_skl_obr");
  b.add("INSERT INTO " + shop +
        "web_druh_skl_obr (kluc, imgbin, origsub, typsub, popis) SELECT kluc, imgbin, origsub, typsub, popis "
        "FROM dbo.druh_skl_obr");
  if (runbatch(sqlhndl(), read) && runtransaction(sqlhndl(), b)) return true;
  loguj("E-shop: obrázky kariet sa nepodarilo zapísať: " + popis_chyby);
  return false;
}

}  // namespace trav
