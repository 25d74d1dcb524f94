// The data object on a firm kept on SQL Server, against the stand-in: the
// history row and the key query carry bracketed names the catalogue knows
// and the values as parameters; a failed key query answers .F.
#include <gtest/gtest.h>

#include "books/data.h"
#include "books/tests/books_test_support.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/value/date.h"

using namespace trav;
using namespace trav::bookstest;
using trav::sqltest::SqlEnv;

namespace {

struct SqlFirm : SqlEnv {
  std::shared_ptr<data> d = std::make_shared<data>();
  SqlFirm() {
    xb::os::setDefaultFolder(dir.str());
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000) + 456);
    connectFirm();
    app->cusername = "Jana";
    d->Init();
  }
};

TEST(DataSql, KeyFromTheServersLargestKey) {
  SqlFirm f;
  f.run("CREATE TABLE pdennik (primkey int)");
  Value k = f.d->zistiprimarnykluc("PDENNIK");
  EXPECT_EQ(int64_t(k.toDouble()), 1001456);  // an empty table: the block after 1000
  f.run("INSERT INTO pdennik VALUES (1234567)");
  f.run("INSERT INTO pdennik VALUES (999)");
  k = f.d->zistiprimarnykluc("pdennik");
  EXPECT_EQ(int64_t(k.toDouble()), 1235456);
  auto q = f.sentWith("SELECT MAX([primkey]) AS maxkey FROM [pdennik]");
  EXPECT_EQ(q.size(), 2u);
  EXPECT_TRUE(f.shownOf("MESSAGEBOX").empty());

  // a name the catalogue does not know, and a refused query
  for (const char* name : {"pdennik]; DROP TABLE pdennik --", "pdennik"}) {
    f.shown->shown.clear();
    if (std::string(name) == "pdennik")
      f.server->script(R"(max\(\[primkey\]\))", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
        return xb::odbc::Outcome::failure("simulated failure", "08S01");
      });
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
  f.run("CREATE TABLE historia (datum datetime, username varchar(20), kluc varchar(20), zmeny text, popis varchar(40), "
        "dovody varchar(40))");
  auto& c = xb::session().createCursor("tovar", {xb::dbf::field("kod", 'C', 10)});
  c.append({{0, C("K'1")}});
  f.d->cdbfhistory = "historia";
  f.d->cklhodnota = "tovar.kod";
  f.d->ctextzmeny = "Cena,12,13\r\n";
  f.d->cpopiszmeny = "x'); DELETE FROM historia; --";
  f.d->cdovodyzmeny = " oprava ";
  f.server->clearSent();
  f.d->zapishistzmeny();
  auto ins = f.sentWith("INSERT INTO [historia]");
  ASSERT_EQ(ins.size(), 1u);
  EXPECT_EQ(ins[0].sql,
            "INSERT INTO [historia] ([datum], [username], [kluc], [zmeny], [popis], [dovody]) VALUES (GETDATE(), ?, ?, ?, "
            "?, ?)");
  ASSERT_EQ(ins[0].params.size(), 5u);
  EXPECT_EQ(ins[0].params[0].value.str(), "Jana");
  EXPECT_EQ(xb::rtrim(ins[0].params[1].value.str()), "K'1");
  EXPECT_EQ(ins[0].params[2].value.str(), "Cena,12,13\r\n");
  EXPECT_EQ(ins[0].params[4].value.str(), "oprava");
  // the row is there, on the second connection
  EXPECT_EQ(ins[0].connection, 2);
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
