// The card view built on the stand-in: columns in order, warehouses as the
// table delivers them, the failed drop; the captions of the card columns.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "sqldata/register.h"
#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/data/session.h"

namespace trav::sqlproctest {
namespace {

TEST(KartyView, ColumnsInOrderAndAFailedDropStops) {
  SyncEnv env;
  registerSqlData();
  env.run("CREATE TABLE dbo.sklady (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, sklad VARCHAR(3))");
  env.run("INSERT INTO dbo.sklady (sklad) VALUES ('02'), ('XXX'), ('01'), ('RRR')");
  env.table("dbo.druh_skl", "SKL_CISLO, DRUH, DOPL_NAZOV, OBJCIS, MER_JED, POS_NCENA, PRACA, VLVYROBOK, NIEVYKON, REZERVACIA, P_CI, P_CDI, "
            "P_CII, P_CDII, P_CIII, P_CDIII, STAV, DAN, SKUPINA, JKPOV, BALENIE, VYROBCA, LOCATION, TEXTECR, REZERVA1, REZERVA2, STAVXXX, "
            "STAVRRR, stav01, stav02, NEPOUZIVAT");
  bool dropFails = false;
  env.server->knownGap("DROP VIEW");
  env.server->knownGap("EXEC dbo.read_stamp");  // the opener's row-count stamp
  // An empty optional lets the statement run as usual, so the first call drops normally and only a
  // call made after dropFails is set meets the error.
  env.server->fault(R"(^BEGIN TRY DROP VIEW \[s_druhy\])", [&](const std::smatch&, std::vector<Param>&) {
    return dropFails ? std::optional<Outcome>(Outcome::failure("link down", "08S01")) : std::nullopt;
  });
  // the view's statements as sent, the SELECT after "AS "
  auto viewsMade = [&] {
    std::vector<std::string> out;
    // The first AS is the one after the view's name; the later ones, as in CAST(0 AS bit) AS ZPOL,
    // stay inside the returned text.
    for (const auto& x : env.sentWith("CREATE VIEW [s_druhy] AS ")) out.push_back(x.sql.substr(x.sql.find(" AS ") + 4));
    return out;
  };
  auto o = env.object();
  o->sql_druhy_stav();
  std::vector<std::string> views = viewsMade();
  // The message is built only when the check fails: it lists the statements sent and how many
  // messages were shown.
  ASSERT_EQ(views.size(), 1u) << [&] {
    std::string all;
    for (const auto& x : env.server->sent()) all += x.sql + "\n";
    return all + std::to_string(env.shown->shown.size());
  }();
  const std::string& v = views[0];
  // The warehouse columns come as 02 then 01, the order in which the rows were inserted, not
  // sorted. STAVXXX and STAVRRR appear once, in the fixed part, and the next check makes sure that
  // the XXX row of sklady does not add its column again.
  EXPECT_NE(v.find("BALENIE, VYROBCA, LOCATION, TEXTECR, REZERVA1, REZERVA2, CAST(0 AS bit) AS ZPOL, STAVXXX, "
                   "STAVRRR, [stav02], [stav01] FROM [druh_skl] WHERE NEPOUZIVAT = 0"),
            std::string::npos)
      << v;
  EXPECT_EQ(v.find("[stavXXX]"), std::string::npos);
  // The table already has stav01 and stav02, so no column needs adding.
  EXPECT_TRUE(env.sentWith("ALTER TABLE").empty());
  // sklady stays open with the job warehouses hidden.
  xb::Cursor& w = xb::session().need("sklady");
  // Walking the cursor counts only the rows it still shows: of 02, XXX, 01 and RRR two remain.
  int shown = 0;
  for (w.goTop(); !w.eof(); w.skip(1)) ++shown;
  EXPECT_EQ(shown, 2);

  dropFails = true;
  o->sql_druhy_stav();
  // The log of sent statements was not cleared, so the one view counted is that of the first call;
  // the second call stopped before creating any.
  EXPECT_EQ(viewsMade().size(), 1u);
  ASSERT_FALSE(env.shownOf("MESSAGEBOX").empty());
  EXPECT_EQ(env.shownOf("MESSAGEBOX").back().text, "chyba pri zmazani view...");
}

TEST(KartyView, CaptionsOfWarehouseAndLabelledColumns) {
  SyncEnv env;
  // The names probe the choice of columns. Of the stock columns only stav01 and stavA1 are
  // expected to get a caption; plain stav, the XXX, RRR, OBJ and NAHR columns and the upper-case
  // STAV02 are passed over.
  env.run("CREATE TABLE dbo.druh_skl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, skl_cislo VARCHAR(6), stav NUMERIC(12,3), "
          "stav01 NUMERIC(12,3), stavXXX NUMERIC(12,3), stavRRR NUMERIC(12,3), stavOBJ NUMERIC(12,3), "
          "stavNAHR NUMERIC(12,3), STAV02 NUMERIC(12,3), stavA1 NUMERIC(12,3), location VARCHAR(20), "
          "vyrobca VARCHAR(20), rezerva1 VARCHAR(20), textecr VARCHAR(20))");
  xb::vars().declarePublic("s_txloc").value = Value::character("  Umiestnenie  ");
  xb::vars().declarePublic("s_txvyr").value = Value::character("Výrobca 'A'");
  struct Caption {
    std::string column, text, schema;
  };
  std::vector<Caption> added;
  std::vector<std::string> dropped;
  std::string refuse;  // a column whose caption the server refuses
  std::set<std::string> refused;
  // Matches one N'...' literal and captures its inside. A doubled quote counts as content and
  // stays doubled in the capture, which is why the sent text is compared with ''A'' and the stored
  // one with 'A'.
  const std::string lit = R"(N'((?:[^']|'')*)')";
  // Group 1 is the schema and group 2 the column. In the pattern for additions below, group 1 is
  // the caption, 2 the schema and 3 the column.
  const std::regex drop("^EXEC sys\\.sp_dropextendedproperty N'MS_Description', N'SCHEMA', " + lit + ", N'TABLE', N'druh_skl', N'COLUMN', " +
                        lit + "$");
  const std::regex add("^EXEC sys\\.sp_addextendedproperty N'MS_Description', " + lit + ", N'SCHEMA', " + lit +
                       ", N'TABLE', N'druh_skl', N'COLUMN', " + lit + "$");
  env.server->knownGap("extendedproperty");
  // a lost right on one column's caption
  env.server->fault("^EXEC sys\\.sp_addextendedproperty ", [&](const std::smatch& m, std::vector<Param>&) -> std::optional<Outcome> {
    // The fault's pattern matches only the start of the statement, so the whole text is put
    // together again from the match and what follows it.
    std::string stmt = m[0].str() + m.suffix().str();
    std::smatch a;
    if (refuse.empty() || !std::regex_match(stmt, a, add) || a[3].str() != refuse) return std::nullopt;
    // The log of sent statements also holds the refused ones, so they are remembered here for
    // collect to leave out.
    refused.insert(stmt);
    return Outcome::failure("User does not have permission.", "42000", 15247);
  });
  // the drops and the additions the server carried out, as sent
  auto collect = [&] {
    added.clear();
    dropped.clear();
    for (const auto& x : env.server->sent()) {
      std::smatch m;
      if (std::regex_match(x.sql, m, drop)) dropped.push_back(m[2].str());
      if (std::regex_match(x.sql, m, add) && !refused.count(x.sql)) added.push_back({m[3].str(), m[1].str(), m[2].str()});
    }
  };
  // the captions the database holds, in column order
  auto stored = [&] {
    std::vector<Param> none;
    // In sys.extended_properties class 1 covers objects and columns, and minor_id is the column's
    // number. A failed query yields an empty list, which the comparisons then report.
    Outcome r = xb::odbc::connection(env.fixture)
                    ->execute("SELECT c.name, CAST(p.value AS nvarchar(254)) AS popis FROM sys.extended_properties p JOIN syscolumns c "
                              "ON c.id = p.major_id AND c.colid = p.minor_id WHERE p.class = 1 AND p.major_id = OBJECT_ID(N'druh_skl') "
                              "AND p.name = N'MS_Description' ORDER BY c.colid",
                              none);
    std::vector<std::string> out;
    if (r.ok && !r.results.empty())
      for (const auto& row : r.results[0].rows) out.push_back(row.at(0).str() + "=" + row.at(1).str());
    return out;
  };
  auto o = env.object();
  env.server->clearSent();
  ASSERT_TRUE(o->sql_popis_stav()) << o->popis_chyby;
  collect();
  std::vector<std::string> got;
  for (const auto& c : added) {
    got.push_back(c.column + "=" + c.text);
    EXPECT_EQ(c.schema, "DBO");
  }
  // Labels trimmed, quotes doubled in the literal; rezerva1 and textecr
  // without a setting get an empty caption.
  EXPECT_EQ(got, (std::vector<std::string>{"stav01=Stav01", "stavA1=Stava1", "location=Umiestnenie", "vyrobca=Výrobca ''A''",
                                           "rezerva1=", "textecr="}));
  // Each addition is paired with a drop, even on this new table where no caption exists yet.
  EXPECT_EQ(dropped.size(), added.size());
  EXPECT_EQ(stored(), (std::vector<std::string>{"stav01=Stav01", "stavA1=Stava1", "location=Umiestnenie", "vyrobca=Výrobca 'A'", "rezerva1=",
                                                "textecr="}));
  xb::Cursor* zs = xb::session().cursor("zoznam_stl");
  ASSERT_NE(zs, nullptr);
  // The list holds all 14 columns of the table, not just the six that got a caption.
  EXPECT_EQ(zs->reccount(), 14u);

  env.server->clearSent();
  // location is third in order, so stav01 and stavA1 are written again before the stop, while the
  // columns after it keep the captions of the first run.
  refuse = "location";
  EXPECT_FALSE(o->sql_popis_stav());
  collect();
  EXPECT_EQ(o->popis_chyby, "Chyba pri vytvoreni caption ...");
  EXPECT_NE(o->aerror_array.at(1, 3).str().find("permission"), std::string::npos);
  EXPECT_EQ(added.size(), 2u) << "the columns before it keep their captions";
  EXPECT_EQ(stored(), (std::vector<std::string>{"stav01=Stav01", "stavA1=Stava1", "vyrobca=Výrobca 'A'", "rezerva1=", "textecr="}))
      << "the refused column's caption was dropped before";

  // A schema question that cannot be asked is told and answers false.
  env.shown->shown.clear();
  // Handle 0 stands for no connection. The messages were cleared above so that exactly one can be
  // expected.
  env.app->sqlhndl = 0;
  EXPECT_FALSE(o->sql_popis_stav());
  ASSERT_EQ(env.shownOf("MESSAGEBOX").size(), 1u);
  EXPECT_EQ(env.shownOf("MESSAGEBOX")[0].text, "chyba pri zistovani nastavenej databazy ...");
}

}  // namespace
}  // namespace trav::sqlproctest
