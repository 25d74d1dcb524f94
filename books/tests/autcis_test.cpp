/*
 * Checks how autcis forms the next document number over local DBF tables. A typical case builds a
 * fresh Firm, writes a template row and a target table with used numbers, opens the target, sets
 * up the series in a lambda and calls autcis_(). The last number is then read from csdokcislo and
 * the new one from cndokcislo or cninecislo. Every case that calls autcis_() sets lbloksiet to
 * false, so numbers are computed without being reserved. The remaining checks call the date token,
 * creation and existence steps directly.
 */
#include <gtest/gtest.h>

#include "books/autcis.h"
#include "books/tests/books_test_support.h"
#include "frame/opendbf.h"
#include "xbase/data/session.h"

using namespace trav;
using namespace trav::bookstest;

namespace {

// One format case: the template row of "DOC" in dabacis, the stored
// numbers of the target doc.cislo (C(width)), search or template last number.
struct FormatCase {
  const char* name;
  Cells row;
  std::vector<std::string> stored;
  // True takes the last number from the highest one stored in the target; false takes it from
  // dokpdoklad of the template row.
  bool hladajmax;
  // Also the width a right aligned number is filled to: in C(10), "125" gets seven leading blanks.
  int width;
  std::string last;  // csdokcislo after the call ("*": not checked)
  // Compared exactly, leading blanks included, while last is expected without them.
  std::string next;
  // The counter alone, without prefix, suffix or zeros: 6 for "FA006/26".
  double value;
};

}  // namespace

