// The communication run over a SQL firm on the stand-in: the real connection
// object hands both handles to `oapp` for the row's transfer and the walk
// closes them after the row; an unreachable server ends the run at that row.

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/instalaciafirmy.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "transfer/register.h"
#include "transfer/trav_kom.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/value/date.h"
#include "xbase/vars/memfile.h"

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// One firm of the list. `nsql` is 2 for the firm these tests run over SQL and 1 for the DBF firm,
// whose three server fields stay empty.
struct Firm {
  std::string adresar, firma;
  double nsql;
  std::string sqlserver, sqluser, sqlpass;
};

// firmy.mem of the program folder: the array `firmy`, 24 columns.
void firmList(const std::string& folder, const std::vector<Firm>& firms) {
  // Cells are addressed from 1, and each starts as logical false, so a column that is not assigned
  // below still holds a value of a definite type.
  auto a = std::make_shared<xb::Array>(firms.size(), 24);
  a->fill(Value::logical(false));
  size_t r = 1;
  for (const auto& f : firms) {
    a->at(r, 1) = Value::character(f.adresar);
    a->at(r, 2) = Value::character("F");
    a->at(r, 12) = Value::character("");
    a->at(r, 13) = Value::character(f.firma);
    a->at(r, 14) = Value::number(double(r), 3, 0);
    a->at(r, 16) = Value::number(f.nsql, 1, 0);
    a->at(r, 17) = Value::character(f.sqlserver);
    a->at(r, 18) = Value::character(f.sqluser);
    a->at(r, 19) = Value::character(f.sqlpass);
    a->at(r, 20) = Value::logical(false);
    a->at(r, 21) = Value::number(0, 1, 0);
    ++r;
  }
  xb::saveMemEntries(xb::os::addBs(folder) + "firmy.mem", {{"firmy", Value(), a}});
}

// trav_kom.dbf: firma, adresar, typprenosu, naz_shop, id_shop, id_term.
void transferTable(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string path = xb::os::addBs(folder) + "trav_kom.dbf";
  xb::dbf::TableDef def;
  def.fields = {xb::dbf::field("firma", 'C', 20),    xb::dbf::field("adresar", 'C', 40), xb::dbf::field("typprenosu", 'C', 10),
                xb::dbf::field("naz_shop", 'C', 30), xb::dbf::field("id_shop", 'C', 10), xb::dbf::field("id_term", 'N', 5)};
  // Dropping the returned table at once lets go of the file before the session opens the same
  // path.
  xb::dbf::Table::create(path, def).reset();
  xb::SelectGuard keep;
  xb::UseOptions o;
  o.table = path;
  o.alias = "_mktk";
  o.newArea = true;
  auto& c = xb::session().use(o);
  // A pair comes as (code, folder) but is stored the other way round: {"_q01", "FIRMA"} puts FIRMA
  // into field 1, `firma`, and _q01 into field 2, `adresar`.
  for (const auto& [code, adresar] : rows) c.append({{1, Value::character(adresar)}, {2, Value::character(code)}});
  xb::session().closeAlias("_mktk");
}

// The state as the transfer saw it while its row was running. Whether a handle is live has to be
// noted then, because after the row the same number no longer finds a connection.
struct Seen {
  std::string firm;
  bool lsql = false;
  double h1 = 0, h2 = 0;
  bool live1 = false, live2 = false;
};

// A start folder with a SQL firm FIRMA and a DBF firm DBF1, rows "_q01" for
// FIRMA and "_q02" for DBF1; the "_q" transfer records what it found.
struct Walk {
  // Declared first, so the server and its folder exist before the constructor body uses them and
  // are still there when the destructor body runs.
  SqlEnv env{"TRAVKOM"};
  std::vector<Seen> seen;

