// Merges into the tables of a SQL Server firm, reached through `opendbf` as
// server cursors on the stand-in: rows go to the server row by row, and a
// row the server refuses is reported with its table and key.
#include <gtest/gtest.h>

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"
#include "frame/opendbf.h"
#include "xbase/odbc/adapter.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"

using namespace baktest;
using trav::zalohy;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// The SQL data layer as the opener needs it: each firm table is a cursor
// adapter on the stand-in, writing its rows back by `id_riadok`.
struct Member : trav::SqlCursorMember {
  xb::odbc::CursorAdapter a;
  std::string cmd;
  const std::string& selectCmd() const override { return cmd; }
  bool cursorOpen() const override { return a.cursorOpen(); }
  void fill() override {
    if (!a.cursorFill(false)) throw xb::Error(1526, "fill failed");
  }
  void closeCursor() override { a.cursorClose(); }
};

struct Backend : trav::SqlBackend {
  std::vector<std::string> tablesHeld;
  std::optional<long> tableCount(double, const std::string& t) override {
    for (const auto& n : tablesHeld)
      if (xb::lower(n) == xb::lower(t)) return 1;
    return 0;
  }
  std::unique_ptr<trav::SqlCursorMember> createMember(const std::string& table, double handle,
                                                      const std::string& selectCmd) override {
    auto m = std::make_unique<Member>();
    m->cmd = selectCmd;
    m->a.alias = xb::lower(table);
    m->a.dataSource = int(handle);
    m->a.selectCmd = selectCmd;
    m->a.tables = xb::lower(table);
    m->a.keyFieldList = "id_riadok";
    m->a.updatableFieldList = "zakazka, stav, cislo";
    m->a.updateNameList = "id_riadok zakazka.id_riadok, zakazka zakazka.zakazka, stav zakazka.stav, cislo zakazka.cislo";
    m->a.sendUpdates = true;
    m->a.bufferModeOverride = 5;
    m->a.whereType = 1;
    return m;
  }
  double connect(const std::string&, const std::string&, const std::string&, const std::string&, bool) override {
    return 0;
  }
};

}  // namespace

TEST(SqlFirm, MergeWritesToTheServerAndReportsARefusedRow) {
  Env e;
  Cat k{"ZAKAZKA"};
  k.aktual = true, k.kluc = "zakazka";
  e.catalogue({k});
  xb::odbc::testing::StandIn server(e.dir / "firma.db", xb::odbc::testing::StandIn::Engine::Postgres);
  int h = xb::odbc::attach(server.connect());
  ASSERT_GE(xb::odbc::exec(h, "CREATE TABLE zakazka (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, zakazka CHAR(10), "
                              "stav CHAR(1), cislo INTEGER UNIQUE, f_timestamp timestamp NOT NULL)"),
            0);
  ASSERT_GE(xb::odbc::exec(h, "INSERT INTO zakazka (zakazka, stav, cislo) VALUES ('Z1', 'P', 1)"), 0);
  auto be = std::make_shared<Backend>();
  be->tablesHeld = {"zakazka"};
  trav::setSqlBackend(be);
  e.app->lsql = true;
  e.app->sqlhndl = h;

  std::string in = e.dir / "ZAL";
  // Z2 is new; Z3 takes a number the server already holds: refused
  table(in + "/ZAKAZKA.DBF",
        {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("stav", 'C', 1), xb::dbf::field("cislo", 'N', 5)},
        {{C("Z1"), C("K"), N(1)}, {C("Z2"), C("P"), N(2)}, {C("Z3"), C("P"), N(1)}});
  auto z = std::make_shared<zalohy>();
  z->ctypapl = "S";
  z->Init();
  z->cadrzaloha = in;
  z->lzakkontzal = z->laktual = z->limport = true;
  EXPECT_FALSE(z->obnovadat());
  std::vector<xb::odbc::Param> none;
  auto o = xb::odbc::connection(h)->execute("SELECT zakazka, stav FROM zakazka ORDER BY id_riadok", none);
  ASSERT_TRUE(o.ok);
  Rows got;
  for (const auto& r : o.results.at(0).rows) got.push_back({xb::rtrim(r[0].str()), xb::rtrim(r[1].str())});
  EXPECT_EQ(got, (Rows{{"Z1", "K"}, {"Z2", "P"}}));
  bool reported = false;
  for (const auto& s : e.shown->shown)
    reported = reported || (s.text.find("ZAKAZKA") != std::string::npos && s.text.find("Z3") != std::string::npos);
  EXPECT_TRUE(reported);
  xb::session().closeTables();
}
