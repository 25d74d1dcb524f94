// The data object on a firm kept on SQL Server, against the stand-in: the
// history row and the key query carry bracketed names the catalogue knows
// and the values as parameters; a failed key query answers .F.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "books/data.h"
#include "books/tests/books_test_support.h"
#include "frame/opendbf.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/odbc/adapter.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"

using namespace trav;
using namespace trav::bookstest;
using SqlEnv = trav::sqltest::SqlEnvPg;

namespace {

// The data object runs without a host here: Init gets no form, and the tests set its members
// directly where a form would otherwise supply them.
struct SqlFirm : SqlEnv {
  std::shared_ptr<data> d = std::make_shared<data>();
  SqlFirm() {
    // Local files then land in the environment's folder, which is where the tests look for
    // updatetable.dbf and paktable.dbf.
    xb::os::setDefaultFolder(dir.str());
    // The 456 milliseconds show up again as the last three digits of the keys.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000) + 456);
    connectFirm();
    app->cusername = "Jana";
    d->Init();
  }
};

TEST(DataSql, KeyFromTheServersLargestKey) {
  SqlFirm f;
  f.run("CREATE TABLE pdennik (primkey int)");
  // The table was created in lower case and is asked for in upper case; the name sent to the
  // server is the one the catalogue holds.
  Value k = f.d->zistiprimarnykluc("PDENNIK");
  EXPECT_EQ(int64_t(k.toDouble()), 1001456);  // an empty table: the block after 1000
  f.run("INSERT INTO pdennik VALUES (1234567)");
  f.run("INSERT INTO pdennik VALUES (999)");
  k = f.d->zistiprimarnykluc("pdennik");
  // The largest key 1234567 lies in block 1234, so the result is 1235 * 1000 + 456. The later
  // insert of 999 is smaller and changes nothing.
  EXPECT_EQ(int64_t(k.toDouble()), 1235456);
  auto q = f.sentWith("SELECT MAX([primkey]) AS maxkey FROM [pdennik]");
  // Both calls produced the same text, although the first one was made with PDENNIK.
  EXPECT_EQ(q.size(), 2u);
  EXPECT_TRUE(f.shownOf("MESSAGEBOX").empty());

  // a name the catalogue does not know, and a refused query
  for (const char* name : {"pdennik]; DROP TABLE pdennik --", "pdennik"}) {
    // Cleared each turn, so the single box counted below belongs to this name.
    f.shown->shown.clear();
    // The fault is set for the second name only. The first turn fails because the catalogue does
    // not know the name, the second because the query itself fails.
    if (std::string(name) == "pdennik")
      // the link dropping: the driver's error on demand
      f.server->fault(R"(max\(\[primkey\]\))", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
        return xb::odbc::Outcome::failure("simulated failure", "08S01");
      });
    // Both failures look the same to the caller: a logical false and one short box that does not
    // repeat the driver's text.
    Value v = f.d->zistiprimarnykluc(name);
    EXPECT_EQ(v.kind(), xb::Kind::Logical) << name;
    EXPECT_FALSE(v.asBool());
    auto boxes = f.shownOf("MESSAGEBOX");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "chyba SQL");
  }
  EXPECT_TRUE(f.tableExists("pdennik"));
}

