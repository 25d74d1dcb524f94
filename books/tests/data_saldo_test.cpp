// Balances, open documents, archives, packing and the payment check on real
// DBF tables; packing against a table another process holds open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "books/tests/data_test_support.h"
#include "xbase/value/date.h"

using namespace trav;
using namespace trav::datatest;

namespace {

// Customer and supplier invoices use this same layout, so one helper can fill both tables.
Fields odbFields() {
  return {xb::dbf::field("pdoklad", 'C', 14),  xb::dbf::field("partner", 'C', 10), xb::dbf::field("faktura", 'C', 30),
          xb::dbf::field("dat_splat", 'D', 8), xb::dbf::field("cena", 'N', 14, 2), xb::dbf::field("platba", 'N', 14, 2),
          xb::dbf::field("storno", 'D', 8)};
}

struct SaldoFirm : Firm {
  std::shared_ptr<data> d = std::make_shared<data>();
  // The same day as the fixed clock of the runtime, so due dates given as offsets from it do not
  // depend on when the tests run.
  const int32_t today = xb::julianFromYmd(2026, 3, 15);
  SaldoFirm() {
    d->Init();
    // P3 and P4 name P1 as their billing place in `famiesto`. The debts of 999 and 5 are
    // deliberately not what the invoices add up to, so an update, or its absence, can be seen.
    makeRows(
        path("partner.dbf"),
        {xb::dbf::field("partner", 'C', 10), xb::dbf::field("famiesto", 'C', 10), xb::dbf::field("dlh", 'N', 14, 2)},
        {{{"partner", C("P1")}, {"dlh", N(999)}},
         {{"partner", C("P2")}, {"dlh", N(5)}},
         {{"partner", C("P3")}, {"famiesto", C("P1")}},
         {{"partner", C("P4")}, {"famiesto", C("P1")}}});
  }
  // Only F1 is open, 100 due in `dueIn` days. F2 is fully paid (40 - 40 = 0) and F3 is cancelled,
  // so neither may add to a balance although both were due 30 days ago. `supplier` lists pairs of
  // due offset and price for invoices from the same partner.
  void invoices(int dueIn, const std::vector<std::pair<int, double>>& supplier = {}) {
    makeRows(path("odb_fakt.dbf"), odbFields(),
             {{{"partner", C("P1")}, {"faktura", C("F1")}, {"dat_splat", Value::date(today + dueIn)}, {"cena", N(100)}},
              {{"partner", C("P1")},
               {"faktura", C("F2")},
               {"dat_splat", Value::date(today - 30)},
               {"cena", N(40)},
               {"platba", N(40)}},
              {{"partner", C("P1")},
               {"faktura", C("F3")},
               {"dat_splat", Value::date(today - 30)},
               {"cena", N(70)},
               {"storno", Value::date(today - 20)}}});
    std::vector<Cells> rows;
    for (auto [due, cena] : supplier)
      rows.push_back({{"partner", C("P1")}, {"dat_splat", Value::date(today + due)}, {"cena", N(cena)}});
    makeRows(path("dod_fakt.dbf"), odbFields(), rows);
  }
};

TEST(DataSaldo, BalanceAndOverdueReceivables) {
  struct Case {
    int dueIn;
    std::vector<std::pair<int, double>> supplier;
    double balance, overdue;
  } cases[] = {
      {-10, {}, 100, 100},         // overdue beyond the tolerance
      {-1, {}, 100, 0},            // due yesterday: within the tolerance
      {-10, {{1, 50}}, 100, 100},  // a supplier invoice due tomorrow is left out
      {-10, {{0, 50}}, 50, 50},    // due today it lowers the balance
  };
  // vypsaldo returns the balance and leaves the overdue part in npohlpospl, so that member is
  // valid only after the call. With a supplier invoice of 50 due today both fall to 100 - 50 = 50;
  // due tomorrow it changes neither.
  for (const auto& k : cases) {
    SaldoFirm f;
    f.invoices(k.dueIn, k.supplier);
    EXPECT_DOUBLE_EQ(f.d->vypsaldo("P1"), k.balance) << k.dueIn;
    EXPECT_DOUBLE_EQ(f.d->npohlpospl, k.overdue) << k.dueIn;
    EXPECT_TRUE(xb::session().used("_odbfa"));
    // The call leaves its cursor and tables open; they are closed before this firm and its folder
    // go away and the next case starts.
    xb::session().closeTables();
  }
  SaldoFirm f;
  f.invoices(-1);
  // The same invoice due yesterday gave a balance of 100 above; limited to overdue items it gives
  // 0, because the tolerance applies here as well.
  f.d->lof_splat = true;  // only overdue items
  EXPECT_DOUBLE_EQ(f.d->vypsaldo("P1"), 0);
}

TEST(DataSaldo, AllPartnersGetTheirDebt) {
  SaldoFirm f;
  f.invoices(-10);
  // Without a partner the result is 0 and the real outcome is in `partner`: each checked row has
  // its old debt overwritten, 999 by 100 and 5 by 0.
  EXPECT_DOUBLE_EQ(f.d->vypsaldo(), 0);
  auto rows = storedOf(f.path("partner.dbf"));
  EXPECT_DOUBLE_EQ(rows[0].n("dlh"), 100);
  EXPECT_DOUBLE_EQ(rows[1].n("dlh"), 0);  // no items
  // unreadable invoices: nothing is updated
  SaldoFirm g;
  // No invoice tables were made for this firm. The return value is again 0, so only the untouched
  // 999 tells this case from a successful run.
  EXPECT_DOUBLE_EQ(g.d->vypsaldo(), 0);
  EXPECT_DOUBLE_EQ(storedOf(g.path("partner.dbf"))[0].n("dlh"), 999);
}

TEST(DataSaldo, BillingPlaceSumsItsPartners) {
  SaldoFirm f;
  Fields sk = {xb::dbf::field("partner", 'C', 10), xb::dbf::field("druh_poh", 'C', 2), xb::dbf::field("pr_vyd", 'C', 1),
               xb::dbf::field("faktura", 'C', 10), xb::dbf::field("pr_cenadph", 'N', 14, 2)};
  // For P1 the notes of P1, P3 and P4 count: 10 + 20 + 30 = 60. The 400 of P4 already has an
  // invoice number and is left out, and the 5000 of P2 would stand out at once if a foreign
  // partner slipped in.
  makeRows(
      f.path("skl_dokl.dbf"), sk,
      {{{"partner", C("P1")}, {"druh_poh", C("01")}, {"pr_vyd", C("V")}, {"pr_cenadph", N(10)}},
       {{"partner", C("P3")}, {"druh_poh", C("01")}, {"pr_vyd", C("V")}, {"pr_cenadph", N(20)}},
       {{"partner", C("P4")}, {"druh_poh", C("01")}, {"pr_vyd", C("V")}, {"pr_cenadph", N(30)}},
       {{"partner", C("P4")}, {"druh_poh", C("01")}, {"pr_vyd", C("V")}, {"faktura", C("F9")}, {"pr_cenadph", N(400)}},
       {{"partner", C("P2")}, {"druh_poh", C("01")}, {"pr_vyd", C("V")}, {"pr_cenadph", N(5000)}}});
  EXPECT_DOUBLE_EQ(f.d->vypnfdod("P1"), 60);
  EXPECT_DOUBLE_EQ(f.d->vypnfdod("P2"), 5000);
  EXPECT_DOUBLE_EQ(f.d->vypnfdod("P3"), 20);        // no billing place: its own notes
  EXPECT_DOUBLE_EQ(f.d->vypnfdod("P3", "P1"), 60);  // the group of the place given
}

TEST(DataArchive, FoldersWithPeriodsAndLocks) {
  SaldoFirm f;
  namespace fs = std::filesystem;
  // The folders are made out of order and with one of another kind: the result has to be sorted by
  // name, have no UCT folder for "S", and read 2412 as 12/2024.
  for (const char* n : {"SKL2412", "SKL2312", "UCT2412"}) fs::create_directories(fs::path(f.path("ARCHIV")) / n);
  makeRows(f.path("e_arclock.dbf"), {xb::dbf::field("adresar", 'C', 20)}, {{{"adresar", C("SKL2312")}}});
  f.app->caktadr = f.dir.str();
  EXPECT_TRUE(f.d->kontrolaarchivu("S"));
  auto& a = xb::session().need("_aktarc");
  std::vector<std::string> got;
  for (a.goTop(); !a.eof(); a.skip(1))
    got.push_back(xb::rtrim(a.get("adresar").str()) + " " + xb::rtrim(a.get("obdobie").str()) + " " +
                  (a.get("locksys").asBool() ? "sys" : "-") + " " + (a.get("lockuser").asBool() ? "user" : "-"));
  // The folder listed in `e_arclock` has both lock flags, the other one neither.
  EXPECT_EQ(got, (std::vector<std::string>{"SKL2312 12/2023 sys user", "SKL2412 12/2024 - -"}));
}

TEST(DataPack, HeldTableIsListedOnceThenPackedLater) {
  SaldoFirm f;
  // One of the three rows is marked deleted, so a successful pack shows as 2 rows and one that did
  // not happen as 3.
  makeRows(f.path("o_polozky.dbf"), {xb::dbf::field("kod", 'C', 5)},
           {{{"kod", C("a")}}, {{"kod", C("b")}}, {{"kod", C("c")}}}, {1});
  // `ready` tells the parent that the child has the table open, `go` tells the child to let it go.
  // Without this handshake the parent could try to pack before the table is held.
  int go[2], ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    {
      // The inner block closes the table when it ends; _exit runs no destructors, so the child
      // does not tear down the fixture it inherited from the parent.
      auto t = xb::dbf::Table::open(f.path("o_polozky.dbf"), xb::dbf::OpenMode::Shared);
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      (void)!::read(go[0], &c, 1);
    }
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // Both attempts fail because the child holds the table. The second one must not add another line
  // to `paktable`, and all three rows stay in the file.
  f.d->paktable("o_polozky");
  f.d->paktable("o_polozky");
  auto list = storedOf(f.path("paktable.dbf"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(xb::upper(list[0].s("daba")), "O_POLOZKY");
  EXPECT_EQ(storedOf(f.path("o_polozky.dbf")).size(), 3u);
  (void)!::write(go[1], &c, 1);
  // Waiting for the child's end makes sure that its handle is gone before the next attempt to
  // pack.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(opendbf("o_polozky"));  // open here: closed, packed, reopened
  f.d->paktable("o_polozky");
  EXPECT_EQ(storedOf(f.path("o_polozky.dbf")).size(), 2u);
  list = storedOf(f.path("paktable.dbf"));
  ASSERT_EQ(list.size(), 1u);
  // After the pack succeeds the waiting entry is only marked deleted, so the list still has its
  // one record.
  EXPECT_TRUE(list[0].deleted);
  EXPECT_TRUE(xb::session().used("o_polozky"));
  auto defs = xb::dbf::Table::open(f.path("paktable.dbf"))->fields();
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].type, 'C');
  EXPECT_EQ(defs[0].width, 20);
}

// One invoice F1 of 100 with 40 already paid, so a payment of 60 settles it exactly. The public
// `hladaj` selects the mode: true only previews the payment, false books it.
struct PaymentFirm : SaldoFirm {
  PaymentFirm() {
    makeRows(
        path("podbfakt.dbf"),
        {xb::dbf::field("faktura", 'C', 30), xb::dbf::field("partner", 'C', 10), xb::dbf::field("odberatel", 'C', 10),
         xb::dbf::field("doklad", 'C', 10), xb::dbf::field("cena", 'N', 14, 2), xb::dbf::field("ucet_pr", 'N', 14, 2)},
        {{{"faktura", C("F1")},
          {"partner", C("P1")},
          {"odberatel", C("P1")},
          {"doklad", C("D1")},
          {"cena", N(100)},
          {"ucet_pr", N(40)}}});
    d->xknihafa = "podbfakt";
    auto& v = xb::vars();
    v.declarePublic("hladaj").value = L(true);
    v.declarePublic("vstup").value = C("ODB");
    v.declarePublic("druc").value = C("P");
    v.declarePublic("p_cis_fak").value = C("F1");
    v.declarePublic("v_fak").value = N(0);
  }
};

TEST(DataPayment, PreviewOfExactOvershootingAndMissingInvoice) {
  PaymentFirm f;
  f.d->pfaktura = "F1";
  xb::vars().declarePublic("hodn").value = N(60);
  EXPECT_TRUE(f.d->kontrolauhrady().asBool());
  ASSERT_EQ(f.messages().size(), 1u);
  EXPECT_EQ(f.messages()[0], "Faktúra bude presne uhradená");
  EXPECT_EQ(xb::rtrim(xb::vars().get("f_doklad").str()), "D1");

  // Earlier messages are dropped so that the count and index below refer to the next call alone.
  // 40 + 70 = 110 exceeds the price of 100 and brings the warning, yet the result is still true.
  f.shown->shown.clear();
  xb::vars().declarePublic("hodn").value = N(70);
  EXPECT_TRUE(f.d->kontrolauhrady().asBool());
  ASSERT_EQ(f.shown->shown.size(), 1u);
  EXPECT_EQ(f.shown->shown[0].title, " Upozornenie ");
  EXPECT_EQ(f.shown->shown[0].text,
            "Faktúra č. F1 nebude správne uhradená !\rCena faktúry     :     100.00\rDoteraz uhradené :      40.00\r"
            "Celkom uhradené  :     110.00");
  EXPECT_DOUBLE_EQ(storedOf(f.path("podbfakt.dbf"))[0].n("ucet_pr"), 40);  // a preview books nothing

  f.shown->shown.clear();
  f.d->pfaktura = "F9";
  xb::vars().declarePublic("v_fak").value = N(0);
  // Answers are queued before the call that asks for them. For an unknown invoice, 6 gives true
  // and sets v_fak to 2, while 7 gives zero; v_fak is reset in between so that the 2 cannot carry
  // over.
  f.shown->answers.push_back(6);
  EXPECT_TRUE(f.d->kontrolauhrady().asBool());
  EXPECT_DOUBLE_EQ(xb::vars().get("v_fak").toDouble(), 2);
  f.shown->answers.push_back(7);
  xb::vars().declarePublic("v_fak").value = N(0);
  Value r = f.d->kontrolauhrady();
  // The kind is checked too, since the refusal is a number 0 and not a logical false.
  EXPECT_EQ(r.kind(), xb::Kind::Numeric);
  EXPECT_DOUBLE_EQ(r.toDouble(), 0);
}

TEST(DataPayment, BookingAddsThePaymentAndItsRow) {
  PaymentFirm f;
  makeRows(f.path("uhradyof.dbf"),
           {xb::dbf::field("datum", 'D', 8), xb::dbf::field("doklad", 'C', 10), xb::dbf::field("uhrada", 'N', 14, 2),
            xb::dbf::field("faktura", 'C', 30), xb::dbf::field("odberatel", 'C', 10)},
           {});
  f.d->pfaktura = "F1";
  auto& v = xb::vars();
  v.declarePublic("hladaj").value = L(false);
  v.declarePublic("hodn").value = N(60);
  v.declarePublic("p_doklad").value = C("BV7");
  v.declarePublic("p_datum").value = Value::date(f.today);
  EXPECT_TRUE(f.d->kontrolauhrady().asBool());
  EXPECT_EQ(f.messages(), std::vector<std::string>{"Úhrada faktúry bola uskutočnená"});
  // The changes of both tables are written out before the files are read back; then the paid
  // amount is 40 + 60 = 100, and one payment row holds the 60 with the document number from
  // p_doklad.
  ASSERT_TRUE(xb::session().need("podbfakt").tableUpdate(1, true));
  ASSERT_TRUE(xb::session().need("uhradyof").tableUpdate(1, true));
  EXPECT_DOUBLE_EQ(storedOf(f.path("podbfakt.dbf"))[0].n("ucet_pr"), 100);
  auto pay = storedOf(f.path("uhradyof.dbf"));
  ASSERT_EQ(pay.size(), 1u);
  EXPECT_EQ(pay[0].s("doklad"), "BV7");
  EXPECT_DOUBLE_EQ(pay[0].n("uhrada"), 60);
}

}  // namespace
