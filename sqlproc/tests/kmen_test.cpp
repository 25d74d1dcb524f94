// Master data, partners, accounting documents and orders between a branch
// and the centre on the stand-in.
#include <gtest/gtest.h>

#include "sqlproc/tests/sqlproc_test_util.h"

namespace trav::sqlproctest {
namespace {

struct Kmen : ::testing::Test {
  SyncEnv env;
  std::shared_ptr<s_sqlproc> o;
  void SetUp() override {
    env.tables();
    o = env.object();
    o->web_lbatch = true;
    o->sppripojcent = "SYC";
  }
  // The second argument is left out altogether unless wanted, so the plain call tests the method's
  // own default.
  bool run(const char* code, bool second = false) {
    std::vector<Value> a = {Value::character(code)};
    if (second) a.push_back(Value::logical(true));
    return o->aktualizuj_centrala(a);
  }
  // `n` filler cards F1, F2, ..., a thousand rows a statement at most
  void fillers(int n) {
    // SQL Server takes no more than 1000 rows in one VALUES list. For n = 2001 the statements
    // carry 1000, 1000 and 1 rows, and the first row of each has no leading comma.
    for (int from = 1; from <= n; from += 1000) {
      std::string sql = "INSERT INTO druh_skl (skl_cislo, druh) VALUES ";
      for (int i = from; i <= n && i < from + 1000; ++i) sql += (i > from ? ", ('F" : "('F") + std::to_string(i) + "', 'filler')";
      env.run(sql);
    }
  }
  // Seeds cards that tell the rules apart. At the centre K1 was last changed early in December, K2
  // has a recent caszmeny and K3 a recent pos_zmena, while K4 is missing here and has no dates. BX
  // exists only at the branch. stav01 is 4 here and 9 at the centre, so its value shows whose
  // stock survived.
  void cards() {
    const std::string c = env.other();
    for (const char* k : {"K1", "K2", "K3"})
      env.run(std::string("INSERT INTO druh_skl (skl_cislo, druh, stav01) VALUES ('") + k + "', 'old', 4)");
    env.run("INSERT INTO druh_skl (skl_cislo, druh) VALUES ('BX', 'branch only')");
    env.run("INSERT INTO " + c +
            "druh_skl (skl_cislo, druh, stav, stav01, caszmeny, pos_zmena) VALUES "
            "('K1', 'new', 1, 9, '2026-12-01 08:00:00', '2026-12-02 08:00:00'), ('K2', 'new', 1, 9, '2026-12-25 08:00:00', NULL), "
            "('K3', 'new', 1, 9, NULL, '2026-12-20 08:00:00'), ('K4', 'new card', 7, 9, NULL, NULL)");
  }
  // Filler cards are hidden, so a test that must prove them gone has to count the table as well.
  std::vector<std::string> names() { return env.rows("SELECT skl_cislo, druh FROM druh_skl WHERE druh <> 'filler' ORDER BY skl_cislo"); }
};

TEST_F(Kmen, CardsInAnEightDayWindowAboveTwoThousand) {
  cards();
  // Three K cards, BX and 1997 fillers make 2001, one above the limit, so only recently changed
  // cards are updated.
  fillers(1997);  // 2001 cards here
  ASSERT_TRUE(run("KAR"));
  // K1 stays old because both its dates lie before the window; either date inside it is enough for
  // K2 and K3. K4 arrives without any date because it is missing here, and BX is not deleted.
  EXPECT_EQ(names(), (std::vector<std::string>{"BX|branch only", "K1|old", "K2|new", "K3|new", "K4|new card"}));
  // a new card brings its total stock, the warehouse columns stay the branch's
  EXPECT_EQ(env.one("SELECT stav, stav01 FROM druh_skl WHERE skl_cislo = 'K4'"), "7|null");
  EXPECT_EQ(env.one("SELECT stav01 FROM druh_skl WHERE skl_cislo = 'K2'"), "4");
}

TEST_F(Kmen, EveryCardAtTwoThousandAndTheFullReplacement) {
  cards();
  // The branch starts with 4 + 1995 = 1999 cards and K4 makes 2000, so the window does not apply
  // and K1 is updated in spite of its old dates.
  fillers(1995);  // 2000 with K4 not yet here
  ASSERT_TRUE(run("KAR"));
  EXPECT_EQ(names(), (std::vector<std::string>{"BX|branch only", "K1|new", "K2|new", "K3|new", "K4|new card"}));
  ASSERT_TRUE(run("KAF"));
  // Unlike KAR, the full replacement also removes what the centre does not have: BX goes, and the
  // count below shows that the fillers went too.
  EXPECT_EQ(names(), (std::vector<std::string>{"K1|new", "K2|new", "K3|new", "K4|new card"}));
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM druh_skl"), "4");
}

TEST_F(Kmen, AtTheCentreTheCountIsOfTheCentresOwnCards) {
  // this database is the centre with 2001 cards; the branch over the link has few
  const std::string b = env.other();
  fillers(2001);
  env.run("INSERT INTO " + b + "druh_skl (skl_cislo, druh) VALUES ('F1', 'old')");
  std::vector<StandIn::Sent> updates;
  // This fault is used as a probe: it copies the bound values and returns an empty optional, so
  // the update still runs.
  env.server->fault(R"(^UPDATE b SET)", [&](const std::smatch& m, std::vector<Param>& p) {
    // The pattern stops at SET, which updates of other tables may share, so the rest of the
    // statement decides whether it concerns the cards.
    if (m.suffix().str().find("druh_skl b JOIN") != std::string::npos) updates.push_back({0, "", p});
    return std::optional<Outcome>();
  });
  env.server->clearSent();
  ASSERT_TRUE(run("KAR", true));
  auto sent = env.sentWith("druh_skl b JOIN");
  ASSERT_EQ(sent.size(), 1u);
  // The linked branch table is the one updated and the local table the source, the reverse of a
  // run at the branch.
  EXPECT_NE(sent[0].sql.find("FROM [10.1.2.3].[centrala].dbo.druh_skl b JOIN dbo.druh_skl c ON c.skl_cislo = b.skl_cislo WHERE"),
            std::string::npos)
      << sent[0].sql;
  ASSERT_EQ(updates.size(), 1u);
  ASSERT_EQ(updates[0].params.size(), 2u);
  EXPECT_EQ(updates[0].params[0].value.kind(), xb::Kind::DateTime);
  // The lower bound is exactly eight days before the runtime's clock. That a bound is there at all
  // shows that the 2001 cards here were counted, not the branch's single one.
  EXPECT_EQ(updates[0].params[0].value.dtMs(), xb::rt().clock.now() - 8 * xb::kMsPerDay);
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + b + "druh_skl"), "2001") << "the new cards went to the branch";
}