TEST(DataSql, HistoryRowValuesTravelAsParameters) {
  SqlFirm f;
  f.run(
      "CREATE TABLE historia (datum datetime, username varchar(20), kluc varchar(20), zmeny text, popis varchar(40), "
      "dovody varchar(40))");
  auto& c = xb::session().createCursor("tovar", {xb::dbf::field("kod", 'C', 10)});
  c.append({{0, C("K'1")}});
  f.d->cdbfhistory = "historia";
  // An expression and not a value: it is evaluated against the open cursor and yields K'1.
  f.d->cklhodnota = "tovar.kod";
  f.d->ctextzmeny = "Cena,12,13\r\n";
  // Quotes and SQL words in a description are plain data and must arrive in the row unaltered.
  f.d->cpopiszmeny = "x'); DELETE FROM historia; --";
  f.d->cdovodyzmeny = " oprava ";
  f.server->clearSent();
  f.d->zapishistzmeny();
  auto ins = f.sentWith("INSERT INTO [historia]");
  ASSERT_EQ(ins.size(), 1u);
  EXPECT_EQ(
      ins[0].sql,
      "INSERT INTO [historia] ([datum], [username], [kluc], [zmeny], [popis], [dovody]) VALUES (GETDATE(), ?, ?, ?, "
      "?, ?)");
  // Six columns but five parameters, since the server fills datum by itself. The order is
  // username, kluc, zmeny, popis, dovody, so index 4 is the reason, which arrives trimmed.
  ASSERT_EQ(ins[0].params.size(), 5u);
  EXPECT_EQ(ins[0].params[0].value.str(), "Jana");
  EXPECT_EQ(xb::rtrim(ins[0].params[1].value.str()), "K'1");
  EXPECT_EQ(ins[0].params[2].value.str(), "Cena,12,13\r\n");
  EXPECT_EQ(ins[0].params[4].value.str(), "oprava");
  // the row is there, on the second connection
  EXPECT_EQ(ins[0].connection, 2);
  // Reading over a further connection shows that the row was really stored and is not just visible
  // to the one that wrote it.
  int h = f.open();
  ASSERT_GT(xb::odbc::exec(h, "SELECT kluc, popis, datum FROM historia", "hist"), 0);
  const auto* rs = xb::odbc::result("hist");
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->rows.size(), 1u);
  EXPECT_EQ(xb::rtrim(rs->rows[0][0].str()), "K'1");
  EXPECT_EQ(xb::rtrim(rs->rows[0][1].str()), "x'); DELETE FROM historia; --");
  EXPECT_FALSE(rs->rows[0][2].isNull());
}

}  // namespace