// dokpocnul is a minimum digit count, not a limit: with 3, the counter 6 prints as 006 and 1234
// stays whole. The last number comes back without its zeros, so "FA005/26" reads as "FA5/26". With
// suffix "26" and no separator, "FA00526" splits into counter 5 and suffix 26, and the next is FA
// + 006 + 26.
TEST(Autcis, FormatsOverADbfTarget) {
  // Stored numbers rank by value, so FA124 beats FA7, although FA7 sorts higher as trimmed text.
  // Rows without the prefix do not count: "XY0005" and "F12" leave only the bare "FA" as last
  // number, and the series starts at FA0001.
  const FormatCase cases[] = {
      {"no zeros", {{"dokpred", C("FA")}}, {"FA9", "FA3"}, true, 10, "FA9", "FA10", 10},
      {"more digits than zeros", {{"dokpred", C("FA")}, {"dokpocnul", N(3)}, {"dokpdoklad", C("FA1233")}}, {}, false,
       10, "FA1233", "FA1234", 1234},
      {"suffix digits read with the number",
       {{"dokpred", C("FA")}, {"dokza", C("26")}, {"dokpocnul", N(3)}},
       {"FA00526"},
       true,
       10,
       "FA526",
       "FA00626",
       6},
      {"suffix after a separator", {{"dokpred", C("FA")}, {"dokza", C("/26")}, {"dokpocnul", N(3)}}, {"FA005/26"}, true,
       10, "FA5/26", "FA006/26", 6},
      {"zero count 4",
       {{"dokpred", C("FA")}, {"dokza", C("/26")}, {"dokpocnul", N(4)}, {"dokpdoklad", C("FA0123/26")}},
       {},
       false,
       10,
       "FA0123/26",
       "FA0124/26",
       124},
      {"right aligned in C(10)", {{"dokvpravo", L(true)}, {"dokpdoklad", C("124")}}, {}, false, 10, "124",
       "       125", 125},
      {"right aligned series searched past its blanks",
       {{"dokpred", C("FA")}, {"dokvpravo", L(true)}},
       {"     FA124", "       FA7"},
       true,
       10,
       "FA124",
       "     FA125",
       125},
      {"no matching rows start at 1", {{"dokpred", C("FA")}, {"dokpocnul", N(4)}}, {"XY0005", "F12"}, true, 10, "FA",
       "FA0001", 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Firm f;
    Cells row = k.row;
    // These three cells are the same in every case: the key the series looks up, numbering of D
    // switched on, and the target column that is searched.
    row["alias"] = C("DOC");
    row["dokautcis"] = L(true);
    row["dokprem"] = C("cislo");
    f.table("dabacis", dabacisFields(), {row});
    f.target("doc", "cislo", k.width, k.stored);
    ASSERT_TRUE(opendbf("doc"));
    auto a = f.series([&](autcis& o) {
      o.ckey = "DOC";
      o.cnacisdbf = "doc";
      o.lhladajmax = k.hladajmax;
      o.lbloksiet = false;
    });
    a->autcis_();
    if (k.last != "*") {
      EXPECT_EQ(a->csdokcislo, k.last);
    }
    EXPECT_EQ(a->cndokcislo, k.next);
    EXPECT_EQ(a->ndokcislo, k.value);
    EXPECT_EQ(a->cninecislo, "");
    EXPECT_TRUE(f.messages().empty());
  }
}

// For 15 March 2026, rrrr becomes 2026, rr becomes 26 and mm becomes 03. One text gets one kind of
// token replaced: in "FArrmm" the year is filled in and mm stays as it is.
TEST(Autcis, DateTokens) {
  Firm f;
  auto a = f.series([](autcis& o) { o.cnacisdbf = ""; });
  a->datum = Value::date(xb::julianFromYmd(2026, 3, 15));
  EXPECT_EQ(a->zamenprefix("FA"), "FA");
  // Has to be checked before the loop, whose replacements raise the flag on this same object.
  EXPECT_FALSE(a->lzmenaprefixu);
  const std::pair<const char*, const char*> cases[] = {
      {"FArrrr/", "FA2026/"}, {"Frr-", "F26-"}, {"/mm", "/03"}, {"FArrmm", "FA26mm"}, {"X rr  y", "X 26y"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(a->zamenprefix(in), out) << in;
  EXPECT_TRUE(a->lzmenaprefixu);

  // the year of the processing year instead of the document's
  auto b = f.series([](autcis& o) { o.lprefrok = true; });
  // lprefrok changes only where the year comes from: e_rok gives 25, while the month is still
  // taken from datum.
  b->datum = Value::date(xb::julianFromYmd(2026, 3, 15));
  xb::vars().declarePublic("e_rok").value = N(2025);
  EXPECT_EQ(b->zamenprefix("FArr/"), "FA25/");
  EXPECT_EQ(b->zamenprefix("/mm"), "/03");

  // through a template: the number carries the date, the flag stays up
  f.table("dabacis", dabacisFields(),
          {{{"alias", C("DOC")}, {"dokautcis", L(true)}, {"dokpred", C("FArrrr/")}, {"dokza", C("/mm")}}});
  auto c = f.series([](autcis& o) {
    o.ckey = "DOC";
    o.lbloksiet = false;
  });
  // e_rok is still 2025 here, but c does not set lprefrok, so the year is the document's. The
  // counter 1 goes between the filled prefix "FA2026/" and the suffix "/03".
  c->autcis_();
  EXPECT_EQ(c->cndokcislo, "FA2026/1/03");
  EXPECT_TRUE(c->lzmenaprefixu);
}

// Each block has a Firm of its own, so template rows and settings do not carry over, and its trace
// text names the block in a failure.
TEST(Autcis, SeriesAndTemplateRows) {
  {
    SCOPED_TRACE("a template table without ineautcis never numbers I");
    Firm f;
    f.table("dabacis", dabacisFields(false), {{{"alias", C("DOC")}, {"dokautcis", L(true)}}});
    auto a = f.series([](autcis& o) {
      o.ckey = "DOC";
      o.lbloksiet = false;
      o.cdbfine = "faktura";
    });
    a->autcis_();
    EXPECT_EQ(a->cndokcislo, "1");
    EXPECT_FALSE(a->ineautcis);
    EXPECT_EQ(a->cninecislo, "");
  }
  {
    SCOPED_TRACE("DI with only D on");
    Firm f;
    f.table("dabacis", dabacisFields(), {{{"alias", C("DOC")}, {"dokautcis", L(true)}, {"inepred", C("F")}}});
    auto a = f.series([](autcis& o) {
      o.ckey = "DOC";
      o.lbloksiet = false;
    });
    a->autcis_();
    EXPECT_EQ(a->cndokcislo, "1");
    EXPECT_EQ(a->cninecislo, "");
  }
  {
    SCOPED_TRACE("the host's own D prefix, and no check when it is off");
    Firm f;
    f.table("dabacis", dabacisFields(),
            {{{"alias", C("DOC")}, {"dokautcis", L(true)}, {"dokpred", C("T")}, {"dokpdoklad", C("H4")},
              {"dokprem", C("cislo")}}});
    f.target("doc", "cislo", 10, {"H5"});
    ASSERT_TRUE(opendbf("doc"));
    // The template offers prefix T, but lbldokpred makes the series use the H given here. The last
    // number H4 leads to H5, which doc already holds. With lspatnakontrola off, H5 is handed out
    // all the same; with it on, the second call notices and goes on to H6.
    auto a = f.series([](autcis& o) {
      o.ckey = "DOC";
      o.cnacisdbf = "doc";
      o.lbldokpred = true;
      o.dokpred = "H";
      o.lspatnakontrola = false;
      o.lbloksiet = false;
    });
    a->autcis_();
    EXPECT_EQ(a->cndokcislo, "H5");
    a->lspatnakontrola = true;
    a->autcis_();
    EXPECT_EQ(a->cndokcislo, "H6");
  }
  {
    SCOPED_TRACE("no row for the key changes nothing");
    Firm f;
    f.table("dabacis", dabacisFields(), {{{"alias", C("DOC")}, {"dokautcis", L(true)}}});
    auto a = f.series([](autcis& o) {
      o.ckey = "INY";
      o.lbloksiet = false;
    });
    // Values set beforehand show that a key without a row leaves the old number alone instead of
    // clearing it.
    a->cndokcislo = "X7";
    a->ndokcislo = 7;
    a->autcis_();
    EXPECT_EQ(a->cndokcislo, "X7");
    EXPECT_EQ(a->ndokcislo, 7);
    EXPECT_FALSE(a->dokautcis);
  }
  {
    SCOPED_TRACE("SKLAD never takes the SKLADY row");
    Firm f;
    // SKLADY is stored first and begins with SKLAD, so a lookup by leading characters would find
    // the wrong row and give V1.
    f.table("dabacis", dabacisFields(),
            {{{"alias", C("SKLADY")}, {"dokautcis", L(true)}, {"dokpred", C("V")}},
             {{"alias", C("SKLAD")}, {"dokautcis", L(true)}, {"dokpred", C("P")}}});
    auto a = f.series([](autcis& o) {
      o.ckey = "SKLAD";
      o.lbloksiet = false;
    });
    a->autcis_();
    EXPECT_EQ(a->cndokcislo, "P1");
    // The same object with another key has to read its template row again, not keep prefix P.
    a->ckey = "SKLADY";
    a->autcis_();
    EXPECT_EQ(a->cndokcislo, "V1");
  }
  {
    SCOPED_TRACE("on doklady only the document type's rows without zakltyp count");
    Firm f;
    f.table("typydokl", typydoklFields(),
            {{{"typobratu", C("IDOD")}, {"dokautcis", L(true)}, {"dokpred", C("FA")}}});
    Fields d = {xb::dbf::field("doklad", 'C', 10), xb::dbf::field("typobratu", 'C', 5),
                xb::dbf::field("zakltyp", 'C', 1), xb::dbf::field("faktura", 'C', 10)};
    // FA9 is out because its zakltyp is filled, FA7 because its type is IDSV. FA5 is left as the
    // highest, and FA6 follows.
    f.table("doklady", d,
            {{{"doklad", C("FA5")}, {"typobratu", C("IDOD")}},
             {{"doklad", C("FA9")}, {"typobratu", C("IDOD")}, {"zakltyp", C("P")}},
             {{"doklad", C("FA7")}, {"typobratu", C("IDSV")}}});
    ASSERT_TRUE(opendbf("doklady"));
    auto a = f.series([](autcis& o) {
      o.cdbpredloha = "typydokl";
      o.cpolekey = "typobratu";
      o.ckey = "IDOD";
      o.ctypobratu = "IDOD";
      o.cktore = "D";
      o.cnacisdbf = "doklady";
      o.lhladajmax = true;
      o.lbloksiet = false;
    });
    a->autcis_();
    EXPECT_EQ(a->csdokcislo, "FA5");
    EXPECT_EQ(a->cndokcislo, "FA6");
  }
  {
    SCOPED_TRACE("a taken new number leads to one more search and increment");
    Firm f;
    // The template's last number FA3 gives FA4 as the first try, which is the first row of the
    // target below.
    f.table("dabacis", dabacisFields(),
            {{{"alias", C("DOC")}, {"dokautcis", L(true)}, {"dokpred", C("FA")}, {"dokpdoklad", C("FA3")},
              {"dokprem", C("cislo")}}});
    f.target("doc", "cislo", 10, {"FA4", "FA8", "FA9x"});
    ASSERT_TRUE(opendbf("doc"));
    auto a = f.series([](autcis& o) {
      o.ckey = "DOC";
      o.lbloksiet = false;
    });
    EXPECT_EQ(a->cnacisdbf, "");
    a->cnacisdbf = "doc";
    a->autcis_();
    // FA4 is taken; the highest is FA9 (FA9x reads 9); FA10 is not checked again
    EXPECT_EQ(a->cndokcislo, "FA10");
  }
}

TEST(Autcis, TheSearchLeavesTheHostsRowAndPointerAlone) {
  Firm f;
  f.table("dabacis", dabacisFields(),
          {{{"alias", C("DOC")}, {"dokautcis", L(true)}, {"dokpred", C("FA")}, {"dokprem", C("cislo")}}});
  f.target("doc", "cislo", 10, {"FA1", "FA2", "FA3"});
  ASSERT_TRUE(opendbf("doc"));  // optimistic row buffering
  auto& s = xb::session();
  xb::Cursor& doc = s.need("doc");
  doc.go(2);
  // The edit stays in the row buffer. A search that moved or saved through this cursor would show
  // in the checks on recno, hasPending and the cell at the end.
  doc.replace("cislo", C("FA2b"));  // a pending edit of the host
  auto a = f.series([](autcis& o) {
    o.ckey = "DOC";
    o.cnacisdbf = "doc";
    o.lhladajmax = true;
    o.lbloksiet = false;
  });
  // Makes doc the current work area, so the alias check below proves that the search comes back to
  // it.
  s.select("doc");
  a->autcis_();
  EXPECT_EQ(a->cndokcislo, "FA4");
  EXPECT_EQ(s.alias(), "DOC");
  EXPECT_EQ(doc.recno(), 2u);
  EXPECT_TRUE(doc.hasPending());
  EXPECT_EQ(xb::rtrim(doc.get("cislo").str()), "FA2b");
}

// The objects are made by hand, not through f.series, because the form passed to Init is what is
// tested. Its calias becomes the target table. Without one there is nothing to search, and Init
// switches lhladajmax off again.
TEST(Autcis, CreationTakesTheHostsAliasAndInvoiceCheck) {
  Firm f;
  auto form = std::make_shared<xb::EmptyObject>();
  form->addProperty("calias", C("SKL_DOKL"));
  auto a = std::make_shared<autcis>();
  a->lhladajmax = true;
  a->Init(form);
  EXPECT_EQ(a->cnacisdbf, "SKL_DOKL");
  EXPECT_TRUE(a->lhladajmax);
  EXPECT_EQ(a->datum.julian(), xb::julianFromYmd(2026, 3, 15));
  EXPECT_FALSE(a->lsql);

  auto b = std::make_shared<autcis>();
  b->lhladajmax = true;
  b->Init(std::make_shared<xb::EmptyObject>());
  EXPECT_FALSE(b->lhladajmax);  // no target table known

  f.table("doklady", {xb::dbf::field("doklad", 'C', 10), xb::dbf::field("faktura", 'C', 12)},
          {{{"faktura", C("2026001")}}, {{"faktura", C("  2026002")}}});
  // The check looks in faktura of doklady, although the target of a is SKL_DOKL. Blanks on either
  // side do not count: "2026002 " matches the stored "  2026002".
  EXPECT_TRUE(a->zisticiexist("2026001"));
  EXPECT_TRUE(a->zisticiexist("2026002 "));
  EXPECT_FALSE(a->zisticiexist("2026003"));
  EXPECT_TRUE(a->porovnajcisla("a", "b"));
}
