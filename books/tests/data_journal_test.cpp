// Journal rows of a document, their storing in the journal table, and the
// posting of prescriptions, on real DBF tables.
#include <gtest/gtest.h>

#include "books/tests/data_test_support.h"
#include "xbase/value/date.h"

using namespace trav;
using namespace trav::datatest;

namespace {

// Fixture for a customer invoice of 120 with tax included, of which 20 is tax at the rate of 20%,
// so its net price is 100. Tests change single publics or cells after construction and then build
// the journal, so vytvordennik has to take these values when it is called, not when the fixture is
// made.
struct JournalFirm : Firm {
  std::shared_ptr<data> d = std::make_shared<data>();
  JournalFirm() {
    auto& v = xb::vars();
    v.declarePublic("dph1").value = N(10);
    v.declarePublic("dph2").value = N(20);
    v.declarePublic("dph3").value = N(5);
    v.declarePublic("vstup").value = C("ODB");
    v.declarePublic("ldph").value = L(true);
    v.declarePublic("pucet").value = C("311");
    v.declarePublic("psuvucet").value = C("604");
    v.declarePublic("pcenacel").value = N(120);
    v.declarePublic("pnazov").value = C("Faktúra 1");
    v.declarePublic("u_zofud").value = C("315100");
    v.declarePublic("u_zofuk").value = C("315200");
    d->Init();
    // The tax cursor has to exist before need() looks it up by the alias in d->xdph. Its single
    // row carries only the tax of 20; the net price is not set anywhere and has to come out of the
    // calculation.
    d->vytvorxdph();
    auto& x = xb::session().need(d->xdph);
    x.appendBlank();
    x.replace("vdan23t", N(20));
  }
  // The work journal: "ucet md dal suv_ucet nazov" per row.
  std::vector<std::string> journal() {
    std::vector<std::string> out;
    // The cursor is looked up by alias on each call, so the rows are right even after vytvordennik
    // has built the journal anew. The walk leaves the record pointer at the end, so code that
    // needs a current row has to position again. Empty accounts still leave their separators, as
    // in " 100.00 0.00  Faktúra 1".
    auto& c = xb::session().need(d->xdennik);
    for (c.goTop(); !c.eof(); c.skip(1))
      out.push_back(xb::rtrim(c.get("ucet").str()) + " " + xb::fixed(c.get("ma_dat").toDouble(), 2) + " " +
                    xb::fixed(c.get("dal").toDouble(), 2) + " " + xb::rtrim(c.get("suv_ucet").str()) + " " +
                    xb::rtrim(c.get("nazov").str()));
    return out;
  }
};

using Rows = std::vector<std::string>;

TEST(DataJournal, CustomerInvoiceWithVat) {
  JournalFirm f;
  f.d->vytvordennik();
  // The debit of 120 equals the credits of 100 and 20. The tax row takes its account 343 from the
  // code under test, and its text ends with the rate.
  EXPECT_EQ(f.journal(), (Rows{"311 120.00 0.00 604 Faktúra 1", "604 0.00 100.00 311 Faktúra 1",
                               "343 0.00 20.00 311 Daň z pridanej hodnoty - 20%"}));
  // Besides the rows, the call leaves the net price and the tax in publics: 120 - 20 = 100 and 20.
  EXPECT_DOUBLE_EQ(xb::vars().get("pcenabdph").toDouble(), 100);
  EXPECT_DOUBLE_EQ(xb::vars().get("p_dan23").toDouble(), 20);

  // a rate of 5 reads with a blank before it
  f.d->dph1 = 5;
  // With a second tax of 5 beside the 20, a price of 125 keeps the net at 125 - 5 - 20 = 100. The
  // result has four rows, not seven, which shows that a second call replaces the earlier rows, and
  // the 5% row comes before the 20% one.
  xb::session().need(f.d->xdph).replace("vdan5t", N(5));
  xb::vars().declarePublic("pcenacel").value = N(125);
  f.d->vytvordennik();
  EXPECT_EQ(f.journal(), (Rows{"311 125.00 0.00 604 Faktúra 1", "604 0.00 100.00 311 Faktúra 1",
                               "343 0.00 5.00 311 Daň z pridanej hodnoty -  5%",
                               "343 0.00 20.00 311 Daň z pridanej hodnoty - 20%"}));
}

TEST(DataJournal, SupplierInvoiceDebitsTheCostAndTheVat) {
  JournalFirm f;
  xb::vars().declarePublic("vstup").value = C("DOD");
  xb::vars().declarePublic("pucet").value = C("504");
  xb::vars().declarePublic("psuvucet").value = C("321");
  auto& x = xb::session().need(f.d->xdph);
  // Incoming tax sits in pdan23t and outgoing tax in vdan23t. The outgoing amount is cleared so
  // that only the supplier's tax of 20 counts; the tax row then moves to the debit side, giving
  // 100 + 20 = 120 against the credit on 321.
  x.replace({{"vdan23t", N(0)}, {"pdan23t", N(20)}});
  f.d->vytvordennik();
  EXPECT_EQ(f.journal(), (Rows{"504 100.00 0.00 321 Faktúra 1", "321 0.00 120.00 504 Faktúra 1",
                               "343 20.00 0.00 321 Daň z pridanej hodnoty - 20%"}));
}

TEST(DataJournal, RetentionAccountByItsDueDate) {
  JournalFirm f;
  const int32_t today = xb::datetimeDay(xb::rt().clock.now());
  // Both sides of the one-year limit: a retention due in 365 days goes to the account in u_zofuk
  // (315200), one due in 366 days to the account in u_zofud (315100).
  for (int days : {365, 366}) {
    f.d->xfakt = "xfakt";
    // The retention is read from the invoice cursor named by d->xfakt, so the name and its row
    // have to be in place before the journal is built. The 10 retained is taken off the customer's
    // debit: 120 - 10 = 110, and 110 + 10 still balances 100 + 20.
    auto& k = xb::session().createCursor("xfakt",
                                         {xb::dbf::field("zadrzne1", 'N', 14, 2), xb::dbf::field("dat_splz1", 'D', 8)});
    k.appendBlank();
    k.replace({{"zadrzne1", N(10)}, {"dat_splz1", Value::date(today + days)}});
    f.d->vytvordennik();
    const std::string acct = days == 365 ? "315200" : "315100";
    EXPECT_EQ(f.journal(), (Rows{"311 110.00 0.00 604 Faktúra 1", acct + " 10.00 0.00 604 Zádržné",
                                 "604 0.00 100.00 311 Faktúra 1", "343 0.00 20.00 311 Daň z pridanej hodnoty - 20%"}))
        << days;
  }
}

TEST(DataJournal, ZeroDocumentKeepsItsRowsOnlyWithoutDropping) {
  JournalFirm f;
  xb::vars().declarePublic("pcenacel").value = N(0);
  xb::session().need(f.d->xdph).replace("vdan23t", N(0));
  f.d->vytvordennik();
  EXPECT_TRUE(f.journal().empty());
  // Dropping zero rows is the state after Init, as the empty journal above shows. Switched off,
  // the two main rows stay with zero amounts, but a tax of zero still gets no row.
  f.d->nuluj_0 = false;
  f.d->vytvordennik();
  EXPECT_EQ(f.journal(), (Rows{"311 0.00 0.00 604 Faktúra 1", "604 0.00 0.00 311 Faktúra 1"}));
}

TEST(DataJournal, StoringTheWorkJournalGivesNewRowsConsecutiveKeys) {
  JournalFirm f;
  // Moves the clock to 250 ms past the full second, so the new keys can be foretold: the first one
  // ends in 250 and the next in 251. At a whole second that part would be 000 and prove little.
  xb::rt().clock.setFixed(xb::rt().clock.now() + 250);
  makeRows(f.path("pdennik.dbf"), dennikFields(),
           {{{"ucet", C("211")}, {"ma_dat", N(5)}, {"primkey", Value::integer(2000001)}, {"pdoklad", C("D1")}},
            {{"ucet", C("221")}, {"dal", N(5)}, {"primkey", Value::integer(2000002)}, {"pdoklad", C("D1")}},
            {{"ucet", C("999")}, {"primkey", Value::integer(1500000)}, {"pdoklad", C("D0")}}});
  // The row of `doklady` decides which journal rows are loaded. It stands on D1, so the work
  // journal gets the two D1 rows, and the D0 row has to come through the storing untouched.
  makeRows(f.path("doklady.dbf"), dokladyFields(), {{{"pdoklad", C("D1")}}});
  ASSERT_TRUE(opendbf("pdennik"));
  ASSERT_TRUE(opendbf("doklady"));
  f.d->vytvordenndokl();
  EXPECT_EQ(f.d->caktpdoklad, "D1");
  auto& w = xb::session().need(f.d->xdennik);
  ASSERT_EQ(w.reccount(), 2u);
  w.goTop();
  w.replace("ma_dat", N(7));  // kept key: overwritten
  w.skip(1);
  w.deleteCurrent();  // kept key: deleted
  // Rows appended here have neither a key nor a document number. Both are filled in on storing:
  // the rows end up as 2001250 and 2001251, above the highest stored key 2000002, and belong to
  // D1.
  for (const char* u : {"311", "604"}) {
    w.appendBlank();
    w.replace({{"ucet", C(u)}, {"dal", N(1)}});
  }
  // ulozpdennik prepares the change and notes the table in czoznamdbf; the table file is checked
  // only after ulozsada has succeeded, so the two calls belong together in this order.
  f.d->ulozpdennik();
  EXPECT_EQ(f.d->czoznamdbf, "pdennik");
  ASSERT_TRUE(f.d->ulozsada());
  std::vector<std::string> got;
  for (const auto& r : storedOf(f.path("pdennik.dbf")))
    got.push_back(std::string(r.deleted ? "*" : "") + r.s("ucet") + " " + std::to_string(int64_t(r.n("primkey"))) +
                  " " + r.s("pdoklad") + " " + xb::fixed(r.n("ma_dat"), 2));
  // storedOf returns deleted rows too, so the row of account 221 shows up with a star instead of
  // vanishing, and the new rows follow behind the foreign D0 row.
  EXPECT_EQ(got, (Rows{"211 2000001 D1 7.00", "*221 2000002 D1 0.00", "999 1500000 D0 0.00", "311 2001250 D1 0.00",
                       "604 2001251 D1 0.00"}));
}

// Adds two prescriptions of one document P1, 30 and 70, both against account 112, and empty
// journal and document tables to post into. `predpis` is only written to disk here; a test that
// wants to post has to open it first.
struct PrescriptionFirm : JournalFirm {
  PrescriptionFirm() {
    makeRows(path("pdennik.dbf"), dennikFields(), {});
    makeRows(path("doklady.dbf"), dokladyFields(), {});
    Fields pf = {xb::dbf::field("pdoklad", 'C', 14), xb::dbf::field("suma", 'N', 14, 2),
                 xb::dbf::field("ucet", 'C', 6),     xb::dbf::field("suv_ucet", 'C', 6),
                 xb::dbf::field("nazov", 'C', 40),   xb::dbf::field("pr_vyd", 'C', 1),
                 xb::dbf::field("doklad", 'C', 10)};
    makeRows(path("predpis.dbf"), pf,
             {{{"pdoklad", C("P1")},
               {"suma", N(30)},
               {"ucet", C("501")},
               {"suv_ucet", C("112")},
               {"nazov", C("a")},
               {"doklad", C("V1")}},
              {{"pdoklad", C("P1")},
               {"suma", N(70)},
               {"ucet", C("502")},
               {"suv_ucet", C("112")},
               {"nazov", C("b")},
               {"doklad", C("V1")}}});
  }
  // Reads the file, not a cursor, so it shows only what the posting has really written.
  Rows stored() {
    Rows out;
    for (const auto& r : storedOf(path("pdennik.dbf")))
      out.push_back(r.s("ucet") + " " + xb::fixed(r.n("ma_dat"), 2) + " " + xb::fixed(r.n("dal"), 2) + " " +
                    r.s("suv_ucet") + " " + r.s("pdoklad"));
    return out;
  }
};

TEST(DataJournal, PrescriptionsCollectiveOrInPairs) {
  for (bool sum : {true, false}) {
    // Each pass needs a firm of its own, since rows posted by the first pass would otherwise still
    // be in the journal in the second.
    PrescriptionFirm f;
    ASSERT_TRUE(opendbf("predpis"));
    f.d->lsumvydaj = sum;
    ASSERT_TRUE(f.d->vytvordenine());
    // Collective posting writes one credit of 30 + 70 = 100 first and then a debit per
    // prescription. Posting in pairs writes each debit followed at once by its credit, with the
    // two accounts swapped.
    if (sum)
      EXPECT_EQ(f.stored(), (Rows{"501 0.00 100.00 112 P1", "501 30.00 0.00 112 P1", "502 70.00 0.00 112 P1"}));
    else
      EXPECT_EQ(f.stored(), (Rows{"501 30.00 0.00 112 P1", "112 0.00 30.00 501 P1", "502 70.00 0.00 112 P1",
                                  "112 0.00 70.00 502 P1"}));
    auto docs = storedOf(f.path("doklady.dbf"));
    // Two prescriptions share P1, so just one document row may appear, with `doklad` taken from
    // them.
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].s("doklad"), "V1");
    EXPECT_EQ(docs[0].s("typobratu"), "IDIM");
  }
  PrescriptionFirm f;
  // The table lies in the folder but is not open, and the posting does not open it by itself: it
  // returns false with one message.
  EXPECT_FALSE(f.d->vytvordenine());
  ASSERT_EQ(f.messages().size(), 1u);
  EXPECT_EQ(f.messages()[0], "Chýba tabuľka predpisov !");
}

}  // namespace