TEST_F(Kmen, FailedReplacementHereKeepsTheTable) {
  cards();
  // the server's log filling up mid-replacement: the driver's error on demand
  env.server->fault(R"(^INSERT INTO dbo\.druh_skl \(\[skl_cislo\], \[druh\])",
                    [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("log full", "HY000", 9002); });
  // The method is called directly here, without aktualizuj_centrala, so the test sets the link
  // flag itself.
  o->web_link_ok = true;
  EXPECT_FALSE(o->cent_aktkartyfull());
  EXPECT_EQ(names(), (std::vector<std::string>{"BX|branch only", "K1|old", "K2|old", "K3|old"})) << "the delete was rolled back";
  // the source rows were staged before this database was touched
  auto staged = env.sentWith("INTO #c_druh_skl");
  ASSERT_FALSE(staged.empty());
  bool stagedFirst = false;
  // The log is in sending order, so a delete met before the staging statement finds the flag still
  // false and fails the test.
  for (const auto& s : env.server->sent()) {
    if (s.sql.find("INTO #c_druh_skl") != std::string::npos) stagedFirst = true;
    if (s.sql.find("DELETE FROM dbo.druh_skl") != std::string::npos) EXPECT_TRUE(stagedFirst);
  }
}

TEST_F(Kmen, ReplacementOverTheLinkLogsAHalfDoneStep) {
  // at the centre the branch is over the link: the keys are replaced there
  const std::string b = env.other();
  env.run("INSERT INTO s_qvrdirkeys (skskup, texttl) VALUES ('1', 'centre')");
  env.run("INSERT INTO " + b + "s_qvrdirkeys (skskup, texttl) VALUES ('1', 'branch'), ('2', 'branch')");
  ASSERT_TRUE(run("KEY", true));
  // Key 2 has no counterpart at the centre and disappears; key 1 takes the centre's text.
  EXPECT_EQ(env.rows("SELECT skskup, texttl FROM " + b + "s_qvrdirkeys"), (std::vector<std::string>{"1|centre"}));
  // the link to the centre dropping: the driver's error on demand
  env.server->fault(R"(^INSERT INTO \[10\.1\.2\.3\]\.\[centrala\]\.dbo\.s_qvrdirkeys)",
                    [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("link broken", "08S01"); });
  EXPECT_FALSE(run("KEY", true));
  auto logged = env.shownOf("LOG");
  ASSERT_EQ(logged.size(), 1u);
  // A failed step over the link must return false and also leave one log entry that names the
  // table.
  EXPECT_NE(logged[0].text.find("s_qvrdirkeys"), std::string::npos);
}