  Walk() {
    fs::create_directories(env.dir.path() / "FIRMA");
    fs::create_directories(env.dir.path() / "DBF1");
    xb::os::setDefaultFolder(env.dir.str());
    xb::setStartFolder(env.dir.str());
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 21), 6 * 3600 * 1000));
    registerInstalaciaFirmy();
    trav_kom::resetTransfers();
    firmList(env.dir.str(), {{"FIRMA", "Firma SQL", 2, "srv", "u", "p;x}"}, {"DBF1", "Firma DBF", 1, "", "", ""}});
    transferTable(env.dir.str(), {{"_q01", "FIRMA"}, {"_q02", "DBF1"}});
    // Both "_q" rows end in the transfer registered under this name. The callback holds `this`, so
    // it must not stay registered longer than the Walk lives; the destructor clears it.
    trav_kom::setTransfer("sendvydaje", [this](trav_kom&, std::vector<Value>&) {
      auto app = oapp();
      Seen s;
      s.firm = app->caktfirma;
      s.lsql = app->lsql;
      s.h1 = app->sqlhndl;
      s.h2 = app->sqlhndl2;
      // The range test comes first, so a handle of 0 is never looked up as a connection.
      s.live1 = s.h1 >= 1 && xb::odbc::connection(int(s.h1));
      s.live2 = s.h2 >= 1 && xb::odbc::connection(int(s.h2));
      seen.push_back(s);
      return Value::logical(true);
    });
  }
  ~Walk() { trav_kom::resetTransfers(); }

  bool walk() {
    auto form = std::make_shared<trav_kom>();
    form->Load();
    return form->vykonaj();
  }

  // Splits at LF and drops CR. Text after the last LF is not returned: "a\r\nb" gives only "a", so
  // a line counts once it has been ended.
  std::vector<std::string> logLines() const {
    std::vector<std::string> out;
    std::string all = xbtest::readFile(env.dir.str("travkom.log")), line;
    for (char c : all) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else if (c != '\r') {
        line.push_back(c);
      }
    }
    return out;
  }
};

}  // namespace

TEST(SqlEngineTravkom, SqlFirmRowRunsWithBothHandlesClosedAfterTheRow) {
  Walk run;
  EXPECT_TRUE(run.walk());
  ASSERT_EQ(run.seen.size(), 2u);
  const Seen& sql = run.seen[0];
  EXPECT_EQ(xb::alltrim(sql.firm), "FIRMA");
  EXPECT_TRUE(sql.lsql);
  EXPECT_TRUE(sql.live1);
  EXPECT_TRUE(sql.live2);
  EXPECT_NE(sql.h1, sql.h2);
  // The two handles mean two connects with the same string; one connection is not shared between
  // them.
  ASSERT_EQ(run.env.connects.size(), 2u);
  // Inside a braced value a closing brace is written twice, so the password's own brace and the
  // closing one make three in a row.
  EXPECT_EQ(run.env.connects[0], "Driver=SQL Server; Server=srv;uid=u;pwd={p;x}}};database=FIRMA");
  EXPECT_EQ(run.env.connects[1], run.env.connects[0]);
  // closed after the row: the DBF row sees none, and they are gone
  EXPECT_FALSE(run.seen[1].lsql);
  EXPECT_EQ(run.seen[1].h1, 0);
  EXPECT_EQ(xb::odbc::connection(int(sql.h1)), nullptr);
  EXPECT_EQ(xb::odbc::connection(int(sql.h2)), nullptr);
  EXPECT_EQ(run.logLines().size(), 2u);
}

TEST(SqlEngineTravkom, UnreachableServerEndsTheRunAtThatRow) {
  Walk run;
  // Must be set before walk(), since the first row already connects.
  run.env.accept = [](const std::string&) { return false; };
  EXPECT_FALSE(run.walk());
  EXPECT_TRUE(run.seen.empty()) << "neither the SQL row's transfer nor the later DBF row's";
  auto boxes = run.env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Chyba pripojenia na SQL server ...");
  EXPECT_EQ(boxes[0].title, "Pripojenie na SQL server...");
  // The connect string carries the password, so no text shown to the user may repeat it.
  for (const auto& s : run.env.shown->shown) EXPECT_EQ(s.text.find("p;x}"), std::string::npos);
  auto lines = run.logLines();
  ASSERT_EQ(lines.size(), 1u) << "the row's start line is the last";
  EXPECT_NE(lines[0].find("_q01"), std::string::npos);
}