namespace {

TEST(DataJournal, InvoiceBookCopyAndSingleEntryRows) {
  JournalFirm f;
  Fields book = {xb::dbf::field("pdoklad", 'C', 14), xb::dbf::field("faktura", 'C', 30),
                 xb::dbf::field("zadrzne1", 'N', 14, 2)};
  makeRows(
      f.path("pdodfakt.dbf"), book,
      {{{"pdoklad", C("D0")}, {"faktura", C("F0")}}, {{"pdoklad", C("D1")}, {"faktura", C("F1")}, {"zadrzne1", N(3)}}});
  makeRows(f.path("doklady.dbf"), dokladyFields(), {{{"pdoklad", C("D1")}}, {{"pdoklad", C("D7")}}});
  ASSERT_TRUE(opendbf("doklady"));
  f.d->vytvorfadokl("DOD");
  auto& x = xb::session().need(f.d->xfakt);
  ASSERT_EQ(x.reccount(), 1u);
  EXPECT_EQ(xb::rtrim(x.get("faktura").str()), "F1");
  EXPECT_DOUBLE_EQ(x.get("zadrzne1").toDouble(), 3);
  // Moving the document pointer is what selects the invoice. D7 has no match in the book, so the
  // cursor gets one blank row instead of none, and callers can read its fields without testing for
  // an empty cursor.
  xb::session().need("doklady").go(2);  // a document without a book row
  f.d->vytvorfadokl("DOD");
  auto& y = xb::session().need(f.d->xfakt);
  ASSERT_EQ(y.reccount(), 1u);
  EXPECT_EQ(xb::rtrim(y.get("faktura").str()), "");

  xb::vars().declarePublic("vstup").value = C("DOD");
  xb::vars().declarePublic("pcenabdph").value = N(100);
  // Single entry reads pcenabdph and pcenacel as they stand: the first row has the net 100 with no
  // accounts, the second the full 120 with both.
  f.d->vytvorjdennik();
  EXPECT_EQ(f.journal(), (Rows{" 100.00 0.00  Faktúra 1", "604 0.00 120.00 311 Faktúra 1"}));
}

}  // namespace