TEST_F(Kmen, PromotionsRunningToday) {
  const std::string c = env.other();
  env.run("INSERT INTO s_akcceny (id_akcia, popis) VALUES ('OLD', 'branch')");
  env.run("INSERT INTO druh_skl_ceny (skl_cislo, id_akcia) VALUES ('K1', 'OLD')");
  // Today is 27 December: ENDS is on its last day and W01 on its first, and both count as running.
  // TOMORROW starts a day late and PAST ended a day early. W02 is current but belongs to warehouse
  // 02.
  env.run("INSERT INTO " + c +
          "s_akcceny (id_akcia, sklad, dzacakc, dkonakc) VALUES "
          "('ENDS', '', '2026-12-01', '2026-12-27'), ('TOMORROW', '', '2026-12-28', '2027-01-10'), "
          "('W01', '01', '2026-12-27 00:00:00', '2026-12-31'), ('W02', '02', '2026-12-01', '2026-12-31'), ('PAST', '', '2026-11-01', "
          "'2026-12-26')");
  // Price rows follow their promotion: K2 hangs on TOMORROW and must not arrive, and the branch's
  // own row under OLD is replaced.
  env.run("INSERT INTO " + c +
          "druh_skl_ceny (skl_cislo, id_akcia, p_c) VALUES ('K1', 'ENDS', 1), ('K2', 'TOMORROW', 2), ('K3', 'W01', 3)");
  // With a warehouse set, promotions of that warehouse and those with an empty one are taken.
  o->sklad = "01";
  ASSERT_TRUE(run("AKC"));
  EXPECT_EQ(env.rows("SELECT id_akcia FROM s_akcceny ORDER BY id_akcia"), (std::vector<std::string>{"ENDS", "W01"}));
  EXPECT_EQ(env.rows("SELECT skl_cislo, id_akcia FROM druh_skl_ceny ORDER BY skl_cislo"), (std::vector<std::string>{"K1|ENDS", "K3|W01"}));
  // With no warehouse set the column does not filter, so W02 comes as well.
  o->sklad = "";
  ASSERT_TRUE(run("AKC"));
  EXPECT_EQ(env.rows("SELECT id_akcia FROM s_akcceny ORDER BY id_akcia"), (std::vector<std::string>{"ENDS", "W01", "W02"}));
}

