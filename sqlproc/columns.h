// The columns that the central synchronisation copies, table by table. Any
// column not listed takes the target table's default.
#pragma once

#include <string>
#include <vector>

namespace trav::stlpce {

// the card column set of druh_skl
extern const std::vector<std::string> karty;
// a card inserted by KAR: the set and the foreign-currency prices and last
// purchase price
extern const std::vector<std::string> karty_ins;
// overwritten on an existing branch card by KAR
extern const std::vector<std::string> karty_upd;
// a new group of skl_skup
extern const std::vector<std::string> skup_new;
// overwritten on an existing group
extern const std::vector<std::string> skup_upd;
// a new turnover group of s_obrskup
extern const std::vector<std::string> obrskup;
// touch-screen keys s_qvrdirkeys
extern const std::vector<std::string> dirkeys;
// promotions s_akcceny
extern const std::vector<std::string> akcie;
// promotion prices druh_skl_ceny
extern const std::vector<std::string> akcie_ceny;
// extra EAN codes druh_skl_ean
extern const std::vector<std::string> ean;
// the partner column set
extern const std::vector<std::string> partner;
// the partner set less what the customer replacement leaves to the defaults
extern const std::vector<std::string> odberatel;
// the header column set of skl_dokl
extern const std::vector<std::string> hlavicka;
// the line column set of skl_poh
extern const std::vector<std::string> polozka;
// the FIFO pairing column set of skl_pnc
extern const std::vector<std::string> parovanie;
// the attachment column set of skl_dokl_obr
extern const std::vector<std::string> priloha;
// the narrow header of the per-row variant
extern const std::vector<std::string> hlavicka_uzka;
// the narrow line of the per-row variant
extern const std::vector<std::string> polozka_uzka;
// accounting document headers doklady
extern const std::vector<std::string> doklady;
// their attachments doklady_obr
extern const std::vector<std::string> doklady_obr;
// journal lines pdennik
extern const std::vector<std::string> pdennik;
// VAT records pdph
extern const std::vector<std::string> pdph;
// customer invoice records podbfakt
extern const std::vector<std::string> podbfakt;
// supplier invoice records pdodfakt
extern const std::vector<std::string> pdodfakt;
// a forwarded order header o_dokl
extern const std::vector<std::string> o_dokl;
// its lines o_polozky
extern const std::vector<std::string> o_polozky;

}  // namespace trav::stlpce
