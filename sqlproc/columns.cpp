/*
 * Holds the column names from which the synchronisation builds its SQL. An INSERT takes its target
 * columns and its SELECT from the same list, so the positions match whatever the order, but a name
 * must exist in the table on both sides. A column left out of a list is not copied: a new row gets
 * the column's default, and an updated row keeps its value. Lists meant for an UPDATE leave out
 * the key, which the statement joins on. The lists are constant and live as long as the program,
 * so callers may keep pointers to them.
 */
#include "sqlproc/columns.h"

namespace trav::stlpce {

// Used where cards are replaced as a whole or filled in on both sides. skl_cislo has to stay in,
// because cent_aktkartynew matches the cards by it. The p_e columns and pos_ncena are not copied
// this way.
const std::vector<std::string> karty = {
    "skl_cislo",  "druh",       "dopl_nazov", "objcis",   "mer_jed",    "p_ci",      "p_cdi",   "prir_i",     "p_cii",
    "p_cdii",     "prir_ii",    "p_ciii",     "p_cdiii",  "prir_iii",   "stav",      "dan",     "skupina",    "jkpov",
    "minstav",    "kluc",       "balenie",    "sklady",   "pripoj",     "pripoj2",   "nahrada", "o_plu",      "kp",
    "err",        "optstav",    "pos_dod",    "typkarty", "praca",      "typprace",  "mzda",    "nievykon",   "vlvyrobok",
    "vaha",       "koefkalkmn", "mer_jed2",   "koefmj2",  "excludecen", "koefobj",   "textecr", "neobjednat", "nekontstav",
    "nepouzivat", "location",   "kraj_pov",   "id_skvel", "zakazzlavy", "doba_spot", "dph_tp",  "dph_hlad"};
// The 53 columns of karty in the same order, followed by seven more: the six p_e columns and
// pos_ncena. A column added to karty does not get in here by itself, so both lists need the
// change.
const std::vector<std::string> karty_ins = {
    "skl_cislo",  "druh",    "dopl_nazov", "objcis",     "mer_jed",    "p_ci",       "p_cdi",    "prir_i",     "p_cii",    "p_cdii",
    "prir_ii",    "p_ciii",  "p_cdiii",    "prir_iii",   "stav",       "dan",        "skupina",  "jkpov",      "minstav",  "kluc",
    "balenie",    "sklady",  "pripoj",     "pripoj2",    "nahrada",    "o_plu",      "kp",       "err",        "optstav",  "pos_dod",
    "typkarty",   "praca",   "typprace",   "mzda",       "nievykon",   "vlvyrobok",  "vaha",     "koefkalkmn", "mer_jed2", "koefmj2",
    "excludecen", "koefobj", "textecr",    "neobjednat", "nekontstav", "nepouzivat", "location", "kraj_pov",   "id_skvel", "zakazzlavy",
    "doba_spot",  "dph_tp",  "dph_hlad",   "p_ei",       "p_edi",      "p_eii",      "p_edii",   "p_eiii",     "p_ediii",  "pos_ncena"};
// What the centre may overwrite on a card the branch already has. Each name also stands in
// karty_ins, so a new card starts with the same values that later updates write. stav, minstav,
// optstav, sklady, dan and mer_jed are missing, and the branch keeps its own values for them once
// the card exists. Adding one here would overwrite the branch's value at the next run.
const std::vector<std::string> karty_upd = {"druh",     "dopl_nazov", "objcis",   "textecr", "jkpov",   "skupina", "location",
                                            "p_ci",     "p_cdi",      "p_cii",    "p_cdii",  "p_ciii",  "p_cdiii", "p_ei",
                                            "p_edi",    "p_eii",      "p_edii",   "p_eiii",  "p_ediii", "prir_i",  "prir_ii",
                                            "prir_iii", "dph_tp",     "dph_hlad", "pripoj",  "pripoj2", "koefobj", "typkarty"};
// For groups the branch does not have yet. It is used for staging and for inserting, so the
// temporary table has just these columns.
const std::vector<std::string> skup_new = {"skupina", "parent",    "text",   "text_full", "webcen", "zakazzlavy",
                                           "obrskup", "plantrzby", "exskup", "imgbin",    "key_"};
// skup_new without skupina, parent, imgbin and key_. cent_aktskup puts skupina in front of it when
// staging; naming the key here as well would give the temporary table the same column twice, which
// SELECT INTO refuses.
const std::vector<std::string> skup_upd = {"text", "text_full", "webcen", "zakazzlavy", "obrskup", "plantrzby", "exskup"};
// Rows are only added by obrskup, so a changed nazov does not reach a branch that already has the
// row.
const std::vector<std::string> obrskup = {"obrskup", "nazov"};
// Copied only by replacing the whole table, so no column has to serve as a key for matching.
const std::vector<std::string> dirkeys = {"skskup", "cissk", "cistl", "texttl", "kodtl", "farbatl", "farbapi", "sklad"};
// id_akcia must stay: the choice of prices reads it from the staged copy of this list. The dates
// and sklad are tested on the source table, so the filter itself would work without them here.
const std::vector<std::string> akcie = {"id_akcia", "partner", "popis", "partskup", "partret", "sklad", "vypredaj", "dzacakc", "dkonakc"};
// id_akcia ties each price to its campaign in akcie, and the staging filter of cent_akcceny
// selects by it.
const std::vector<std::string> akcie_ceny = {"skl_cislo", "id_akcia", "p_c", "p_cd"};
// Has no filter and no matching by key: cent_aktean takes all rows of the source and replaces the
// target.
const std::vector<std::string> ean = {"skl_cislo", "ean",      "sizecolor", "colorname", "koefmn", "mer_jed",
                                      "stav",      "stsklext", "popis",     "datum",     "vaha"};
// Used for filling in missing partners both ways and for the full replacement. The column partner
// is the key of the NOT EXISTS test; without it in the list, the inserted rows would not be
// recognised at the next run. caszmeny and uzivatel are included, so a copied row is written with
// the time and user of its source.
const std::vector<std::string> partner = {
    "partner",    "nazov",      "ident",     "meno",      "oddelenie",  "aktitul",    "adresa",    "mesto",      "psc",        "stat",
    "po_nazov",   "po_meno",    "po_adresa", "po_mesto",  "po_psc",     "po_stat",    "statkod",   "pskupina",   "ucet",       "kod_banky",
    "banka",      "iban",       "telefon",   "telefon2",  "telefon3",   "zakaz_tel",  "tel_bad",   "telefax",    "zakaz_fax",  "druh_part",
    "ico",        "drc",        "dic",       "formapodn", "dphosr",     "pforma",     "dan_urad",  "cdu",        "pocprac",    "regmiesto",
    "regcislo",   "kontakt",    "dlh",       "splatnost", "penale",     "poszlava",   "katzlava",  "vzdial",     "rozvoz",     "region",
    "alkcolcis",  "alkdiscis",  "edi_odb",   "edi_fir",   "spuhrady",   "zakazfa",    "zakaztlzl", "zaktlbobj",  "cenuroven",  "famiesto",
    "odbmiesto",  "nevyberat",  "zak_oslov", "banky",     "kontakty",   "upres",      "e_mail",    "zakaz_mail", "zak_mailin", "zak_drz",
    "fa_email",   "fa_copies",  "dl_email",  "dl_copies", "c_pmpc",     "www",        "kod_www",   "caszmeny",   "datposkont", "uzivatel",
    "loginpass",  "usetmppass", "citlac",    "obj_id",    "prgexpobj",  "prgimpobj",  "prgexpdl",  "prgexpfa",   "expdlciel",  "expfaciel",
    "impprzdroj", "jazyk_pol",  "jazyk_fa",  "trzba_1",   "trzba_2",    "ppls",       "id_obret",  "id_obz",     "id_kat",     "typ_odb",
    "typ_fa",     "typ_fadph",  "krlimit",   "tlac_kluc", "tlac_datsp", "tlac_cena",  "ucet_uhr",  "spzlavy",    "stat_kont",  "stat_zak",
    "lupom",      "lverify",    "part_nahr", "id_excis",  "excis",      "email_send", "df_typ",    "df_sum",     "df_jed",     "otv_od",
    "otv_do",     "datzaktel",  "vip",       "vp",        "vp_body",    "vp_prenos",  "vp_start",  "icdphstat",  "gps",        "dniobr",
    "karta_id",   "karta_ean"};
// A narrower choice for the same table: each name also stands in partner, but iban, tel_bad,
// fa_email, gps, karta_id and others are missing. Since cent_aktodb empties the table before
// inserting, those columns end up with their defaults. A new partner column that both ways of
// copying should carry has to be added to both lists.
const std::vector<std::string> odberatel = {
    "partner",    "nazov",     "ident",     "meno",      "oddelenie", "aktitul",    "adresa",    "mesto",     "psc",        "stat",
    "po_nazov",   "po_meno",   "po_adresa", "po_mesto",  "po_psc",    "po_stat",    "statkod",   "pskupina",  "ucet",       "kod_banky",
    "banka",      "telefon",   "telefon2",  "telefon3",  "zakaz_tel", "telefax",    "druh_part", "ico",       "drc",        "dic",
    "formapodn",  "pforma",    "dan_urad",  "cdu",       "pocprac",   "regmiesto",  "regcislo",  "kontakt",   "dlh",        "splatnost",
    "penale",     "poszlava",  "katzlava",  "vzdial",    "rozvoz",    "region",     "alkcolcis", "spuhrady",  "zakazfa",    "zakaztlzl",
    "cenuroven",  "famiesto",  "odbmiesto", "nevyberat", "zak_oslov", "banky",      "kontakty",  "upres",     "e_mail",     "zakaz_mail",
    "zak_mailin", "zak_drz",   "www",       "kod_www",   "caszmeny",  "datposkont", "uzivatel",  "loginpass", "usetmppass", "citlac",
    "obj_id",     "prgexpobj", "prgimpobj", "jazyk_pol", "jazyk_fa",  "trzba_1",    "trzba_2",   "ppls",      "id_obret",   "id_obz",
    "id_kat",     "typ_odb",   "typ_fa",    "krlimit",   "tlac_kluc", "tlac_datsp", "tlac_cena", "ucet_uhr",  "spzlavy",    "stat_kont",
    "stat_zak",   "lupom",     "lverify",   "part_nahr", "id_excis",  "excis"};
// The full header. id_dl is the column it shares with polozka and parovanie, so the rows of a
// document can be tied together by it.
const std::vector<std::string> hlavicka = {
    "id_dl",   "datum",      "pr_vyd",  "dod_list", "faktura",   "partner",   "stredisko", "zakazka",  "obj_cislo", "druh_poh", "nak_cena",
    "pr_cena", "pr_cenadph", "zlava",   "inykluc",  "sklad",     "csklad",    "kasa",      "rozvoz",   "id_rozvoz", "hmot",     "kurz",
    "mena",    "citlac",     "zauct",   "export",   "poznamka",  "vytvoril",  "casvytvor", "caszmeny", "uzivatel",  "archiv",   "nak_cenad",
    "jcd",     "datpovol",   "reg_urc", "dod_podm", "druh_dopr", "druh_obch", "lpozn",     "blok"};
// The full item row, tied to its header by id_dl. It has sklad and csklad as the header does, so
// an item carries its own warehouses.
const std::vector<std::string> polozka = {"id_dl",     "skl_cislo", "mnozstvo", "nak_cena",   "pr_cena",  "pr_cenadph", "mzda",
                                          "pr_vyd",    "sklad",     "csklad",   "dan",        "kluc",     "zauct",      "zlavap",
                                          "nak_cenad", "pr_cenabz", "rez1",     "cskl_cislo", "id_akcia", "dat_spot"};
// Nine columns, all of which also occur in polozka and polozka_uzka, with no selling prices among
// them.
const std::vector<std::string> parovanie = {"id_dl", "skl_cislo", "mnozstvo", "nak_cena", "nak_cenad", "pr_vyd", "sklad", "csklad", "kluc"};
// Carries kluc but no id_dl, so these rows can't be tied to a header by the document number.
const std::vector<std::string> priloha = {"kluc", "imgbin", "popis", "origsub", "typsub", "predvolba"};
// A subset of hlavicka: without mena, kurz, nak_cenad, poznamka, caszmeny and uzivatel, among
// others. Header rows inserted with it get the defaults there, so the two lists do not give equal
// rows.
const std::vector<std::string> hlavicka_uzka = {"id_dl",   "datum",     "pr_vyd",   "dod_list", "faktura", "partner",    "stredisko",
                                                "zakazka", "obj_cislo", "druh_poh", "nak_cena", "pr_cena", "pr_cenadph", "zlava",
                                                "inykluc", "sklad",     "csklad",   "kasa",     "hmot",    "vytvoril",   "blok"};
// polozka without mzda, zauct, rez1, cskl_cislo and dat_spot. Keep it a subset when changing
// either list, so that a row in the wide form can always supply the narrow one.
const std::vector<std::string> polozka_uzka = {"id_dl",  "skl_cislo", "mnozstvo", "nak_cena", "pr_cena",   "pr_cenadph", "pr_vyd",  "sklad",
                                               "csklad", "dan",       "kluc",     "zlavap",   "nak_cenad", "pr_cenabz",  "id_akcia"};
// Starts with pdoklad, which pdennik, pdph, podbfakt and pdodfakt share. Unlike those four it has
// no primkey.
const std::vector<std::string> doklady = {"pdoklad",  "doklad",    "datum",    "datumzdpln", "partner", "faktura", "faktdph",
                                          "mena",     "typobratu", "zakltyp",  "stredisko",  "zakazka", "export",  "casvytvor",
                                          "vytvoril", "caszmeny",  "uzivatel", "citlac",     "lpozn",   "edoc",    "fadobro",
                                          "blok",     "potvrd",    "id_batch", "vystavil"};
// The same six names as priloha in another order. Each list works by itself, but one must not
// supply the INSERT and the other the SELECT: the third value would be popis on one side and
// origsub on the other.
const std::vector<std::string> doklady_obr = {"kluc", "imgbin", "origsub", "predvolba", "typsub", "popis"};
// pdoklad names the document a row belongs to, and primkey is copied along with the data, so the
// inserted row gets the value of its source.
const std::vector<std::string> pdennik = {"pdoklad", "ma_dat", "dal",        "nazov", "ucet",   "suv_ucet", "stredisko",
                                          "zakazka", "fauhr",  "druhobratu", "mena",  "dev_md", "dev_d",    "primkey"};
// Here too pdoklad and primkey travel with the row. f_doklad and f_datum are separate columns
// beside pdoklad and do not replace it as the link to the document.
const std::vector<std::string> pdph = {"pdoklad", "suma",    "psum5t",   "psum23t",  "psum5d",   "psum23d",  "psum0",   "pdan5t",
                                       "pdan23t", "pdan5d",  "pdan23d",  "pvrzahra", "zahrkoef", "vsum5t",   "vsum23t", "vnad23t",
                                       "vdan5t",  "vdan23t", "vsumos",   "vyvoz",    "vzahra",   "vzahraos", "vprpod",  "vpodb23",
                                       "vsodb23", "vdodb23", "f_doklad", "f_datum",  "urc",      "druh",     "typ",     "primkey",
                                       "katdph",  "p1odbto", "vsum0k",   "vssv",     "loprava",  "kv"};
// Wider than pdodfakt: it adds druh_dod, c_objed, c_dlist, nedobytna, zlava and the pen columns,
// among others, but has no ucet, dat_prikaz or dat_dphfa.
const std::vector<std::string> podbfakt = {
    "pdoklad",  "cena",      "nazov",     "platba",   "devplatba",  "dat_zarad", "dat_vyst",  "dat_splat", "dat_uhrady",
    "u_doklad", "storno",    "storno_id", "dansp",    "devizy",     "zapocet",   "sumzapoc",  "z_doklad",  "druh_dod",
    "k_symbol", "v_symbol",  "c_objed",   "c_dlist",  "penfaktura", "pendatum",  "penzakaz",  "nedobytna", "zauct",
    "primkey",  "typudajov", "dan5",      "dan23",    "zlava",      "dat_pupom", "cis_pupom", "nazov_en",  "nazov_de",
    "nazov_it", "zadrzne1",  "zadrzne2",  "zadrzne3", "dat_splz1",  "dat_splz2", "dat_splz3"};
// Apart from dat_prikaz, dat_dphfa and ucet, each name also occurs in podbfakt, yet the order
// differs from the third place on, nazov there and platba here. The two lists can't stand in for
// each other within one statement.
const std::vector<std::string> pdodfakt = {"pdoklad",    "cena",       "platba",    "devizy",    "devplatba", "dat_vyst", "dat_splat",
                                           "dat_uhrady", "dat_prikaz", "dat_dphfa", "u_doklad",  "ucet",      "nazov",    "storno",
                                           "storno_id",  "dat_zarad",  "v_symbol",  "k_symbol",  "zapocet",   "sumzapoc", "z_doklad",
                                           "primkey",    "dan5",       "dan23",     "dansp",     "nazov_en",  "nazov_de", "nazov_it",
                                           "zadrzne1",   "zadrzne2",   "zadrzne3",  "dat_splz1", "dat_splz2", "dat_splz3"};
// The order header. id_obj links it to o_polozky, so both lists must keep that column.
const std::vector<std::string> o_dokl = {"id_obj",     "obj_cislo", "partner",  "doklad",    "datum",     "pr_vyd",
                                         "dat_term",   "text",      "poznamka", "id_objtyp", "forma_uhr", "sp_dopravy",
                                         "dod_miesto", "dod_podm",  "pr_cena",  "pr_cenadph"};
// The order items. The prices are called cena and cenasdph here but pr_cena and pr_cenadph in
// o_dokl, so names can't be carried over from one list to the other.
const std::vector<std::string> o_polozky = {"id_obj", "skl_cislo", "objcis", "druh", "cena", "cenasdph", "mnozstvo", "dan", "poznpol"};

}  // namespace trav::stlpce