TEST_F(Kmen, GroupsAndEans) {
  const std::string c = env.other();
  env.run("INSERT INTO skl_skup (skupina, [text], parent) VALUES ('G1', 'old', 'x'), ('GB', 'branch', 'x')");
  env.run("INSERT INTO " + c + "skl_skup (skupina, [text], parent) VALUES ('G1', 'new', 'y'), ('G2', 'added', 'y')");
  env.run("INSERT INTO " + c + "s_obrskup (obrskup, nazov) VALUES ('O1', 'turnover')");
  env.run("INSERT INTO druh_skl_ean (skl_cislo, ean) VALUES ('K1', 'old')");
  env.run("INSERT INTO " + c + "druh_skl_ean (skl_cislo, ean) VALUES ('K1', '858'), ('K2', '859')");
  ASSERT_TRUE(run("SKU"));
  // An existing group gets the new text but keeps its own parent x; only an added group brings the
  // parent from the centre. GB, known to the branch alone, stays.
  EXPECT_EQ(env.rows("SELECT skupina, [text], parent FROM skl_skup ORDER BY skupina"),
            (std::vector<std::string>{"G1|new|x", "G2|added|y", "GB|branch|x"}));
  EXPECT_EQ(env.rows("SELECT obrskup FROM s_obrskup"), (std::vector<std::string>{"O1"}));
  ASSERT_TRUE(o->cent_aktean(false));
  // The EAN codes are replaced as a whole: K1's old code does not remain beside 858.
  EXPECT_EQ(env.rows("SELECT ean FROM druh_skl_ean ORDER BY ean"), (std::vector<std::string>{"858", "859"}));
}

TEST_F(Kmen, CustomersReplaceThePartnerTable) {
  const std::string c = env.other();
  env.run("INSERT INTO partner (partner, nazov) VALUES ('P1', 'branch')");
  env.run("INSERT INTO " + c +
          "partner (partner, nazov, druh_part, iban) VALUES ('C1', 'customer', 'OD', 'SK00'), ('C2', 'supplier', 'DO', ''), "
          "('C3', 'padded', 'D  ', '')");
  ASSERT_TRUE(run("ODB"));
  // C1 and C3 count as customers, the second in spite of the padding in druh_part; C2 with DO does
  // not. P1 is gone because the table is replaced. iban arrives as null even for C1, which has one
  // at the centre.
  EXPECT_EQ(env.rows("SELECT partner, nazov, iban FROM partner ORDER BY partner"),
            (std::vector<std::string>{"C1|customer|null", "C3|padded|null"}));
}

TEST_F(Kmen, PartnersBothWaysAndTheBranchEmptiedFirst) {
  const std::string c = env.other();
  env.run("INSERT INTO partner (partner, nazov) VALUES ('P1', 'branch name'), ('PB', 'branch only')");
  env.run("INSERT INTO " + c + "partner (partner, nazov) VALUES ('P1', 'centre name'), ('PC', 'centre only')");
  ASSERT_TRUE(run("PAR"));
  // Only missing partners are carried over, in both directions; P1 exists on both sides and each
  // keeps its own name.
  EXPECT_EQ(env.rows("SELECT partner, nazov FROM partner ORDER BY partner"),
            (std::vector<std::string>{"P1|branch name", "PB|branch only", "PC|centre only"}));
  EXPECT_EQ(env.rows("SELECT partner, nazov FROM " + c + "partner ORDER BY partner"),
            (std::vector<std::string>{"P1|centre name", "PB|branch only", "PC|centre only"}));
  env.run("INSERT INTO partner (partner, nazov) VALUES ('PN', 'new at branch')");
  env.run("DELETE FROM " + c + "partner WHERE partner = 'PB'");
  // With this flag the branch's partners are deleted before the exchange. PN is therefore lost and
  // never reaches the centre, and PB, deleted at the centre, does not come back from the branch.
  o->lpartner_del = true;
  ASSERT_TRUE(run("PAR"));
  EXPECT_EQ(env.rows("SELECT partner, nazov FROM partner ORDER BY partner"),
            env.rows("SELECT partner, nazov FROM " + c + "partner ORDER BY partner"));
  EXPECT_EQ(env.rows("SELECT partner FROM " + c + "partner ORDER BY partner"), (std::vector<std::string>{"P1", "PC"}));
}

