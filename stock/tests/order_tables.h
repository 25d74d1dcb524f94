// The order tables of a firm as the installation defines them (headers,
// received-order lines, purchase-order lines, manual requests, offers and
// their lines, header texts), made as DBF tables in the test firm's folder.
// The optional columns of the received-order lines (`lreg`, `potv_mnoz`) are
// there or not as the test asks.
#pragma once

#include <string>
#include <vector>

#include "xbase/data/commands.h"
#include "xbase/dbf/table.h"

namespace trav::stocktest {

// Builds the column lists of the order tables and writes the tables, without rows, into one folder
// for a test. createOrderTables passes each list to xb::createTableWithRows; only the
// received-order lines depend on OrderColumns, whose two flags add or leave out a column, so the
// same save can be tried against different table shapes. Headers and lines of received and
// purchase orders share the key `id_obj`, offers and their lines share `ponuka`, and manual
// requests have no such key. Nothing is kept between calls, so a folder's tables follow the
// options of the call that made them.
struct OrderColumns {
  bool lreg = true;
  bool potv_mnoz = true;
};

// Both kinds of order use this one header layout; the tests tell them apart by `pr_vyd`, V for
// received and P for purchase. `id_obj` is 14 wide here and in the text and line tables, so change
// the widths together, or a long key would be cut in one table and no longer match the others.
inline std::vector<xb::FieldDef> orderHeaderFields() {
  using xb::dbf::field;
  // The width of a DBF numeric column counts the decimal point, so `pr_cena` at 12,2 holds at most
  // 999999999.99 and `zlava` at 5,1 at most 999.9.
  return {field("id_obj", 'C', 14),     field("doklad", 'C', 10),    field("obj_cislo", 'C', 10),
          field("datum", 'D', 8),       field("partner", 'C', 4),    field("pr_vyd", 'C', 1),
          field("sklad", 'C', 3),       field("stredisko", 'C', 3),  field("zakazka", 'C', 10),
          field("obj_orig", 'C', 14),   field("obj_datum", 'D', 8),  field("inykluc", 'C', 20),
          field("dat_term", 'D', 8),    field("dat_potv", 'D', 8),   field("druh_poh", 'C', 2),
          field("id_objtyp", 'C', 3),   field("dod_miesto", 'C', 40), field("dod_podm", 'C', 20),
          field("dod_kont", 'C', 40),   field("spprijatia", 'C', 20), field("text", 'C', 60),
          field("forma_uhr", 'C', 10),  field("sp_dopravy", 'C', 10), field("id_rozvoz", 'C', 10),
          field("faktura", 'C', 10),    field("zlava", 'N', 5, 1),   field("poznamka", 'C', 40),
          field("vystavil", 'C', 20),   field("poloziek", 'N', 4, 0), field("pr_cena", 'N', 12, 2),
          field("pr_cenadph", 'N', 12, 2), field("hmot", 'N', 10, 3), field("ine1", 'C', 20),
          field("statpda", 'C', 1),     field("casvytvor", 'T', 8),  field("vytvoril", 'C', 20),
          field("caszmeny", 'T', 8),    field("uzivatel", 'C', 20),  field("real_ok", 'L', 1),
          field("blok", 'L', 1),        field("status", 'C', 1),     field("dat_spln", 'D', 8)};
}

// The fixed columns come first and the optional ones are appended, so the fixed columns keep their
// positions whatever the test asks for.
inline std::vector<xb::FieldDef> receivedLineFields(const OrderColumns& opt) {
  using xb::dbf::field;
  std::vector<xb::FieldDef> f = {
      field("id_obj", 'C', 14),     field("obj_cislo", 'C', 10),  field("skl_cislo", 'C', 6),
      field("objcis", 'C', 20),     field("druh", 'C', 40),       field("mnozstvo", 'N', 12, 3),
      field("poz_mnoz", 'N', 12, 3), field("obj_mnoz", 'N', 12, 3), field("obj_dokl", 'C', 10),
      field("obj_datum", 'D', 8),   field("real_mnoz", 'N', 12, 3), field("real_dokl", 'C', 10),
      field("real_datum", 'D', 8),  field("vyuctovane", 'N', 12, 3), field("blokovane", 'N', 12, 3),
      field("cena", 'N', 12, 3),    field("cenasdph", 'N', 12, 3), field("dan", 'N', 2, 0),
      field("pr_cenabz", 'N', 12, 3), field("zlavap", 'N', 5, 1),  field("nak_cena", 'N', 12, 3),
      field("pl_cena", 'N', 12, 3), field("zakazka", 'C', 10),    field("praca", 'L', 1),
      field("typprace", 'C', 1),    field("mzda", 'N', 10, 2),    field("kluc", 'C', 20),
      field("ir_sym", 'C', 4),      field("ir_flag", 'C', 1),     field("ir_def", 'C', 4),
      field("ir_pos", 'C', 8),      field("ir_pcb", 'C', 7),      field("ir_sec", 'C', 3),
      field("ir_rep", 'C', 4),      field("id_garant", 'C', 2),   field("fa_garant", 'C', 14),
      field("id_technik", 'C', 2),  field("rozvoz", 'C', 10),     field("obj_orig", 'C', 14),
      field("obj_origdat", 'D', 8), field("sn_in", 'C', 32),      field("sn_out", 'C', 32),
      field("nedoda", 'L', 1),      field("id_akcia", 'N', 10, 0), field("poznamka", 'C', 32),
      field("poznpol", 'C', 254),   field("username", 'C', 20),   field("datumcas", 'T', 8)};
  // With both flags on, `potv_mnoz` comes before `lreg`; with only `lreg` on, it follows
  // `datumcas` directly.
  if (opt.potv_mnoz) f.push_back(field("potv_mnoz", 'N', 12, 3));
  if (opt.lreg) f.push_back(field("lreg", 'L', 1));
  return f;
}

// `potv_mnoz` is fixed here, so OrderColumns has no say over this table. A line is closed when
// `real_mnoz` reaches `mnozstvo`: 6 of 6 is closed, 0 of 3 is still open.
inline std::vector<xb::FieldDef> purchaseLineFields() {
  using xb::dbf::field;
  return {field("id_obj", 'C', 14),     field("obj_cislo", 'C', 10),  field("skl_cislo", 'C', 6),
          field("objcis", 'C', 20),     field("druh", 'C', 40),       field("mnozstvo", 'N', 12, 3),
          field("cena", 'N', 12, 3),    field("dan", 'N', 2, 0),      field("zakazka", 'C', 10),
          field("username", 'C', 20),   field("potv_datum", 'D', 8),  field("potv_mnoz", 'N', 12, 3),
          field("potv_cena", 'N', 12, 3), field("real_mnoz", 'N', 12, 3), field("real_dokl", 'C', 10),
          field("real_datum", 'D', 8),  field("nedoda", 'L', 1),      field("poznpol", 'C', 254),
          field("nak_cena", 'N', 12, 3)};
}

// Without an order key, a request is found by its card and by `zakazka`, which the tests fill with
// MANUAL. Its open part is `mnozstvo` less `obj_mnoz`, so 4 with 1 ordered leaves 3.
inline std::vector<xb::FieldDef> requestFields() {
  using xb::dbf::field;
  return {field("skl_cislo", 'C', 6),  field("objcis", 'C', 20),   field("druh", 'C', 40),
          field("mnozstvo", 'N', 12, 3), field("cena", 'N', 12, 3), field("nak_cena", 'N', 12, 3),
          field("dan", 'N', 2, 0),     field("zakazka", 'C', 10),  field("username", 'C', 20),
          field("obj_mnoz", 'N', 12, 3), field("obj_dokl", 'C', 10), field("obj_datum", 'D', 8),
          field("potv_datum", 'D', 8), field("nedoda", 'L', 1)};
}

// `ponuka` stands where the order lines have `id_obj`. `cena_dev` has four decimals against three
// in the other prices, which at width 12 leaves seven digits before the point.
inline std::vector<xb::FieldDef> offerLineFields() {
  using xb::dbf::field;
  return {field("por_c", 'N', 4, 0),    field("ponuka", 'C', 14),     field("skl_cislo", 'C', 6),
          field("druh", 'C', 40),       field("dopl_text", 'C', 40),  field("mer_jed", 'C', 3),
          field("mnozstvo", 'N', 12, 3), field("cena", 'N', 12, 3),   field("cenadph", 'N', 12, 3),
          field("dan", 'N', 2, 0),      field("cena_dev", 'N', 12, 4), field("zlavap", 'N', 5, 1),
          field("pr_cenabz", 'N', 12, 3), field("pr_cenadbz", 'N', 12, 3), field("username", 'C', 20),
          field("datumcas", 'T', 8),    field("poznpol", 'C', 254)};
}

// Creates the seven order tables empty in `folder` (a path ending in "/").
inline void createOrderTables(const std::string& folder, const OrderColumns& opt = {}) {
  using xb::dbf::field;
  // Folder and file name are joined as they are; without the closing slash a folder "x/f" would
  // give "x/fo_dokl.dbf", beside the folder and not in it.
  xb::createTableWithRows(folder + "o_dokl.dbf", orderHeaderFields(), {});
  // A memo column keeps only a 4-byte block number in the row; the text itself goes to a memo file
  // beside the table.
  xb::createTableWithRows(folder + "o_dokl_text.dbf",
                          {field("id_obj", 'C', 14), field("zahlavie", 'M', 4), field("pata", 'M', 4)}, {});
  // The one table shaped by `opt`; without options it gets both optional columns, as both flags
  // start as true.
  xb::createTableWithRows(folder + "o_polozky.dbf", receivedLineFields(opt), {});
  xb::createTableWithRows(folder + "o_polvyst.dbf", purchaseLineFields(), {});
  xb::createTableWithRows(folder + "o_poljedno.dbf", requestFields(), {});
  xb::createTableWithRows(folder + "o_ponuky.dbf",
                          {field("ponuka", 'C', 14), field("doklad", 'C', 10), field("datum", 'D', 8),
                           field("dod_podm", 'C', 20), field("mena", 'C', 3), field("partner", 'C', 4),
                           field("zakazka", 'C', 10), field("inykluc", 'C', 20), field("pr_vyd", 'C', 1),
                           field("zlava", 'N', 5, 1), field("cena", 'N', 12, 2)},
                          {});
  xb::createTableWithRows(folder + "o_ponpol.dbf", offerLineFields(), {});
}

}  // namespace trav::stocktest
