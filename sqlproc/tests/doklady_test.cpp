// Stock documents between a branch and the centre on the stand-in, the other
// database attached over the link: the issue export with its ".cas" file, the
// centre's documents and transfers into the branch, and the per-document
// variants.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "sqlproc/tests/sqlproc_test_util.h"

namespace trav::sqlproctest {
namespace {

// The helpers take a table prefix, "dbo." for this database or env.other() for the one over the
// link, so the same call seeds or reads either side. Which side plays the branch changes from test
// to test.
struct Doklady : ::testing::Test {
  SyncEnv env;
  std::shared_ptr<s_sqlproc> o;

  void SetUp() override {
    env.tables();
    o = env.object();
    o->sklad = "01";
    o->web_lbatch = true;
    o->web_pass = "tajne'heslo;123";
    o->sppripojcent = "SYC";
  }
  // Seeds blok 0 and druh_poh '99', so a 1 or another movement code in a later result was written
  // by the run and not by the test.
  void hdr(const std::string& pre, const char* id, const char* kind, const char* w, const char* to = "", int exp = 0) {
    env.run("INSERT INTO " + pre + "skl_dokl (id_dl, pr_vyd, sklad, csklad, export, blok, druh_poh, datum) VALUES ('" + id + "', '" + kind +
            "', '" + w + "', '" + to + "', " + std::to_string(exp) + ", 0, '99', '2026-12-20')");
  }
  void line(const std::string& pre, const char* id, const char* card, double qty, const char* kind, const char* w, const char* to = "") {
    env.run("INSERT INTO " + pre + "skl_poh (id_dl, skl_cislo, mnozstvo, pr_vyd, sklad, csklad) VALUES ('" + id + "', '" + card + "', " +
            std::to_string(qty) + ", '" + kind + "', '" + w + "', '" + to + "')");
  }
  // A row reads id, kind, warehouse, target, export, blok, druh_poh: "V1|V|01||0|1|99" is issue V1
  // of warehouse 01 with an empty target, export 0 and blok 1. A NULL shows as "null".
  std::vector<std::string> heads(const std::string& pre) {
    return env.rows("SELECT id_dl, pr_vyd, sklad, csklad, export, blok, druh_poh FROM " + pre + "skl_dokl ORDER BY id_dl");
  }
  // A transfer has two rows with the same document and card, so pr_vyd is part of the order to
  // keep the result stable.
  std::vector<std::string> lines(const std::string& pre) {
    return env.rows("SELECT id_dl, skl_cislo, mnozstvo, pr_vyd, sklad, csklad FROM " + pre + "skl_poh ORDER BY id_dl, skl_cislo, pr_vyd");
  }
  // With `second` the extra argument is pushed as false on purpose: its presence, not its value,
  // is what has to switch the run to the centre's side.
  bool run(const char* code, bool second = false) {
    std::vector<Value> a = {Value::character(code)};
    if (second) a.push_back(Value::logical(false));
    return o->aktualizuj_centrala(a);
  }
  // Goes through everything the presenter recorded, log entries as well as message boxes.
  void noSecretShown() {
    for (const auto& s : env.shown->shown) EXPECT_EQ(s.text.find("tajne"), std::string::npos) << s.kind << ": " << s.text;
  }
};

// Each document stands for one reason to be taken or left: V1 is new, V2 and P1 fail the warehouse
// or the kind, V3 carries the mark, V4 is complete at the centre and V5 is there without lines.
TEST_F(Doklady, IssueExportTwice) {
  const std::string b = "dbo.", c = env.other();
  hdr(b, "V1", "V", "01", "X9");
  line(b, "V1", "A", 2, "V", "01", "X9");
  line(b, "V1", "B", 1, "V", "01", "X9");
  hdr(b, "V2", "V", "02");  // another warehouse
  line(b, "V2", "A", 1, "V", "02");
  hdr(b, "P1", "P", "01");  // a receipt
  line(b, "P1", "A", 1, "P", "01");
  hdr(b, "V3", "V", "01", "", 1);  // passed already
  line(b, "V3", "A", 1, "V", "01");
  hdr(b, "V4", "V", "01");  // already at the centre with its lines
  line(b, "V4", "A", 4, "V", "01");
  hdr(c, "V4", "V", "01");
  line(c, "V4", "A", 4, "V", "01");
  hdr(b, "V5", "V", "01");  // its header reached the centre, its lines did not
  line(b, "V5", "C", 5, "V", "01");
  hdr(c, "V5", "V", "01");

  ASSERT_TRUE(run("VYD"));
  // V1 arrives with its target X9 emptied and blok set to 1. V4 and V5 keep blok 0, which shows
  // that a header already at the centre is not written again.
  EXPECT_EQ(heads(c), (std::vector<std::string>{"V1|V|01||0|1|99", "V4|V|01||0|0|99", "V5|V|01||0|0|99"}));
  EXPECT_EQ(lines(c), (std::vector<std::string>{"V1|A|2|V|01|", "V1|B|1|V|01|", "V4|A|4|V|01|", "V5|C|5|V|01|"}));
  // The mark follows lines that travelled in this run: V1 and V5 turn to 1, while V4, which had
  // nothing left to send, stays at 0.
  EXPECT_EQ(env.rows("SELECT id_dl, export FROM skl_dokl ORDER BY id_dl"),
            (std::vector<std::string>{"P1|0", "V1|1", "V2|0", "V3|1", "V4|0", "V5|1"}));
  // the branch's warehouse code is a bound value
  auto staged = env.sentWith("INTO #c_vyd_h");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0].params.at(0).value.str(), "01");
  EXPECT_NE(staged[0].sql.find("[10.1.2.3].[centrala].dbo.skl_dokl"), std::string::npos);