namespace {

// A remote receivables server of its own, reached by connect strings that
// name it; the firm's connector record stays in `connects`.
struct RemoteFirm : SqlFirm {
  // A second server with an odb_fakt of the same layout, so a query would run on either and the
  // amounts tell which one answered.
  std::unique_ptr<xb::odbc::testing::StandIn> remote;
  // Read at the moment of connecting, so a test can switch it on after the fixture is built.
  bool refuseRemote = false;
  RemoteFirm() {
    remote = std::make_unique<xb::odbc::testing::StandIn>(dir.str("remote.db"), xb::odbc::testing::StandIn::Engine::Postgres);
    // Each connect string is recorded and then sent to one of the two servers by its Server
    // attribute. The lambda holds this, so it must not be called after the fixture is gone.
    setSqlConnector([this](const std::string& cs) {
      connects.push_back(cs);
      const bool toRemote = xb::odbc::connectAttribute(cs, "Server") == "pohl.example";
      // A negative handle stands for a connection that could not be made.
      if (toRemote && refuseRemote) return -1;
      auto* target = toRemote ? remote.get() : server.get();
      return xb::odbc::attach(target->connect());
    });
    auto& v = xb::vars();
    v.declarePublic("e_cesta").value = C(dir.str());
    v.declarePublic("u_pohlsubor").value = C("pohl.lnk");
    v.declarePublic("u_pohldb").value = C("POHL");
    // The user name holds a semicolon and the next value a closing brace, both of which would cut
    // a connect string short if they were not braced and escaped.
    v.declarePublic("u_pohluser").value = C("rem;user");
    v.declarePublic("u_pohlheslo").value = C("tajne}heslo");
    // The name of the remote server comes from this file in the e_cesta folder; the line end has
    // to be cut off before the name can match.
    std::ofstream(dir.str("pohl.lnk")) << "pohl.example\r\n";
    const char* ddl =
        "CREATE TABLE odb_fakt (pdoklad varchar(14), partner varchar(10), faktura varchar(30), doklad varchar(10), "
        "nazov varchar(40), dat_vyst datetime, dat_splat datetime, cena numeric(14,2), platba numeric(14,2), storno "
        "datetime)";
    run(ddl);
    run("CREATE TABLE dod_fakt (partner varchar(10), dat_splat datetime, cena numeric(14,2), platba numeric(14,2), "
        "storno datetime)");
    // An open local invoice of 500 for the same partner: if it were read by mistake, the balance
    // would not be 100.
    run("INSERT INTO odb_fakt VALUES ('L1', 'P1', 'F1', 'D1', '', '2026-01-01', '2026-02-01', 500, 0, NULL)");
    // The remote holds one invoice of P1 with 120 - 20 = 100 open and one of P2 with 900, so the
    // balance is right only when the partner filter works too.
    int h = xb::odbc::attach(remote->connect());
    for (const std::string& sql :
         {std::string(ddl),
          std::string(
              "INSERT INTO odb_fakt VALUES ('R1', 'P1', 'F7', 'D7', '', '2026-01-01', '2026-02-01', 120, 20, NULL)"),
          std::string(
              "INSERT INTO odb_fakt VALUES ('R2', 'P2', 'F8', 'D8', '', '2026-01-01', '2026-02-01', 900, 0, NULL)")})
      EXPECT_GT(xb::odbc::exec(h, sql), 0) << sql;
    xb::odbc::disconnect(h);
    // Without this the setup statements would be counted among those the data object sends.
    remote->clearSent();
    server->clearSent();
  }
};

TEST(DataSql, RemoteReceivablesOnAConnectionOfTheirOwn) {
  RemoteFirm f;
  EXPECT_DOUBLE_EQ(f.d->vypsaldo("P1"), 100);  // the remote invoice, not the local one
  EXPECT_DOUBLE_EQ(f.d->npohlpospl, 100);
  ASSERT_EQ(f.connects.size(), 1u);
  EXPECT_NE(f.connects[0].find("uid={rem;user}"), std::string::npos) << "values braced";
  // By the ODBC rule a closing brace inside a braced value is written twice.
  EXPECT_NE(f.connects[0].find("pwd={tajne}}heslo}"), std::string::npos);
  EXPECT_NE(f.connects[0].find("Database=POHL"), std::string::npos);
  // One query goes to the remote, with the partner as a parameter and not as part of the text.
  ASSERT_EQ(f.remote->sent().size(), 1u);
  const auto& q = f.remote->sent()[0];
  ASSERT_EQ(q.params.size(), 1u);
  EXPECT_EQ(q.params[0].value.str(), "P1");
  // The password belongs in the connect string alone. The loops look for it in the statements and
  // parameters of both servers, and check that the remote is not reached by a query through the
  // local one.
  for (const auto* srv : {f.server.get(), f.remote.get()})
    for (const auto& s : srv->sent()) {
      EXPECT_EQ(s.sql.find("tajne"), std::string::npos) << s.sql;
      EXPECT_EQ(xb::lower(s.sql).find("openrowset"), std::string::npos) << s.sql;
      // A parameter that is not text cannot hold the password and counts as not found.
      for (const auto& p : s.params)
        EXPECT_EQ(p.value.isText() ? p.value.str().find("tajne") : std::string::npos, std::string::npos);
    }
  for (const auto& s : f.shown->shown) EXPECT_EQ(s.text.find("tajne"), std::string::npos) << s.text;
  // receivables only: the remote invoices again, no supplier set
  f.connects.clear();
  EXPECT_DOUBLE_EQ(f.d->vypsaldo("P1", true), 100);
  // The earlier connection is not kept for reuse; this call makes one of its own.
  EXPECT_EQ(f.connects.size(), 1u);
}

TEST(DataSql, ArchiveDatabasesByBracketedNameOverABracedConnection) {
  SqlFirm f;
  // the server holds the archive of 2024 only
  f.server->addDatabase("FIRMA_S24", f.dir.str("firma_s24.db"));
  // The archive name is put together from the firm, the letter and the two-digit year: FIRMA, S
  // and 24 give FIRMA_S24.
  f.app->caktfirma = "FIRMA";
  f.app->sqlserver = "srv";
  f.app->sqluser = "sa";
  f.app->sqlpassword = "p;w";
  EXPECT_TRUE(f.d->kontrolaarchivu("S", 24));
  EXPECT_FALSE(f.d->kontrolaarchivu("S", 23));
  ASSERT_EQ(f.connects.size(), 2u);
  EXPECT_NE(f.connects[0].find("pwd={p;w}"), std::string::npos) << "the password braced";
  // The connect string names no database, so connecting works even when the archive does not
  // exist. The USE that follows is what tells the two years apart.
  EXPECT_EQ(f.connects[0].find("Database"), std::string::npos);
  auto uses = f.sentWith("USE ");
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_NE(uses[0].sql.find("USE [FIRMA_S24]"), std::string::npos) << uses[0].sql;
  // every year up to the next one: the one archive found, the last and so not locked by the system
  f.connects.clear();
  f.run("CREATE TABLE e_arclock (adresar varchar(20))");
  EXPECT_TRUE(f.d->kontrolaarchivu("S"));
  // The clock stands in 2026, so the years run from 04 to 27 with one connection for each.
  EXPECT_EQ(f.connects.size(), 24u);  // 04 .. 27
  // The search leaves the archives it found in this cursor, with the year written out in full.
  auto& a = xb::session().need("_aktarc");
  ASSERT_EQ(a.reccount(), 1u);
  a.goTop();
  EXPECT_EQ(xb::rtrim(a.get("adresar").str()), "FIRMA_S24");
  EXPECT_EQ(xb::rtrim(a.get("obdobie").str()), "2024");
  EXPECT_FALSE(a.get("locksys").asBool());
  for (const auto& s : f.shown->shown) EXPECT_EQ(s.text.find("p;w"), std::string::npos) << s.text;
}

}  // namespace

