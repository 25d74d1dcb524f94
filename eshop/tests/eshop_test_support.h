// Helpers of the shop publishing tests: the shop object set up to publish in
// a batch over the link of a SyncEnv, the firm's tables the shop object
// reads, and the lists of discount columns.
#pragma once

#include <memory>
#include <string>

#include "eshop/s_eshop.h"
#include "sqldata/tests/firm_tables.h"
#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/vars/object.h"

namespace trav::sqlproctest {

// A new shop object over `env`'s link, in a batch, with the link taken as
// checked; null when the class is not registered.
inline std::shared_ptr<s_eshop> batchEshop(const SyncEnv& env) {
  auto o = std::dynamic_pointer_cast<s_eshop>(xb::createObject("s_eshop"));
  if (!o) return o;
  o->web_iplink = env.linkName;
  o->web_id = env.otherDb;
  o->web_lbatch = true;
  o->web_link_ok = true;
  return o;
}

// The firm's tables the shop object reads, as the firm's schema has them.
inline const std::vector<sqltest::MasterTable>& eshopFirmTables() {
  static const std::vector<sqltest::MasterTable> tables = {
      {"s_esh_shops",
       "id_shop varchar(10) not null, type_shop char(3), sklady varchar(60), sqlserver varchar(60), sqluser varchar(30), sqlpass varchar(30), "
       "sqldata varchar(60)",
       {{"s_esh_shops_id", {"id_shop"}}}},
      {"druh_skl",
       "skl_cislo varchar(30) not null, stav numeric(12,3), stav01 numeric(12,3), stav02 numeric(12,3), stavrrr numeric(12,3), "
       "stsklext numeric(12,3), p_ci numeric(12,3), p_cdi numeric(12,3), p_cii numeric(12,3), p_cdii numeric(12,3), p_ciii numeric(12,3), "
       "p_cdiii numeric(12,3), skupina varchar(10), wskupina varchar(100), excludecen bit, wcompare bit, shexist bit, wtop bit, wnew bit",
       {{"druh_skl_skl_cislo", {"skl_cislo"}}}},
      {"sklad", "skl_cislo varchar(30) not null, sklad char(3), kluc varchar(36), mnozstvo numeric(12,3)",
       {{"sklad_kluc", {"skl_cislo", "sklad", "kluc"}}}},
      {"druh_skl_ean", "skl_cislo varchar(30) not null, sizecolor varchar(36), stav numeric(12,3)",
       {{"druh_skl_ean_kluc", {"skl_cislo", "sizecolor"}}}},
      {"skl_skup", "skupina varchar(10) not null, webcen bit", {{"skl_skup_skupina", {"skupina"}}}},
      {"s_akcm",
       "id_akcia int not null, popis varchar(60), partner varchar(10), partskup varchar(10), partret varchar(10), dzacakc datetime, "
       "dkonakc datetime, psklcis1 varchar(30), mn_psklc1 numeric(12,3), psklcis2 varchar(30), mn_psklc2 numeric(12,3), "
       "pskupiny varchar(60), mn_pskup numeric(12,3), pskskc varchar(30), mn_pskskc numeric(12,3), osklcis1 varchar(30), "
       "osklcis2 varchar(30), osklcis3 varchar(30), ocena1 numeric(12,3), ocena2 numeric(12,3), ocena3 numeric(12,3), "
       "omnozstvo1 numeric(12,3), omnozstvo2 numeric(12,3), omnozstvo3 numeric(12,3), letak varchar(60), letak_file varchar(254), "
       "letak_typ varchar(10), id_objtyp int, typakc varchar(3)",
       {{"s_akcm_id_akcia", {"id_akcia"}}}},
      {"s_akczp", "id_akczp int not null, partner varchar(10), partskup varchar(10), partret varchar(10), dzacakc datetime, dkonakc datetime",
       {{"s_akczp_id_akczp", {"id_akczp"}}}},
      {"s_akczppol", "id_akczp int not null, skl_cislo varchar(30) not null", {{"s_akczppol_kluc", {"id_akczp", "skl_cislo"}}}},
  };
  return tables;
}

// The 35 discount columns as ", <prefix>1, ..., <prefix>35".
inline std::string zlavaColumns(const std::string& prefix) {
  std::string out;
  for (int i = 1; i <= 35; ++i) out += ", " + prefix + std::to_string(i);
  return out;
}

}  // namespace trav::sqlproctest