  const std::string cas = xbtest::readFile(env.dir.str("01.cas"));
  // The number is right-aligned to 15 characters: 8 for the blanks and whole part, the point and 6
  // decimals. The measured time differs from run to run, so only its shape can be checked.
  EXPECT_EQ(cas.size(), 15u);
  EXPECT_TRUE(std::regex_match(cas, std::regex(R"( *[0-9]+\.[0-9]{6})"))) << cas;

  // The repeat must add nothing. V4 is still unmarked at this point, so its presence at the centre
  // has to be enough to keep its line from being doubled.
  ASSERT_TRUE(run("VYD"));
  EXPECT_EQ(heads(c).size(), 3u);
  EXPECT_EQ(lines(c).size(), 4u);
  EXPECT_EQ(env.rows("SELECT id_dl, export FROM skl_dokl ORDER BY id_dl"),
            (std::vector<std::string>{"P1|0", "V1|1", "V2|0", "V3|1", "V4|0", "V5|1"}));
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty()) << "batch mode shows nothing";
  noSecretShown();
}

TEST_F(Doklady, ADocumentSavedDuringTheExportWaitsForTheNextRun) {
  const std::string b = "dbo.", c = env.other();
  hdr(b, "V1", "V", "01");
  line(b, "V1", "A", 1, "V", "01");
  // another user saves a document on a connection of their own while the
  // batch runs, after its selection was staged
  bool saved = false;
  // The hook fires on the header insert, which comes after the staging. The flag lets the save
  // happen once only, because the second run passes through the same statement.
  env.server->fault(R"(^INSERT INTO \[10\.1\.2\.3\]\.\[centrala\]\.dbo\.skl_dokl)", [&](const std::smatch&, std::vector<Param>&) {
    if (!saved) {
      saved = true;
      line(b, "V2", "B", 1, "V", "01");
      hdr(b, "V2", "V", "01");
    }
    // An empty optional lets the intercepted statement run as usual; the hook only needs the
    // moment.
    return std::optional<Outcome>();
  });
  ASSERT_TRUE(run("VYD"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(heads(c), (std::vector<std::string>{"V1|V|01||0|1|99"}));
  // V2 met the export's conditions by the time the marks were set. Marking by those conditions
  // instead of by the staged selection would give it 1 without its ever having travelled, and no
  // later run would pick it up.
  EXPECT_EQ(env.rows("SELECT id_dl, export FROM skl_dokl ORDER BY id_dl"), (std::vector<std::string>{"V1|1", "V2|0"}));
  ASSERT_TRUE(run("VYD"));
  EXPECT_EQ(lines(c), (std::vector<std::string>{"V1|A|1|V|01|", "V2|B|1|V|01|"}));
  EXPECT_EQ(env.rows("SELECT id_dl, export FROM skl_dokl ORDER BY id_dl"), (std::vector<std::string>{"V1|1", "V2|1"}));
}

// The code is trimmed for the file name, so "01 " writes 01.cas. The value 1.5 becomes the 8
// characters "1.500000" behind 7 blanks, and 12345.25 takes 12 characters behind 3.
TEST_F(Doklady, DurationFileNameAndFormat) {
  ASSERT_TRUE(o->zapiscas("01 ", 1.5));
  EXPECT_EQ(xbtest::readFile(env.dir.str("01.cas")), "       1.500000");
  ASSERT_TRUE(o->zapiscas("A", 12345.25));
  EXPECT_EQ(xbtest::readFile(env.dir.str("A.cas")), "   12345.250000");
  // The code becomes part of a path, so an empty one, path characters, an inner blank and a code
  // of four letters are all refused, each with one log entry, which makes the five counted below.
  for (const char* bad : {"", "../x", "ABCD", "a b", "0/1"}) {
    EXPECT_FALSE(o->zapiscas(bad, 1)) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(env.dir.str("x.cas")));
  // "../x" would land one folder up, so that place is checked as well.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(env.dir.str()).parent_path() / "x.cas"));
  EXPECT_EQ(env.shownOf("LOG").size(), 5u);
  for (const auto& e : std::filesystem::directory_iterator(env.dir.path()))
    EXPECT_NE(e.path().extension(), ".tmp") << "nothing is left beside";
}

TEST_F(Doklady, DurationFileSurvivesAWriterThatDied) {
  ASSERT_TRUE(o->zapiscas("01", 2));
  // a writer killed before its rename leaves only the file beside
  xbtest::writeFile(env.dir.str("01.cas.tmp"), "       9.9");
  // The reader still gets the last complete value, since the half-written one never took the real
  // name.
  EXPECT_EQ(xbtest::readFile(env.dir.str("01.cas")), "       2.000000");
  ASSERT_TRUE(o->zapiscas("01", 3.25));
  EXPECT_EQ(xbtest::readFile(env.dir.str("01.cas")), "       3.250000");
  EXPECT_FALSE(std::filesystem::exists(env.dir.str("01.cas.tmp")));
  // a folder that refuses the new file keeps the old one whole
  if (::geteuid() != 0) {
    std::filesystem::permissions(env.dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // This has to stay an EXPECT: an ASSERT would leave the test before the permissions are
    // restored, and the folder could not be emptied afterwards.
    EXPECT_FALSE(o->zapiscas("01", 4));
    std::filesystem::permissions(env.dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(xbtest::readFile(env.dir.str("01.cas")), "       3.250000");
  }
}

// Breaks the export between its steps, which run as headers, then lines, then marks, then the
// duration file. A failure at the lines must hold back the two steps after it.
TEST_F(Doklady, FailedIssueExportIsLoggedWithoutFileOrMarks) {
  const std::string b = "dbo.", c = env.other();
  hdr(b, "V1", "V", "01");
  line(b, "V1", "A", 2, "V", "01");
  bool broken = true;
  env.server->fault(R"(^INSERT INTO \[10\.1\.2\.3\]\.\[centrala\]\.dbo\.skl_poh)", [&](const std::smatch&, std::vector<Param>&) {
    // The pattern matches only the insert of lines, so the header gets through. Once `broken` is
    // false the same hook lets the statement pass, and the second run needs no new setup.
    return broken ? std::optional<Outcome>(Outcome::failure("link broken", "08S01")) : std::nullopt;
  });
  EXPECT_FALSE(run("VYD"));
  EXPECT_FALSE(std::filesystem::exists(env.dir.str("01.cas")));
  EXPECT_EQ(env.one("SELECT export FROM skl_dokl WHERE id_dl = 'V1'"), "0") << "the mark waits for the lines";
  auto logged = env.shownOf("LOG");
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged[0].text.find("INSERT INTO [10.1.2.3].[centrala].dbo.skl_poh"), std::string::npos) << logged[0].text;
  noSecretShown();
  // the header arrived alone; the next run brings its lines and marks it
  EXPECT_EQ(heads(c).size(), 1u);
  broken = false;
  ASSERT_TRUE(run("VYD"));
  EXPECT_EQ(lines(c), (std::vector<std::string>{"V1|A|2|V|01|"}));
  EXPECT_EQ(env.one("SELECT export FROM skl_dokl WHERE id_dl = 'V1'"), "1");
}

// A transfer is one header of kind R with two rows: V out of the source warehouse and P into the
// target, with the warehouses swapped.
TEST_F(Doklady, CentreDocumentsAndTransfersReachTheBranch) {
  const std::string b = "dbo.", c = env.other();
  hdr(c, "C1", "P", "01");
  line(c, "C1", "A", 3, "P", "01", "ZZ");
  hdr(c, "C2", "R", "XX", "01");  // into W
  line(c, "C2", "A", 5, "V", "XX", "01");
  line(c, "C2", "A", 5, "P", "01", "XX");
  hdr(c, "C3", "R", "01", "YY");  // out of W: not for SYN
  line(c, "C3", "B", 2, "V", "01", "YY");
  line(c, "C3", "B", 2, "P", "YY", "01");
  hdr(c, "C4", "V", "02");
  line(c, "C4", "B", 1, "V", "02");
  ASSERT_TRUE(run("SYN"));
  // C2 left the centre as a transfer from XX to 01 and arrives as a plain receipt: kind P,
  // warehouse 01, no target, druh_poh 01, and only its P row. C1's line loses its target ZZ.
  EXPECT_EQ(heads(b), (std::vector<std::string>{"C1|P|01||0|1|99", "C2|P|01||0|1|01"}));
  EXPECT_EQ(lines(b), (std::vector<std::string>{"C1|A|3|P|01|", "C2|A|5|P|01|"}));
  // Only what was taken is marked. C3 leaves warehouse 01 and C4 belongs to 02, so both keep 0.
  EXPECT_EQ(env.rows("SELECT id_dl, export FROM " + c + "skl_dokl ORDER BY id_dl"),
            (std::vector<std::string>{"C1|1", "C2|1", "C3|0", "C4|0"}));
  ASSERT_TRUE(run("SYN"));
  EXPECT_EQ(heads(b).size(), 2u);
  EXPECT_EQ(lines(b).size(), 2u);
}

// The prefixes trade places here: `c` is the local database and `b` the linked one. One run
// carries issues up and both directions of transfers down.
TEST_F(Doklady, BranchSynchronisationAtTheCentre) {
  // called at the centre: this database is the centre, the branch over the link
  const std::string c = "dbo.", b = env.other();
  hdr(b, "B1", "V", "01", "Q1");
  line(b, "B1", "A", 1, "V", "01", "Q1");
  hdr(c, "C2", "R", "XX", "01");
  line(c, "C2", "A", 5, "V", "XX", "01");
  line(c, "C2", "A", 5, "P", "01", "XX");
  hdr(c, "C3", "R", "01", "YY");
  line(c, "C3", "B", 2, "V", "01", "YY");
  line(c, "C3", "B", 2, "P", "YY", "01");
  ASSERT_TRUE(run("SYP", true)) << "a second argument of value false still makes this the centre";
  // B1 comes in with its target emptied and blok 1. The transfers keep kind R and blok 0 at the
  // centre; only their export mark changes.
  EXPECT_EQ(heads(c), (std::vector<std::string>{"B1|V|01||1|1|99", "C2|R|XX|01|1|0|99", "C3|R|01|YY|1|0|99"}));
  // Seen from warehouse 01, C2 becomes a receipt with druh_poh 01 and C3 an issue with druh_poh
  // 05. B1 keeps its own target Q1 at the branch.
  EXPECT_EQ(heads(b), (std::vector<std::string>{"B1|V|01|Q1|0|0|99", "C2|P|01||0|1|01", "C3|V|01||0|1|05"}));
  EXPECT_EQ(lines(b), (std::vector<std::string>{"B1|A|1|V|01|Q1", "C2|A|5|P|01|", "C3|B|2|V|01|"}));
  EXPECT_EQ(env.rows("SELECT id_dl, csklad FROM skl_poh WHERE id_dl = 'B1'"), (std::vector<std::string>{"B1|"}));
  // the branch's own issue keeps 0 and is not taken again
  ASSERT_TRUE(run("SYP", true));
  // B1 still has export 0 at the branch, so the mark cannot be what prevents a second copy; the
  // header already at the centre has to.
  EXPECT_EQ(heads(c).size(), 3u);
  EXPECT_EQ(lines(b).size(), 3u);
  EXPECT_EQ(env.one("SELECT export FROM " + b + "skl_dokl WHERE id_dl = 'B1'"), "0");
}

TEST_F(Doklady, PerDocumentExport) {
  const std::string b = "dbo.", c = env.other();
  hdr(b, "V1", "V", "01");
  line(b, "V1", "A", 2, "V", "01", "Q");
  hdr(b, "V2", "V", "01");
  line(b, "V2", "B", 1, "V", "01");
  hdr(b, "V3", "V", "01");  // already at the centre: only marked
  hdr(c, "V3", "V", "01");
  // one document fails; the loop goes on and the run still counts
  env.server->fault(R"(^INSERT INTO \[10\.1\.2\.3\]\.\[centrala\]\.dbo\.skl_dokl)", [&](const std::smatch&, std::vector<Param>& p) {
    // The document id is the first bound value, which lets the hook refuse V2 alone. The test for
    // empty parameters guards the access to p[0].
    return !p.empty() && p[0].value.str() == "V2" ? std::optional<Outcome>(Outcome::failure("refused")) : std::nullopt;
  });
  ASSERT_TRUE(run("VYREC"));
  EXPECT_EQ(heads(c), (std::vector<std::string>{"V1|V|01||0|1|99", "V3|V|01||0|0|99"}));
  EXPECT_EQ(lines(c), (std::vector<std::string>{"V1|A|2|V|01|"}));
  // V2 keeps 0 and so remains due for a later run. V3 is marked although no line travelled,
  // because here the header at the centre is enough.
  EXPECT_EQ(env.rows("SELECT id_dl, export FROM skl_dokl ORDER BY id_dl"), (std::vector<std::string>{"V1|1", "V2|0", "V3|1"}));
  auto logged = env.shownOf("LOG");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].text.find("V2"), std::string::npos);
}

TEST_F(Doklady, PerRowImportAtTheCentre) {
  const std::string c = "dbo.", b = env.other();
  hdr(b, "V1", "V", "01", "Q");
  line(b, "V1", "A", 2, "V", "01", "Q");
  line(b, "V1", "B", 3, "V", "01", "Q");
  hdr(b, "V2", "V", "01");  // at the centre already, without lines
  line(b, "V2", "C", 1, "V", "01");
  hdr(c, "V2", "V", "01");
  env.server->clearSent();
  ASSERT_TRUE(run("VYNSQL", true));
  // the narrow header leaves `export` to the table's default
  EXPECT_EQ(heads(c), (std::vector<std::string>{"V1|V|01||null|1|99", "V2|V|01||0|0|99"}));
  EXPECT_EQ(lines(c), (std::vector<std::string>{"V1|A|2|V|01|", "V1|B|3|V|01|", "V2|C|1|V|01|"}));
  // V2 counts as delivered once its missing line has been added below the header that was already
  // there.
  EXPECT_EQ(env.rows("SELECT id_dl, export FROM " + b + "skl_dokl ORDER BY id_dl"), (std::vector<std::string>{"V1|1", "V2|1"}));
  auto inserted = env.sentWith("INSERT INTO dbo.skl_dokl");
  // One insert only: V2 has its header, so just V1 needs one.
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0].params.at(0).value.str(), "V1") << "values are bound";
  ASSERT_TRUE(run("VYNSQL", true));
  EXPECT_EQ(lines(c).size(), 3u);
}