namespace {

// A firm table read through the cursor adapter as the SQL data layer reads it.
struct AdapterFirm : SqlFirm {
  // The adapter fills a cursor whose alias equals the server table's name, so the data object
  // saves it by the same name as a DBF table. stored() reads the server side for comparison.
  xb::odbc::CursorAdapter a;
  AdapterFirm() {
    run("CREATE TABLE kody (id_riadok INTEGER PRIMARY KEY, kod varchar(10), cena numeric(12,2), caszmeny datetime, "
        "uzivatel varchar(20))");
    // This index makes the server refuse a second A, as the candidate tag does for a DBF table.
    run("CREATE UNIQUE INDEX kody_kod ON kody (kod)");
    run("INSERT INTO kody VALUES (1, 'A', 1, NULL, '')");
    run("INSERT INTO kody VALUES (2, 'B', 2, NULL, '')");
    a.alias = "kody";
    // The adapter shares the firm's connection, so its updates fall under the transaction that the
    // save opens there.
    a.dataSource = int(app->sqlhndl);
    // The fixed order makes goTop land on A and goBottom on B, which the tests rely on.
    a.selectCmd = "SELECT id_riadok, kod, cena, caszmeny, uzivatel FROM kody ORDER BY id_riadok";
    a.cursorSchema = "ID_RIADOK I,KOD V(10),CENA N(12,2),CASZMENY T,UZIVATEL V(20)";
    // The key finds the row to update and is therefore not among the updatable fields below.
    a.keyFieldList = "id_riadok";
    a.tables = "kody";
    a.updatableFieldList = "kod, cena, caszmeny, uzivatel";
    a.updateNameList =
        "id_riadok kody.id_riadok, kod kody.kod, cena kody.cena, caszmeny kody.caszmeny, uzivatel kody.uzivatel";
    a.whereType = 3;
    a.conflictCheckType = 4;
    a.sendUpdates = true;
    EXPECT_TRUE(a.cursorFill());
  }
  std::string stored() {
    // A separate connection sees what was committed and not the cursor's pending edits. A failed
    // query gives an empty string, which no comparison in the tests accepts.
    int h = open();
    std::string out;
    if (xb::odbc::exec(h, "SELECT kod, cena, uzivatel FROM kody ORDER BY id_riadok", "k") > 0)
      for (const auto& r : xb::odbc::result("k")->rows)
        out += xb::rtrim(r[0].str()) + ":" + xb::fixed(r[1].toDouble(), 0) + ":" + xb::rtrim(r[2].str()) + " ";
    xb::odbc::disconnect(h);
    return out;
  }
};

TEST(DataSql, ServerCursorSavesWithStampsAndRefusesADuplicate) {
  AdapterFirm f;
  auto& c = xb::session().need("kody");
  c.goTop();
  c.replace("cena", N(5));
  ASSERT_TRUE(f.d->uloz("kody"));
  // The price and the user stamp arrive together in the single UPDATE counted below; row B keeps
  // its empty stamp.
  EXPECT_EQ(f.stored(), "A:5:Jana B:2: ");
  EXPECT_TRUE(f.sentWith("UPDATE [kody]").size() == 1u);

  c.goBottom();
  c.replace("kod", C("A"));
  EXPECT_FALSE(f.d->uloz("kody"));
  auto boxes = f.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(
      boxes[0].text,
      "Zápisom údajov by sa narušila jedinečnosť údajov v tabuľke (kody) !\r\rÚpravy záznamu nebudú uplatnené...");
  EXPECT_FALSE(c.hasPending());
  EXPECT_EQ(c.recno(), 1u);  // no record to return to: the first one
  // The revert also restored the row that was refused, not just the one the cursor now stands on.
  c.goBottom();
  EXPECT_EQ(xb::rtrim(c.get("kod").str()), "B");
  EXPECT_EQ(f.stored(), "A:5:Jana B:2: ");
  // no change mark for a server table
  EXPECT_FALSE(std::filesystem::exists(f.dir.str("updatetable.dbf")));

  // a view whose save is skipped counts as saved and sends nothing
  f.d->lzakulozview = true;
  c.goTop();
  c.replace("cena", N(9));
  f.server->clearSent();
  EXPECT_TRUE(f.d->uloz("kody"));
  EXPECT_TRUE(f.sentWith("UPDATE").empty());
  // The skipped save left the edit in the buffer, so it is dropped by hand.
  c.tableRevert(true);
}

}  // namespace