TEST_F(Kmen, AccountingDocumentsOnce) {
  const std::string c = env.other();
  // D2 is already marked with blok = 1 but is missing at the centre, and it is still expected to
  // arrive.
  env.run("INSERT INTO doklady (pdoklad, doklad, blok) VALUES ('D1', 'FA1', 0), ('D2', 'FA2', 1), ('D3', 'FA3', 0)");
  env.run("INSERT INTO pdennik (pdoklad, ucet, ma_dat) VALUES ('D1', '311', 10), ('D1', '604', 0), ('D3', '321', 5)");
  env.run("INSERT INTO pdph (pdoklad, suma) VALUES ('D1', 10)");
  env.run("INSERT INTO podbfakt (pdoklad, cena) VALUES ('D1', 12)");
  env.run("INSERT INTO doklady_obr (kluc, popis) VALUES ('D1', 'scan')");
  env.run("INSERT INTO " + c + "doklady (pdoklad, doklad, blok) VALUES ('D3', 'FA3', 0)");  // its lines never arrived
  ASSERT_TRUE(run("UCT"));
  // The header arrives with the blok it had before the run, so D1 is 0 at the centre, while at the
  // branch it is set to 1 afterwards.
  EXPECT_EQ(env.rows("SELECT pdoklad, blok FROM " + c + "doklady ORDER BY pdoklad"), (std::vector<std::string>{"D1|0", "D2|1", "D3|0"}));
  // D3 had its header at the centre already; its missing line is filled in without adding a second
  // header.
  EXPECT_EQ(env.rows("SELECT pdoklad, ucet FROM " + c + "pdennik ORDER BY pdoklad, ucet"),
            (std::vector<std::string>{"D1|311", "D1|604", "D3|321"}));
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + c + "pdph"), "1");
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + c + "podbfakt"), "1");
  EXPECT_EQ(env.one("SELECT popis FROM " + c + "doklady_obr"), "scan");
  EXPECT_EQ(env.rows("SELECT pdoklad, blok FROM doklady ORDER BY pdoklad"), (std::vector<std::string>{"D1|1", "D2|1", "D3|1"}));
  env.server->clearSent();
  ASSERT_TRUE(run("UCT"));
  // A second run adds nothing: still three headers and three ledger lines.
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + c + "doklady"), "3");
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + c + "pdennik"), "3");
  EXPECT_FALSE(env.sentWith("partner").empty()) << "the partners follow";
}

struct Objednavky : Kmen {
  std::unique_ptr<StandIn> otherServer;
  int direct = 0;
  void connectObject() {
    otherServer = std::make_unique<StandIn>(env.dir.str("other.db"), StandIn::Engine::Postgres);
    direct = xb::odbc::attach(otherServer->connect());
    auto w = std::make_shared<xb::EmptyObject>();
    w->addProperty("nsqlhndl", Value::number(direct));
    xb::vars().declarePublic("osqlweb").value = Value::object(w);
  }
};

TEST_F(Objednavky, WithoutTheConnectionObjectNothingIsSent) {
  env.run("INSERT INTO o_dokl (id_obj, pr_vyd, real_ok) VALUES ('O1', 'V', 0)");
  env.server->clearSent();
  // The link flag is set, so the refusal below can only come from the missing osqlweb.
  o->web_link_ok = true;
  EXPECT_FALSE(o->cent_sendobj());
  EXPECT_TRUE(env.server->sent().empty());
  EXPECT_FALSE(run("OBJ"));
  // The whole job may send other statements first, so here only the order table must stay
  // untouched.
  EXPECT_TRUE(env.sentWith("o_dokl").empty());
}