namespace {

TEST(DataJournal, StockPrescriptionsMarkTheirDocumentsPosted) {
  JournalFirm f;
  makeRows(f.path("s_dennik.dbf"), dennikFields(), {});
  makeRows(f.path("s_doklady.dbf"), dokladyFields(), {});
  makeRows(f.path("skl_dokl.dbf"), {xb::dbf::field("id_dl", 'C', 14), xb::dbf::field("zauct", 'L', 1)},
           {{{"id_dl", C("S0")}}, {{"id_dl", C("S1")}}});
  // This layout has no `nazov` or `doklad` column, so the posting has to cope with prescriptions
  // that lack them.
  Fields pf = {xb::dbf::field("pdoklad", 'C', 14), xb::dbf::field("suma", 'N', 14, 2), xb::dbf::field("ucet", 'C', 6),
               xb::dbf::field("suv_ucet", 'C', 6), xb::dbf::field("pr_vyd", 'C', 1)};
  makeRows(f.path("predpis.dbf"), pf,
           {{{"pdoklad", C("S1")}, {"suma", N(30)}, {"ucet", C("132")}, {"suv_ucet", C("111")}, {"pr_vyd", C("P")}},
            {{"pdoklad", C("S1")}, {"suma", N(70)}, {"ucet", C("132")}, {"suv_ucet", C("131")}, {"pr_vyd", C("P")}}});
  ASSERT_TRUE(opendbf("predpis"));
  // The target tables are chosen by these two names, so they have to be set before the call; the
  // posting then goes to the stock journal instead of `pdennik`.
  f.d->pdennik = "s_dennik";
  f.d->pdoklady = "s_doklady";
  f.d->lsumvydaj = true;
  ASSERT_TRUE(f.d->vytvordenine());
  Rows got;
  for (const auto& r : storedOf(f.path("s_dennik.dbf")))
    got.push_back(r.s("ucet") + " " + xb::fixed(r.n("ma_dat"), 2) + " " + xb::fixed(r.n("dal"), 2) + " " +
                  r.s("suv_ucet") + " " + r.s("nazov"));
  // For a receipt ("P") the collective row is the debit, 30 + 70 = 100, and carries the counter
  // account of the first prescription. The credits keep their own accounts, 111 and 131.
  EXPECT_EQ(got, (Rows{"132 100.00 0.00 111 Príjem do skladu", "111 0.00 30.00 132 ", "131 0.00 70.00 132 "}));
  auto docs = storedOf(f.path("s_doklady.dbf"));
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].s("typobratu"), "IDSP");
  auto skl = storedOf(f.path("skl_dokl.dbf"));
  // Only the stock document whose `id_dl` equals the posted number S1 is marked; S0 guards against
  // marking the whole table.
  EXPECT_FALSE(skl[0].f["zauct"].asBool());
  EXPECT_TRUE(skl[1].f["zauct"].asBool());
  EXPECT_TRUE(xb::session().used("predpis"));
}

}  // namespace