// No warehouse filter applies here: the object is set to 01, yet documents of FOP and 02 travel
// too, together with skl_pnc rows, pictures, cards and partners.
TEST_F(Doklady, WholeStockBothWays) {
  const std::string here = "dbo.", there = env.other();
  hdr(here, "H1", "R", "FOP", "01");
  line(here, "H1", "A", 1, "V", "FOP", "01");
  env.run("INSERT INTO skl_pnc (id_dl, skl_cislo, mnozstvo, pr_vyd, sklad) VALUES ('H1', 'A', 1, 'V', 'FOP')");
  hdr(there, "T1", "P", "02");
  line(there, "T1", "B", 2, "P", "02");
  env.run("INSERT INTO skl_dokl_obr (kluc, popis) VALUES ('H1', 'tu')");
  env.run("INSERT INTO " + there + "skl_dokl_obr (kluc, popis) VALUES ('T1', 'tam')");
  // SFA's follow-ups: cards and partners both ways
  env.run("INSERT INTO druh_skl (skl_cislo, druh) VALUES ('A', 'tu')");
  env.run("INSERT INTO " + there + "partner (partner, nazov) VALUES ('P9', 'tam')");
  ASSERT_TRUE(run("SFA"));
  // The copy sent over gets export 0 and blok 1, and it stays a transfer with its target, unlike
  // an issue exported by "VYD".
  EXPECT_EQ(heads(there), (std::vector<std::string>{"H1|R|FOP|01|0|1|99", "T1|P|02||0|0|99"}));
  // The received copy T1 gets export 1, so it does not count as waiting to be sent back. The sent
  // H1 is marked 1 and keeps blok 0.
  EXPECT_EQ(heads(here), (std::vector<std::string>{"H1|R|FOP|01|1|0|99", "T1|P|02||1|1|99"}));
  EXPECT_EQ(lines(there), (std::vector<std::string>{"H1|A|1|V|FOP|01", "T1|B|2|P|02|"}));
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + there + "skl_pnc WHERE id_dl = 'H1'"), "1");
  EXPECT_EQ(env.rows("SELECT kluc FROM skl_dokl_obr ORDER BY kluc"), (std::vector<std::string>{"H1", "T1"}));
  EXPECT_EQ(env.rows("SELECT kluc FROM " + there + "skl_dokl_obr ORDER BY kluc"), (std::vector<std::string>{"H1", "T1"}));
  EXPECT_EQ(env.one("SELECT druh FROM " + there + "druh_skl WHERE skl_cislo = 'A'"), "tu");
  EXPECT_EQ(env.one("SELECT nazov FROM partner WHERE partner = 'P9'"), "tam");
  // T1 still has export 0 on the other side, so the repeat shows that a document already present
  // is not fetched twice.
  ASSERT_TRUE(run("SFA"));
  EXPECT_EQ(heads(there).size(), 2u);
  EXPECT_EQ(lines(here).size(), 2u);
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM skl_dokl_obr"), "2");
}

}  // namespace
}  // namespace trav::sqlproctest