TEST_F(Objednavky, OpenOrdersForwardedOnce) {
  const std::string c = env.other();
  // O2 is ruled out by pr_vyd and O3 by real_ok, which leaves O1 and O4 to forward. O1 also
  // carries padding, a quote and surplus decimals.
  env.run(
      "INSERT INTO o_dokl (id_obj, pr_vyd, real_ok, [text], pr_cena, pr_cenadph, datum) VALUES "
      "('O1', 'V', 0, '  note''s  ', 1.234567, 2.345, '2026-12-24'), ('O2', 'P', 0, '', 0, 0, NULL), ('O3', 'V', 1, '', 0, 0, NULL), "
      "('O4', 'V', 0, '', 0, 0, NULL)");
  env.run("INSERT INTO o_polozky (id_obj, skl_cislo, mnozstvo) VALUES ('O1', 'A', 2), ('O1', 'B', 1), ('O4', 'C', 3)");
  env.run("INSERT INTO " + c + "o_dokl (id_obj, pr_vyd) VALUES ('O4', 'V')");  // there already, without its lines
  connectObject();
  ASSERT_TRUE(run("OBJ"));
  // pr_cena is rounded to four places, 1.234567 to 1.2346, and pr_cenadph to two, 2.345 to 2.35.
  // The header of O4 was there before and is left as it was, hence the nulls.
  EXPECT_EQ(env.rows("SELECT id_obj, [text], pr_cena, pr_cenadph, datum FROM " + c + "o_dokl ORDER BY id_obj"),
            (std::vector<std::string>{"O1|note's|1.2346|2.35|2026-12-24", "O4|null|null|null|null"}));
  EXPECT_EQ(env.rows("SELECT id_obj, skl_cislo FROM " + c + "o_polozky ORDER BY id_obj, skl_cislo"),
            (std::vector<std::string>{"O1|A", "O1|B", "O4|C"}));
  // O4 is marked done as well, although only its line had to be sent.
  EXPECT_EQ(env.rows("SELECT id_obj, real_ok FROM o_dokl ORDER BY id_obj"), (std::vector<std::string>{"O1|1", "O2|0", "O3|1", "O4|1"}));
  // the header went over the direct connection with bound values
  ASSERT_EQ(otherServer->sent().size(), 3u);
  // As a bound value the text holds a single quote, not the doubled one of an SQL literal, and its
  // outer spaces are gone.
  EXPECT_EQ(otherServer->sent()[2].params.at(7).value.str(), "note's");
  ASSERT_TRUE(run("OBJ"));
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + c + "o_polozky"), "3");
}

TEST_F(Objednavky, AFailedOrderStaysOpenAndIsLogged) {
  env.run("INSERT INTO o_dokl (id_obj, pr_vyd, real_ok) VALUES ('O1', 'V', 0), ('O2', 'V', 0)");
  connectObject();
  // the shop's server refusing one order (the driver's error on demand); the others run
  otherServer->fault(R"(INSERT INTO dbo\.o_dokl)", [](const std::smatch&, std::vector<Param>& p) -> std::optional<Outcome> {
    // The first bound value is the order's key; for any other order the empty optional lets the
    // insert run.
    if (p.at(0).value.str() == "O1") return Outcome::failure("refused");
    return std::nullopt;
  });
  // One refused order does not fail the whole job. O1 keeps real_ok = 0, so a later run can pick
  // it up again.
  ASSERT_TRUE(run("OBJ"));
  EXPECT_EQ(env.rows("SELECT id_obj, real_ok FROM o_dokl ORDER BY id_obj"), (std::vector<std::string>{"O1|0", "O2|1"}));
  auto logged = env.shownOf("LOG");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].text.find("O1"), std::string::npos);
}

}  // namespace
}  // namespace trav::sqlproctest
