// VAT arithmetic and the VAT record of a document in real DBF books.
#include <gtest/gtest.h>

#include "books/tests/data_test_support.h"

using namespace trav;
using namespace trav::datatest;

namespace {

// The rates and the currency are declared before Init, so Init and the later calculations find
// rate codes 1, 2 and 3 as 10, 20 and 5 percent.
struct VatFirm : Firm {
  std::shared_ptr<data> d = std::make_shared<data>();
  VatFirm() {
    auto& v = xb::vars();
    v.declarePublic("dph1").value = N(10);
    v.declarePublic("dph2").value = N(20);
    v.declarePublic("dph3").value = N(5);
    v.declarePublic("e_mena").value = C("EUR");
    d->Init();
  }
};

TEST(DataVat, VatFromABase) {
  VatFirm f;
  // Codes 1 to 3 pick a public rate, while 19 serves as the percentage itself: 100 gives 19. Codes
  // 0 and -1 give the same 20 as code 2. The currency decides the rounding: 20 percent of 123.45
  // is 24.69 in EUR, but 24.7 in CZK.
  struct Case {
    const char* mena;
    double base, code, vat;
  } cases[] = {
      {"EUR", 100, 2, 20.00}, {"EUR", 123.45, 2, 24.69}, {"CZK", 123.45, 2, 24.7}, {"EUR", 100, 19, 19.00},
      {"EUR", 100, 1, 10.00}, {"EUR", 100, 3, 5.00},     {"EUR", 100, 0, 20.00},   {"EUR", 100, -1, 20.00},
  };
  for (const auto& k : cases) {
    xb::vars().declarePublic("e_mena").value = C(k.mena);
    EXPECT_DOUBLE_EQ(f.d->vypdphzozakladu(k.base, k.code), k.vat) << k.mena << " " << k.base << " " << k.code;
  }
}

TEST(DataVat, BaseAndVatFromATotalByThePublicRates) {
  VatFirm f;
  f.d->dph2 = 10;  // the object's copy is not used here
  // At 20 percent the total is split as 120 / 1.2 = 100 and 20. The object's 10 would have given
  // 109.09 and 10.91.
  f.d->vypdphzosumy(120, 2);
  EXPECT_DOUBLE_EQ(f.d->ndphzakl, 100.00);
  EXPECT_DOUBLE_EQ(f.d->ndphdan, 20.00);
  // 10 / 1.2 is 8.333..., rounded to 8.33; the VAT of 1.67 keeps the two parts adding up to the
  // total.
  f.d->vypdphzosumy(10, 2);
  EXPECT_DOUBLE_EQ(f.d->ndphzakl, 8.33);
  EXPECT_DOUBLE_EQ(f.d->ndphdan, 1.67);
}

TEST(DataVat, ExchangeRateDifferenceOnlyWhenSettledAtOnce) {
  VatFirm f;
  // The first case gives 1010 - 1000 = 10, and DOD turns the sign. A foreign payment of 20 against
  // a price of 40, or a nonzero nuhradask, leaves the old difference alone.
  struct Case {
    const char* vstup;
    double uhradask, platbadev, expected;
  } cases[] = {{"ODB", 0, 40, 10.00}, {"DOD", 0, 40, -10.00}, {"ODB", 0, 20, 7}, {"ODB", 500, 40, 7}};
  for (const auto& k : cases) {
    xb::vars().declarePublic("vstup").value = C(k.vstup);
    // The preset 7 tells an untouched result from one computed as zero.
    f.d->nkurzrozdiel = 7;
    f.d->ncenafak = 1000;
    f.d->ncenadev = 40;
    f.d->celplatba = 1010;
    f.d->celplatbadev = k.platbadev;
    f.d->nuhradask = k.uhradask;
    f.d->kurzrozdiel();
    EXPECT_DOUBLE_EQ(f.d->nkurzrozdiel, k.expected) << k.vstup << " " << k.uhradask << " " << k.platbadev;
  }
}

TEST(DataVat, RecordTotals) {
  VatFirm f;
  auto& c = xb::session().createCursor("zaznam", dphFields());
  c.appendBlank();
  c.replace({{"psum5t", N(100)},
             {"pdan5t", N(10)},
             {"pdan5d", N(1)},
             {"psum23t", N(200)},
             {"pdan23t", N(40)},
             {"pdan23d", N(2)},
             {"psum0", N(5)},
             {"pvrzahra", N(3)},
             {"psum3t", N(1000)},
             {"pdan3t", N(50)}});
  // Each VAT total adds its two columns: 10 + 1 for pdan_5 and 40 + 2 for pdan_23.
  f.d->vypdphvstzaznam();
  EXPECT_DOUBLE_EQ(xb::vars().get("pdan_5").toDouble(), 11);
  EXPECT_DOUBLE_EQ(xb::vars().get("pdan_23").toDouble(), 42);
  EXPECT_DOUBLE_EQ(xb::vars().get("pcenadph").toDouble(), 100 + 200 + 5 + 3 + 11 + 42);  // rate 3 left out
  // The input columns keep their values in the same row, so 78 = 10 + 1 + 50 + 10 + 7 also shows
  // that they stay out of the output total, as do vsum3t and vssv.
  c.replace({{"vsum5t", N(10)},
             {"vdan5t", N(1)},
             {"vsum23t", N(50)},
             {"vdan23t", N(10)},
             {"vyvoz", N(7)},
             {"vsum3t", N(900)},
             {"vssv", N(800)}});
  f.d->vypdphvystzaznam();
  EXPECT_DOUBLE_EQ(xb::vars().get("pcenadph").toDouble(), 78);
}

// Both VAT tables start with a row of another document, D0, which must come through each save of
// D1 unchanged.
struct BookFirm : VatFirm {
  BookFirm() {
    makeRows(path("pdph.dbf"), dphFields(), {{{"pdoklad", C("D0")}, {"primkey", Value::integer(1005007)}}});
    makeRows(path("pdphkv.dbf"), dphkvFields(), {{{"pdoklad", C("D0")}, {"zd", N(9)}}});
    makeRows(path("doklady.dbf"), {xb::dbf::field("pdoklad", 'C', 14)}, {{{"pdoklad", C("D1")}}});
    for (const char* n : {"pdph", "pdphkv", "doklady"}) EXPECT_TRUE(opendbf(n));
  }
  // Appends to the object's working cursor, so the cursor named by xdphkv must exist first; the
  // saving test calls vytvorxdph before this.
  void lines(const std::vector<double>& zd) {
    auto& xk = xb::session().need(d->xdphkv);
    for (double z : zd) {
      xk.appendBlank();
      xk.replace({{"zd", N(z)}, {"ctk", C("8471")}});
    }
  }
  // Live rows "pdoklad:zd" of the lines, and of the book "pdoklad:suma:primkey".
  std::string kvRows() const {
    // Rows come in file order, and skipping the deleted ones hides lines that a later save has
    // replaced.
    std::string out;
    for (const auto& r : storedOf(path("pdphkv.dbf")))
      if (!r.deleted) out += r.s("pdoklad") + ":" + xb::alltrim(xb::str(r.n("zd"), 10, 0)) + " ";
    return out;
  }
  std::string bookRows() const {
    // Changes still pending in the session's buffer do not show here, which lets a test tell a
    // buffered row from a stored one.
    std::string out;
    for (const auto& r : storedOf(path("pdph.dbf")))
      if (!r.deleted)
        out += r.s("pdoklad") + ":" + xb::alltrim(xb::str(r.n("suma"), 10, 0)) + ":" +
               std::to_string(int64_t(r.n("primkey"))) + " ";
    return out;
  }
};

TEST(DataVat, SavingARecordTwiceKeepsOneRowAndReplacesTheLines) {
  BookFirm f;
  // With the clock fixed, whatever the save takes from the time is the same in each run, so an
  // exact primkey can be compared.
  xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000) + 42);
  f.d->vytvorxdph();
  auto& x = xb::session().need(f.d->xdph);
  x.appendBlank();
  x.replace({{"pdoklad", C("D1")}, {"suma", N(120)}, {"typ", C("P")}});
  f.lines({100, 20});
  // ulozdph writes the lines itself but leaves the book row to ulozsada, naming the book in
  // czoznamdbf. That is why the row of pdph is checked only after ulozsada.
  f.d->ulozdph();
  EXPECT_EQ(f.d->caktpdoklad, "D1");
  EXPECT_EQ(f.d->czoznamdbf, "pdph");
  EXPECT_EQ(f.kvRows(), "D0:9 D1:100 D1:20 ");  // the lines are stored at once
  ASSERT_TRUE(f.d->ulozsada());
  EXPECT_EQ(f.bookRows(), "D0:0:1005007 D1:120:1006042 ");

  // loaded again, changed and saved: the same row, the lines replaced
  ASSERT_TRUE(f.d->vytvordphdokl("D1"));
  // The cursor is looked up again by its current name, since loading a document may have put
  // another one in place of x.
  auto& x2 = xb::session().need(f.d->xdph);
  EXPECT_DOUBLE_EQ(x2.get("suma").toDouble(), 120);
  EXPECT_EQ(xb::session().need(f.d->xdphkv).reccount(), 2u);
  x2.replace("suma", N(150));
  auto& xk = xb::session().need(f.d->xdphkv);
  // Drops the line of 100, so only D1:20 may remain. The unchanged primkey 1006042 shows that the
  // book row was updated, not added a second time.
  xk.goTop();
  xk.deleteCurrent();
  f.d->ulozdph();
  EXPECT_EQ(f.d->czoznamdbf, "pdph");
  ASSERT_TRUE(f.d->ulozsada());
  EXPECT_EQ(f.bookRows(), "D0:0:1005007 D1:150:1006042 ");
  EXPECT_EQ(f.kvRows(), "D0:9 D1:20 ");
}