namespace {

TEST(DataSql, SetSaveRollsBackBothStorages) {
  AdapterFirm f;
  makeTable(f.dir.str("t1.dbf"), {xb::dbf::field("kod", 'C', 5), xb::dbf::field("suma", 'N', 10, 2)},
            {{{"kod", C("X")}}});
  ASSERT_TRUE(opendbf("t1"));
  auto& s = xb::session();
  s.need("t1").setBuffering(5);
  s.need("t1").goTop();
  s.need("t1").replace("suma", N(4));
  auto& k = s.need("kody");
  k.goTop();
  k.replace("cena", N(8));  // saved first on the server
  f.d->czoznamdbf = "t1,kody";
  f.d->lulozlenjeden = true;
  // A first run that succeeds sets the base for the rollback: t1 holds 4 and row A holds 8, and
  // the failing run has to come back to these values.
  ASSERT_TRUE(f.d->ulozsada());
  EXPECT_EQ(f.stored(), "A:8:Jana B:2: ");

  s.need("t1").replace("suma", N(5));
  k.goTop();
  k.replace("cena", N(9));
  k.goBottom();
  k.replace("kod", C("A"));  // clashes after the first row went to the server
  f.d->lulozlenjeden = false;
  EXPECT_FALSE(f.d->ulozsada());
  // The update to 9 had reached the server before B clashed with A, so 8 proves a rollback there;
  // the 4 in t1 proves the same for the local file, where 5 was waiting.
  EXPECT_EQ(f.stored(), "A:8:Jana B:2: ");
  // Opened straight from the file, so the session's buffered cursor cannot hide what is stored.
  auto t1 = xb::dbf::Table::open(f.dir.str("t1.dbf"));
  EXPECT_DOUBLE_EQ(t1->read(1).field("suma").toDouble(), 4);
  EXPECT_FALSE(k.hasPending());
  EXPECT_FALSE(s.need("t1").hasPending());
}

TEST(DataSql, PackingLeavesServerCursorsAloneAndOrphanRowsGoInOneBatch) {
  AdapterFirm f;
  f.d->paktable("kody");
  EXPECT_FALSE(std::filesystem::exists(f.dir.str("paktable.dbf")));
  EXPECT_TRUE(xb::session().used("kody"));

  f.run("CREATE TABLE s_doklady (pdoklad varchar(14))");
  f.run("CREATE TABLE s_dennik (pdoklad varchar(14))");
  f.run("CREATE TABLE s_dph (pdoklad varchar(14))");
  // D1 has its document and must survive; D2 has none, so its rows in both tables are orphans.
  f.run("INSERT INTO s_doklady VALUES ('D1')");
  for (const char* t : {"s_dennik", "s_dph"}) {
    f.run(std::string("INSERT INTO ") + t + " VALUES ('D1')");
    f.run(std::string("INSERT INTO ") + t + " VALUES ('D2')");
  }
  // The name is given in upper case while the tables were created in lower case, and the rows must
  // be found all the same.
  f.d->pakreltables("S_DOKLADY");
  int h = f.open();
  for (const char* t : {"s_dennik", "s_dph"}) {
    ASSERT_GT(xb::odbc::exec(h, std::string("SELECT pdoklad FROM ") + t, "r"), 0);
    ASSERT_EQ(xb::odbc::result("r")->rows.size(), 1u) << t;
    EXPECT_EQ(xb::rtrim(xb::odbc::result("r")->rows[0][0].str()), "D1");
  }
  f.server->clearSent();
  f.d->pakreltables("DOKLADY");
  // Without the S_ in front the name is not one this clean-up handles here, so nothing is sent at
  // all.
  EXPECT_TRUE(f.server->sent().empty());
}

}  // namespace

namespace {

TEST(DataSql, ServerSaveOfSeveralRowsIsAllOrNothing) {
  AdapterFirm f;
  auto& k = xb::session().need("kody");
  k.goTop();
  k.replace("cena", N(6));  // sent first
  k.goBottom();
  k.replace("kod", C("A"));  // refused
  EXPECT_FALSE(f.d->uloz("kody"));
  // Row A is back at 1 with an empty user, so the rollback took the price and the stamp together.
  EXPECT_EQ(f.stored(), "A:1: B:2: ");
  EXPECT_FALSE(k.hasPending());
  // The connection must return to automatic commit; left in manual mode, later statements would
  // stay in an open transaction.
  EXPECT_EQ(xb::odbc::getProp(int(f.app->sqlhndl), "Transactions"), 1);
}

}  // namespace

namespace {

TEST(DataSql, UnreachableRemoteReceivablesGiveZero) {
  RemoteFirm f;
  f.refuseRemote = true;
  // No connection gives 0 and not the 500 of the local invoice, so the local table does not step
  // in for the remote one.
  EXPECT_DOUBLE_EQ(f.d->vypsaldo("P1"), 0);
  EXPECT_FALSE(xb::session().used("_odbfa"));
}

}  // namespace
