// The series as the hosts configure it, end to end on a firm folder with
// real dabacis, sklady, skl_kfg, skl_dokl and autcisl tables.
#include <gtest/gtest.h>

#include "books/autcis.h"
#include "books/tests/books_test_support.h"
#include "frame/opendbf.h"
#include "xbase/data/session.h"

using namespace trav;
using namespace trav::bookstest;

namespace {

Fields sklDoklFields() {
  return {xb::dbf::field("dod_list", 'C', 10), xb::dbf::field("c_poh", 'C', 2), xb::dbf::field("sklad", 'C', 3)};
}

// The stock document form's member, numbering receipts by templates (s_spc 1).
std::shared_ptr<autcis> receipts(Firm& f) {
  return f.series([](autcis& o) {
    o.cpolekey = "alias";
    o.cktore = "D";
    o.cdbfdoklad = o.cdbfine = o.cdbfoth = "dod_list";
    o.cnacisdbf = "skl_dokl";
    o.lhladajmax = true;
    o.casnuluj = 86400;
    o.ckey = "SKLAD";
    o.ctypobratu = "IDSP";
  });
}

// The form's save: the header row into skl_dokl, then the series.
void save(autcis& a) {
  auto& s = xb::session();
  xb::Cursor& d = s.need("skl_dokl");
  d.append({{d.fieldIndex("dod_list"), C(a.cndokcislo)}});
  ASSERT_TRUE(d.tableUpdate(1, false));
  a.zapiscisla(C(a.cndokcislo));
}

std::string dokpdoklad(Firm& f, const std::string& alias) {
  auto t = xb::dbf::Table::open(f.path("dabacis.dbf"), xb::dbf::OpenMode::Shared);
  for (uint32_t r = 1; r <= t->recordCount(); ++r)
    if (xb::alltrim(t->read(r).field("alias").str()) == alias) return xb::rtrim(t->read(r).field("dokpdoklad").str());
  return "?";
}

}  // namespace

TEST(Hosts, StockReceiptsByTemplatesEndToEnd) {
  Firm f;
  f.table("dabacis", dabacisFields(),
          {{{"alias", C("SKLADY")}, {"dokautcis", L(true)}, {"dokpred", C("V")}},
           {{"alias", C("SKLAD")}, {"dokautcis", L(true)}, {"dokpred", C("P")}, {"dokza", C("/rr")},
            {"dokpocnul", N(4)}}});
  f.table("skl_dokl", sklDoklFields(), {});
  ASSERT_TRUE(opendbf("skl_dokl"));
  auto form = receipts(f);

  form->autcis_();  // first receipt
  EXPECT_EQ(form->cndokcislo, "P0001/26");
  save(*form);
  EXPECT_EQ(dokpdoklad(f, "SKLAD"), "P0001/26");

  form->autcis_();  // second, abandoned
  EXPECT_EQ(form->cndokcislo, "P0002/26");
  form->zrusblok();

  form->autcis_();  // third gets the second's number
  EXPECT_EQ(form->cndokcislo, "P0002/26");
  save(*form);
  EXPECT_EQ(dokpdoklad(f, "SKLAD"), "P0002/26");

  // a fourth, by another workstation
  auto other = receipts(f);
  other->autcis_();
  EXPECT_EQ(other->cndokcislo, "P0003/26");
  EXPECT_TRUE(f.messages().empty());
  size_t live = 0;
  for (const auto& r : reservations(f.path("autcisl.dbf"))) live += !r.deleted;
  EXPECT_EQ(live, 1u);
}

TEST(Hosts, StockDocumentsByWarehouseAndByMovementKind) {
  Firm f;
  // s_spc 2: the warehouse row numbers receipts in D, issues in I, transfers in O
  f.table("sklady", skladyFields(),
          {{{"SKLAD", C("001")}, {"dokautcis", L(true)}, {"dokpred", C("P1-")}, {"ineautcis", L(true)},
            {"inepred", C("V1-")}, {"othautcis", L(true)}, {"othpred", C("R1-")}, {"PCPRIJEMKY", C("P1-8")},
            {"PCVYDAJKY", C("V1-3")}, {"PCPREVODKY", C("R1-1")}},
           {{"SKLAD", C("002")}, {"dokautcis", L(true)}, {"dokpred", C("P2-")}, {"PCPRIJEMKY", C("P2-40")}}});
  f.table("skl_dokl", sklDoklFields(), {});
  ASSERT_TRUE(opendbf("skl_dokl"));
  auto byWarehouse = [&](const std::string& sklad, const std::string& which, const std::string& typ) {
    auto a = f.series([&](autcis& o) {
      o.cdbpredloha = "SKLADY";
      o.cpolekey = "SKLAD";
      o.ckey = sklad;
      o.cktore = which;
      o.cdbfdoklad = o.cdbfine = o.cdbfoth = "dod_list";
      o.cnacisdbf = "skl_dokl";
      o.poledokcislo = "PCPRIJEMKY";
      o.poleinecislo = "PCVYDAJKY";
      o.poleothcislo = "PCPREVODKY";
      o.ctypobratu = typ + sklad;
      o.casnuluj = 86400;
    });
    a->autcis_();
    return a;
  };
  EXPECT_EQ(byWarehouse("001", "D", "SP")->cndokcislo, "P1-9");
  auto issue = byWarehouse("001", "I", "SV");
  EXPECT_EQ(issue->cninecislo, "V1-4");
  EXPECT_EQ(issue->cndokcislo, "");
  EXPECT_EQ(byWarehouse("001", "O", "SR")->cnothcislo, "R1-2");
  // the warehouse changes on a new document: the number is freed and made again
  auto r = byWarehouse("001", "D", "SP");
  EXPECT_EQ(r->cndokcislo, "P1-10");
  r->zrusblok();
  r->ckey = "002";
  r->ctypobratu = "SP002";
  r->autcis_();
  EXPECT_EQ(r->cndokcislo, "P2-41");
  EXPECT_EQ(byWarehouse("001", "D", "SP")->cndokcislo, "P1-10");

  // s_spc 3: the movement kind's row
  f.table("skl_kfg", sklKfgFields(),
          {{{"C_POH", C("01")}, {"dokautcis", L(true)}, {"dokpred", C("K")}, {"DOKPDOKLAD", C("K17")}}});
  auto k = f.series([](autcis& o) {
    o.cdbpredloha = "SKL_KFG";
    o.cpolekey = "C_POH";
    o.ckey = "01";
    o.cktore = "D";
    o.cdbfdoklad = "dod_list";
    o.cnacisdbf = "skl_dokl";
    o.poledokcislo = "DOKPDOKLAD";
    o.ctypobratu = "IDSV01";
  });
  k->autcis_();
  EXPECT_EQ(k->cndokcislo, "K18");
  k->zapiscisla();
  auto t = xb::dbf::Table::open(f.path("skl_kfg.dbf"), xb::dbf::OpenMode::Shared);
  EXPECT_EQ(xb::rtrim(t->read(1).field("DOKPDOKLAD").str()), "K18");
}