TEST(DataVat, ADocumentWithoutRecordOffersOne) {
  BookFirm f;
  std::vector<std::string> asked;
  std::string answer;
  // Stands in for the dialog: it notes the type offered and returns the answer, where an empty
  // text declines the record and "V" accepts it.
  xb::registerRoutine("u_dphprid", [&](std::vector<Value>& a) {
    asked.push_back(a.empty() ? "" : a[0].str());
    return C(answer);
  });
  f.d->vytvorxdph();
  const std::string before = f.d->xdph;
  EXPECT_FALSE(f.d->vytvordphdokl("D9", "V"));
  EXPECT_EQ(asked, std::vector<std::string>{"V"});
  EXPECT_EQ(f.d->xdph, before);
  answer = "V";
  EXPECT_TRUE(f.d->vytvordphdokl("D9", "V"));
  auto& x = xb::session().need(f.d->xdph);
  EXPECT_EQ(xb::rtrim(x.get("pdoklad").str()), "D9");
  EXPECT_EQ(x.get("typ").str(), "V");
  EXPECT_TRUE(xb::session().need("pdph").hasPending());  // stored by the next save of the book
  EXPECT_EQ(f.bookRows(), "D0:0:1005007 ");
  // Discards the accepted but unsaved row, so the book is not left with a pending change when the
  // test ends.
  xb::session().need("pdph").tableRevert(true);
  // The first routine refers to locals of this test, so it is replaced before they go out of
  // scope.
  xb::registerRoutine("u_dphprid", [](std::vector<Value>&) { return C(""); });
}

}  // namespace
