#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "devices/drawer_devices.h"
#include "devices/stavhot.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// The fixed clock of most tests. The seeded money rows and sales lie before it on the same day,
// and closings are usually moved to 13:00 so that they come after those sales.
const int64_t kNoon = xb::makeDatetime(2026, 12, 28, 12, 0, 0);
// The result counts milliseconds; the test with a sale dated tomorrow relies on that when it adds
// a day.
int64_t at(int hour, int minute) { return xb::makeDatetime(2026, 12, 28, hour, minute, 0); }

// Expects a live RuntimeScope, and a forked child calls it again inside its own. The returned
// presenter collects the message boxes, which is how tests see what the user would have been told.
std::shared_ptr<xb::TestPresenter> prepareRuntime(const std::string& folder, int64_t now) {
  xb::os::setDefaultFolder(folder);
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  xb::rt().clock.setFixed(now);
  // With this value the state comes from the money log and the sales documents. The device tests
  // overwrite the variable after the fixture is built.
  xb::vars().declarePublic("r_typfm").value = Value::character("RETAX");
  return shown;
}

// One row of s_peniaze with its fields in table order. The fixture fills its table from these, and
// money() reads them back with the texts trimmed and datcas in milliseconds.
struct Money {
  std::string kasa, username;
  int64_t datcas;
  double vklad, vyber;
  bool archiv, cikarta;
};

// The order of the members matters, since they are built in this order: the runtime scope has to
// exist before prepareRuntime sets things in it, and the folder before its path is passed on. They
// go in reverse, so the scope outlives the rest.
struct DbfFirm {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"devices-stavhot"};
  std::shared_ptr<xb::TestPresenter> shown = prepareRuntime(dir.str(), kNoon);
  std::shared_ptr<xb::EmptyObject> form = std::make_shared<xb::EmptyObject>();
  std::shared_ptr<stavhot> s = std::make_shared<stavhot>();
  DbfFirm() {
    // The blanks around the number are deliberate: zististav takes the register from its owner,
    // and the first test expects to find it trimmed to "01".
    form->addProperty("ckasy", Value::character(" 01 "));
    s->owner = form;
    using xb::dbf::field;
    // Register 01 has 100 in and 30 out in cash, so 70. The 50 has cikarta set and must not count
    // as cash, and the 999 belongs to another register.
    std::vector<Money> rows = {{"01", "ADMIN", at(9, 0), 100, 0, false, false},
                               {"01", "ADMIN", at(10, 0), 0, 30, false, false},
                               {"01", "PREDAJ", at(10, 30), 50, 0, false, true},
                               {"02", "ADMIN", at(9, 0), 999, 0, false, false}};
    std::vector<std::vector<Value>> v;
    for (const Money& m : rows)
      v.push_back({Value::character(m.kasa), Value::character(m.username), Value::datetime(m.datcas),
                   Value::number(m.vklad), Value::number(m.vyber), Value::logical(m.archiv), Value::logical(m.cikarta)});
    xb::createTableWithRows(dir.str("s_peniaze.dbf"),
                            {field("kasa", 'C', 5), field("username", 'C', 10), field("datcas", 'T'),
                             field("vklad", 'N', 12, 2), field("vyber", 'N', 12, 2), field("archiv", 'L'),
                             field("cikarta", 'L')},
                            v);
    // Just the first document counts towards register 01's takings. The 7 belongs to register 02,
    // and the 40 has document kind 08 instead of 02.
    xb::createTableWithRows(dir.str("skl_dokl.dbf"),
                            {field("pr_vyd", 'C', 1), field("druh_poh", 'C', 2), field("datum", 'D'),
                             field("casvytvor", 'T'), field("kasa", 'C', 5), field("pr_cenadph", 'N', 12, 2)},
                            {sale("01", at(11, 0), 12.5), sale("02", at(11, 0), 7),
                             {Value::character("V"), Value::character("08"), Value::date(xb::ttod(kNoon)),
                              Value::datetime(at(11, 0)), Value::character("01"), Value::number(40)}});
  }
  // The values stand in the field order of skl_dokl, because addSale stores them by position.
  // datum is the day of the given time and casvytvor the full time, so the daily sum and the sum
  // since the last closing see the same sale.
  static std::vector<Value> sale(const char* kasa, int64_t when, double value) {
    return {Value::character("V"), Value::character("02"), Value::date(xb::ttod(when)), Value::datetime(when),
            Value::character(kasa), Value::number(value)};
  }
  // Opens the table anew and appends to it directly, as another program would, without going
  // through the stavhot under test.
  void addSale(int64_t when, double value) {
    auto t = xb::dbf::Table::open(dir.str("skl_dokl.dbf"), xb::dbf::OpenMode::Shared);
    xb::dbf::Record r = t->blank();
    auto vals = sale("01", when, value);
    for (int i = 0; i < int(vals.size()); ++i) r.set(i, vals[size_t(i)]);
    t->append(r);
  }
  // Reads through its own handle in record order, numbered from 1, so a carry-over just added is
  // the last element. Fields are fetched by name, which lets it also read the table that a later
  // test recreates with a narrower kasa.
  std::vector<Money> money() {
    std::vector<Money> out;
    auto t = xb::dbf::Table::open(dir.str("s_peniaze.dbf"), xb::dbf::OpenMode::Shared);
    for (uint32_t i = 1; i <= t->recordCount(); ++i) {
      auto g = [&](const char* f) { return t->get(i, f); };
      out.push_back({xb::alltrim(g("kasa").str()), xb::alltrim(g("username").str()), g("datcas").dtMs(),
                     g("vklad").toDouble(), g("vyber").toDouble(), g("archiv").asBool(), g("cikarta").asBool()});
    }
    return out;
  }
};

}  // namespace

// Runs the whole cycle twice, once carrying the cash over and once emptying the drawer, to show
// that lnulujzasuvka changes the amount carried and nothing else.
TEST(Stavhot, DbfStateClosingAndCarryOver) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty);
    DbfFirm f;
    ASSERT_TRUE(f.s->zististav());
    EXPECT_EQ(f.s->ckasy, "01");
    // Carry-over is 100 less 30, takings are the one sale of 12.5, and the cash in the drawer is
    // their sum, 82.5.
    EXPECT_DOUBLE_EQ(f.s->ncprevod, 70);
    EXPECT_DOUBLE_EQ(f.s->ntrzba, 12.5);
    EXPECT_DOUBLE_EQ(f.s->nstavhot, 82.5);
    f.s->dtrzba();
    EXPECT_DOUBLE_EQ(f.s->ndtrzba, 12.5);
    f.s->lnulujzasuvka = empty;
    // Moves the closing past the 11:00 sale. The carry-over row gets this time, and the next state
    // counts sales from there on.
    xb::rt().clock.setFixed(at(13, 0));
    ASSERT_TRUE(f.s->uzavierka());
    auto m = f.money();
    // The four seeded rows stay in the table and the closing adds one; archiving marks rows and
    // does not remove them.
    ASSERT_EQ(m.size(), 5u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m[size_t(i)].archiv) << i;  // cash and card rows alike
    EXPECT_FALSE(m[3].archiv);                                          // another register's row
    EXPECT_EQ(m[4].username, "PREVOD");
    EXPECT_EQ(m[4].kasa, "01");
    EXPECT_DOUBLE_EQ(m[4].vklad, empty ? 0 : 82.5);
    EXPECT_DOUBLE_EQ(m[4].vyber, 0);
    EXPECT_FALSE(m[4].archiv);
    EXPECT_FALSE(m[4].cikarta);
    EXPECT_EQ(m[4].datcas, at(13, 0));
    // The sale before the closing is not counted again; a later one is.
    f.addSale(at(14, 0), 5);
    // Now the 11:00 sale lies before the carry-over and the 14:00 one after it. The cash is 82.5
    // plus 5, so 87.5, or 0 plus 5 when the drawer was emptied.
    xb::rt().clock.setFixed(at(15, 0));
    ASSERT_TRUE(f.s->zististav());
    EXPECT_DOUBLE_EQ(f.s->ncprevod, empty ? 0 : 82.5);
    EXPECT_DOUBLE_EQ(f.s->nstavhot, empty ? 5 : 87.5);
    EXPECT_TRUE(f.shown->shown.empty());
  }
}

// Two ways for a closing to fail: an error in the middle of the commit, and a state that could not
// be found out in the first place. In both it returns false and the money rows stay as they were.
TEST(Stavhot, FailedClosingRollsBackAndFailedStateWritesNothing) {
  DbfFirm f;
  auto before = f.money();
  // The probe runs inside the commit and throws at step 1, so the rollback has changes to undo.
  xb::setCommitProbe([](int step) {
    if (step == 1) throw std::runtime_error("disk full");
  });
  EXPECT_FALSE(f.s->uzavierka());
  // The probe is global. Left in place, it would also break the commits of later tests.
  xb::setCommitProbe(nullptr);
  auto after = f.money();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].archiv, before[i].archiv) << i;
  // The error is not swallowed: exactly one box appears, and it carries the text of the exception.
  ASSERT_EQ(f.shown->shown.size(), 1u);
  EXPECT_NE(f.shown->shown[0].text.find("disk full"), std::string::npos);

  // A device whose registers cannot be read: no closing on a stale state.
  xb::vars().declarePublic("r_typfm").value = Value::character("VAR4000");
  // Without a link the device state cannot be read, and uzavierka has to stop there. Going on
  // would carry over whatever nstavhot held from before.
  setEfoxLink(nullptr);
  EXPECT_FALSE(f.s->uzavierka());
  EXPECT_EQ(f.money().size(), before.size());
}

// Unlike the thrown error above, the process dies here with no chance to roll back, so the repair
// is left to whoever opens the table next.
TEST(Stavhot, WriterKilledPartWayLeavesTheTableAsItWas) {
  DbfFirm f;
  auto before = f.money();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(20);
    int rc = 99;
    try {
      // The child works in a scope of its own and uses just the path from the fixture copied by
      // the fork.
      xb::RuntimeScope scope;
      prepareRuntime(f.dir.str(), kNoon);
      auto form = std::make_shared<xb::EmptyObject>();
      form->addProperty("ckasy", Value::character("01"));
      stavhot s;
      s.owner = form;
      xb::setCommitProbe([](int step) {
        if (step == 1) _exit(7);  // killed after the tables were written, before the commit mark
      });
      s.uzavierka();
      // Reached just when the probe did not end the process. The parent then gets a code other
      // than 7 and fails, so the test cannot pass without the writer having died at that step.
      rc = 0;
    } catch (...) {
      rc = 98;
    }
    // _exit skips the destructors of the copied fixture, which the parent still uses.
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 7);
  // The next user of the table puts back what the killed writer changed.
  ASSERT_TRUE(f.s->zististav());
  // 82.5 can come out just if the three rows of register 01 are open again and no carry-over row
  // counts.
  EXPECT_DOUBLE_EQ(f.s->nstavhot, 82.5);
  // Lets go of the tables the state opened in this session before money() reads the file through a
  // handle of its own.
  xb::session().closeTables();
  auto after = f.money();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].archiv, before[i].archiv) << i;
}

// Whichever order the three writers meet in, the table ends with seven rows: four seeded, one
// deposit and two carry-overs.
TEST(Stavhot, TwoClosingsAtOnceNeitherLosesRowsNorCarriesTwice) {
  // A few rounds: the closings and the deposit meet in a different order each time.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    DbfFirm f;
    const int kWriters = 2;
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        alarm(30);
        int rc = 99;
        try {
          xb::RuntimeScope scope;
          // The children close at 13:00 and 13:01, both after the 11:00 sale, so neither order
          // counts that sale twice.
          prepareRuntime(f.dir.str(), at(13, w));
          auto form = std::make_shared<xb::EmptyObject>();
          form->addProperty("ckasy", Value::character("01"));
          stavhot s;
          s.owner = form;
          rc = s.uzavierka() ? 0 : 1;
        } catch (...) {
          rc = 98;
        }
        _exit(rc);
      }
      pids.push_back(pid);
    }
    // Meanwhile the register's form writes a deposit (waiting while a closing holds the table).
    bool deposited = false;
    // Up to 200 tries with 20 ms between them, about four seconds, while a closing may hold the
    // table. The flag is set after the append, so a try that throws is repeated and a finished one
    // is not.
    for (int i = 0; i < 200 && !deposited; ++i) {
      try {
        auto t = xb::dbf::Table::open(f.dir.str("s_peniaze.dbf"), xb::dbf::OpenMode::Shared);
        xb::dbf::Record r = t->blank();
        // Sets kasa, username, datcas and vklad by position. The other fields keep the values of a
        // blank record, so the deposit is an open cash row with nothing withdrawn.
        r.set(0, Value::character("01"));
        r.set(1, Value::character("ADMIN"));
        r.set(2, Value::datetime(at(12, 30)));
        r.set(3, Value::number(10));
        t->append(r);
        deposited = true;
      } catch (const std::exception&) {
        usleep(20000);
      }
    }
    ASSERT_TRUE(deposited);
    for (pid_t p : pids) {
      int status = 0;
      waitpid(p, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      // Both closings must succeed here: the one that comes second waits its turn and closes again
      // on top of the first one's carry-over.
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    auto m = f.money();
    ASSERT_EQ(m.size(), 7u);
    std::vector<Money> carries;
    for (const Money& r : m)
      if (r.username == "PREVOD") carries.push_back(r);
    // The later closing archives the carry-over of the earlier one, so in table order the first is
    // archived and the second open. Two open ones would double the cash.
    ASSERT_EQ(carries.size(), 2u);
    EXPECT_TRUE(carries[0].archiv);
    EXPECT_FALSE(carries[1].archiv);
    // Whatever the order, the deposit counts once and no carry-over twice.
    for (const Money& c : carries) EXPECT_TRUE(c.vklad == 82.5 || c.vklad == 92.5) << c.vklad;
    // A deposit before both closings gives carries of 92.5 and 92.5; between them, 82.5 and then
    // 92.5; after both, 82.5 twice with the 10 still an open row. The state comes to 92.5 in each
    // case.
    ASSERT_TRUE(f.s->zististav());
    EXPECT_DOUBLE_EQ(f.s->nstavhot, 92.5);
  }
}

// Repeats the state and the closing on a server firm and also looks at the statements sent, to see
// that values travel as parameters and not inside the SQL text.
TEST(Stavhot, SqlStateAndClosingOnTheSecondConnection) {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"devices-stavhot-sql"};
  auto shown = prepareRuntime(dir.str(), kNoon);
  xb::odbc::testing::StandIn server(dir.str("firma.sqlite"), xb::odbc::testing::StandIn::Engine::Postgres);
  int h = xb::odbc::attach(server.connect());
  ASSERT_GT(h, 0);
  for (const char* sql :
       {"CREATE TABLE s_peniaze (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, f_timestamp timestamp NOT NULL, kasa nvarchar(5), username nvarchar(10), datcas datetime, "
        "vklad decimal(12,2), vyber decimal(12,2), archiv bit, cikarta bit)",
        "CREATE TABLE skl_dokl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, f_timestamp timestamp NOT NULL, pr_vyd nchar(1), druh_poh nchar(2), datum date, casvytvor "
        "datetime, kasa nvarchar(5), pr_cenadph decimal(12,2))"})
    ASSERT_EQ(xb::odbc::exec(h, sql), 1) << sql;
  // Hands out the values in the order the markers are met and ignores their names, so the vector
  // needs one value for each marker, in the order of the statement.
  auto put = [&](const char* sql, std::vector<Value> v) {
    size_t i = 0;
    return xb::odbc::exec(h, sql, "x", [&](const xb::odbc::Marker&) { return v[i++]; });
  };
  const char* money = "INSERT INTO s_peniaze (kasa, username, datcas, vklad, vyber, archiv, cikarta) VALUES (?a, ?b, ?c, ?d, ?e, ?f, ?g)";
  ASSERT_EQ(put(money, {Value::character("01"), Value::character("ADMIN"), Value::datetime(at(9, 0)), Value::number(100),
                        Value::number(0), Value::logical(false), Value::logical(false)}),
            1);
  ASSERT_EQ(put(money, {Value::character("01"), Value::character("ADMIN"), Value::datetime(at(10, 0)), Value::number(0),
                        Value::number(30), Value::logical(false), Value::logical(false)}),
            1);
  ASSERT_EQ(put(money, {Value::character("01"), Value::character("PREDAJ"), Value::datetime(at(10, 0)),
                        Value::number(50), Value::number(0), Value::logical(false), Value::logical(true)}),
            1);
  ASSERT_EQ(put("INSERT INTO skl_dokl (pr_vyd, druh_poh, datum, casvytvor, kasa, pr_cenadph) VALUES (?a, ?b, ?c, ?d, ?e, ?f)",
                {Value::character("V"), Value::character("02"), Value::date(xb::ttod(kNoon)), Value::datetime(at(11, 0)),
                 Value::character("01"), Value::number(12.5)}),
            1);
  auto app = std::make_shared<startapp>();
  app->lsql = true;
  app->sqlhndl2 = h;
  xb::vars().declarePublic("oapp").value = Value::object(app);
  stavhot s;
  s.ckasy = "01";
  server.clearSent();
  ASSERT_TRUE(s.zististav());
  EXPECT_DOUBLE_EQ(s.ncprevod, 70);
  EXPECT_DOUBLE_EQ(s.nstavhot, 82.5);
  // One statement reads the money log and one sums the sales. In both, the register has to be the
  // first parameter and must not appear quoted in the text.
  ASSERT_EQ(server.sent().size(), 2u);
  for (const auto& sent : server.sent()) {
    EXPECT_EQ(sent.sql.find("'01'"), std::string::npos) << sent.sql;
    ASSERT_FALSE(sent.params.empty());
    EXPECT_EQ(sent.params[0].value.str(), "01");
  }
  ASSERT_EQ(server.sent()[1].params.size(), 3u);
  EXPECT_EQ(xb::typeLetter(server.sent()[1].params[2].value), 'T');
  // No carry-over row exists yet, so the sales are summed from the start of 2000, a date early
  // enough to take in the seeded sale.
  EXPECT_EQ(server.sent()[1].params[2].value.dtMs(), xb::makeDatetime(2000, 1, 1));

  server.clearSent();
  s.dtrzba();
  EXPECT_DOUBLE_EQ(s.ndtrzba, 12.5);
  ASSERT_EQ(server.sent().size(), 1u);
  EXPECT_EQ(server.sent()[0].params[0].value.str(), "01");
  // The day is bound as a date, not as a datetime, to match the datum column.
  EXPECT_EQ(xb::typeLetter(server.sent()[0].params[1].value), 'D');

  // Counts archived rows of all registers. It captures h by reference, so once h is set to the
  // second connection below, the same lambda asks there.
  auto archived = [&] {
    EXPECT_EQ(xb::odbc::exec(h, "SELECT COUNT(*) AS n FROM s_peniaze WHERE archiv = 1", "cnt"), 1);
    return xb::odbc::result("cnt")->rows[0][0].toDouble();
  };
  // A failing INSERT leaves no row archived (the driver's error on demand:
  // the server refuses the carry-over row).
  server.fault("INSERT INTO s_peniaze", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return xb::odbc::Outcome::failure("Cannot insert the value NULL", "23000");
  });
  EXPECT_FALSE(s.uzavierka());
  EXPECT_EQ(archived(), 0);
  ASSERT_FALSE(shown->shown.empty());
  EXPECT_EQ(shown->shown.back().title, "Uzávierka zásuvky");

  // The closing itself: archive and carry-over in one transaction, values bound.
  xb::odbc::testing::StandIn server2(dir.str("firma.sqlite"), xb::odbc::testing::StandIn::Engine::Postgres);
  int h2 = xb::odbc::attach(server2.connect());
  // oapp still holds this same object, so changing its handle is enough to move s to the new
  // connection.
  app->sqlhndl2 = h2;
  ASSERT_TRUE(s.uzavierka());
  h = h2;
  // Two cash rows and the card row are archived; the carry-over is the one row left open.
  EXPECT_EQ(archived(), 3);
  ASSERT_EQ(xb::odbc::exec(h, "SELECT username, vklad, kasa, archiv FROM s_peniaze WHERE archiv = 0", "open"), 1);
  const auto* rs = xb::odbc::result("open");
  ASSERT_EQ(rs->rows.size(), 1u);
  EXPECT_EQ(rs->rows[0][0].str(), "PREVOD");
  EXPECT_DOUBLE_EQ(rs->rows[0][1].toDouble(), 82.5);
  EXPECT_EQ(rs->rows[0][2].str(), "01");
  // The flag makes sure the loop met the INSERT at all; without it the checks inside could be
  // skipped unnoticed.
  bool inserted = false;
  for (const auto& sent : server2.sent())
    if (sent.sql.find("INSERT INTO s_peniaze") != std::string::npos) {
      inserted = true;
      EXPECT_EQ(sent.sql.find("82.5"), std::string::npos);
      // Just the amount and the register are bound, in that order.
      ASSERT_EQ(sent.params.size(), 2u);
      EXPECT_DOUBLE_EQ(sent.params[0].value.toDouble(), 82.5);
      EXPECT_EQ(sent.params[1].value.str(), "01");
    }
  EXPECT_TRUE(inserted);
  xb::odbc::disconnect(h2);
}

// Goes through the device sources one at a time. Each block builds a fresh fixture and clears its
// link at the end, because the links are global and some of the lambdas refer to locals of their
// block.
TEST(Stavhot, DeviceRegisters) {
  struct Case {
    const char* type;
    bool result;
    std::string box;
  } cases[] = {
      {"VAR4000", false, "Nepodarilo sa pripojiť k FT4000, údaje sa nezobrazia...|16|Registre VAROS FT4000"},
      {"EUROEFOX", false, "Nepodarilo sa pripojiť k FT EURO EFox, údaje sa nezobrazia...|16|Registre EFox"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    DbfFirm f;
    xb::vars().declarePublic("r_typfm").value = Value::character(k.type);
    // No link means the device does not answer. Both types must then report it in one box,
    // compared below as text, type and title joined by bars.
    setEfoxLink(nullptr);
    // A marker value: a failed read must leave it at 11 and not reset it or half fill the state.
    f.s->nstavhot = 11;
    EXPECT_EQ(f.s->zististav(), k.result);
    ASSERT_EQ(f.shown->shown.size(), 1u);
    const auto& b = f.shown->shown[0];
    EXPECT_EQ(b.text + "|" + std::to_string(b.type) + "|" + b.title, k.box);
    EXPECT_EQ(f.s->nstavhot, 11);
    EXPECT_FALSE(f.form->hasMember("tlefox"));
    EXPECT_FALSE(f.form->hasMember("tlvaros"));
  }
  // A device that answers: its registers, through efox_rozpis of the session.
  {
    DbfFirm f;
    xb::vars().declarePublic("r_typfm").value = Value::character("VAR4000");
    std::string asked;
    // The link is given the name of the device class and returns its registers; asked records the
    // name so that the test can see which class was used.
    setEfoxLink([&](const std::string& cls) {
      asked = cls;
      EfoxRegisters r;
      r.d_hot = 120;
      r.d_fakt = 20;
      r.zasuvka = 140;
      r.vklad = 20;
      return std::optional<EfoxRegisters>(r);
    });
    auto own = std::make_shared<ft4000>();
    f.form->addProperty("tlvaros", Value::object(own));  // the form's own member stays
    EXPECT_TRUE(f.s->zististav());
    EXPECT_EQ(asked, "ft4000");
    // The drawer amount is the 140 the device reports, not the 82.5 that the tables of this
    // fixture would give.
    EXPECT_EQ(f.s->nstavhot, 140);
    EXPECT_EQ(f.s->nhot, 100);
    EXPECT_EQ(f.s->ncvklad, 20);
    EXPECT_TRUE(f.form->hasMember("tlvaros"));
    // The work table efox_rozpis must not stay open in the session after the state is read.
    EXPECT_FALSE(xb::session().used("efox_rozpis"));
    setEfoxLink(nullptr);
  }
  // FISPRO: cash, deposits and withdrawals from the device, the carry-over from the log.
  {
    DbfFirm f;
    xb::vars().declarePublic("r_typfm").value = Value::character("FISPRO");
    bool noterm = false;
    // Looks at the object as it arrives, before filling it in, to show that lnoterm was already
    // set when the device was asked.
    setDozezLink([&](dozez& d) {
      noterm = d.lnoterm;
      d.x_hot = 55;
      d.x_vklad = 5;
      d.x_vyber = 1;
      return true;
    });
    // The log is read for a carry-over row alone. It has none, so ncprevod is 0, and its own 100
    // in and 30 out must not be added to the device's 5 and 1. The cash is 55 + 5 - 1 = 59.
    EXPECT_TRUE(f.s->zististav());
    EXPECT_TRUE(noterm);
    EXPECT_TRUE(f.s->lenprevod);
    EXPECT_EQ(f.s->ntrzba, 55);  // no stock documents summed
    EXPECT_EQ(f.s->ncprevod, 0);  // a dOzez register without a carry-over row
    EXPECT_EQ(f.s->nstavhot, 55 + 5 - 1);
    setDozezLink(nullptr);
  }
  // LLARIK: both drawer values from the device, the money log never read.
  {
    DbfFirm f;
    // With the log gone, an attempt to read it would fail, so a good result proves that the device
    // values suffice.
    fs::remove(f.dir.path() / "s_peniaze.dbf");
    xb::vars().declarePublic("r_typfm").value = Value::character("LLARIK");
    setDozezLink([](dozez& d) {
      d.x_zasuvka_ps = 40;
      d.x_zasuvka_ks = 95;
      d.x_hot = 55;
      d.x_trzba = 70;
      d.x_faktury = 10;
      return true;
    });
    EXPECT_TRUE(f.s->zististav());
    EXPECT_EQ(f.s->ncprevod, 40);
    EXPECT_EQ(f.s->nstavhot, 95);
    // Takings less invoices: 70 - 10 = 60.
    EXPECT_EQ(f.s->nktrzba, 60);
    EXPECT_FALSE(f.form->hasMember("tlekasa"));
    EXPECT_TRUE(f.shown->shown.empty());
    setDozezLink(nullptr);
  }
}

namespace {

// A server firm on the stand-in: one table made by `create`, rows put with
// bound values, `oapp` pointing its query connection there.
struct SqlFirm {
  // Members are built in this order, and the later ones need the earlier: the runtime scope first,
  // then the folder, whose path both the presenter setup and the server use, and the connection
  // last.
  xb::RuntimeScope scope;
  xbtest::TempDir dir;
  std::shared_ptr<xb::TestPresenter> shown;
  xb::odbc::testing::StandIn server;
  int h;
  explicit SqlFirm(const char* name, const char* create)
      : dir(name),
        shown(prepareRuntime(dir.str(), kNoon)),
        server(dir.str("firma.sqlite"), xb::odbc::testing::StandIn::Engine::Postgres),
        h(xb::odbc::attach(server.connect())) {
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
    // constructor does not allow.
    EXPECT_GT(h, 0);
    EXPECT_EQ(xb::odbc::exec(h, create), 1) << create;
    auto app = std::make_shared<startapp>();
    app->lsql = true;
    app->sqlhndl2 = h;
    xb::vars().declarePublic("oapp").value = Value::object(app);
  }
  // Runs before the members are destroyed, so the connection is closed while its server still
  // exists.
  ~SqlFirm() { xb::odbc::disconnect(h); }
  // Takes one value for each marker, in the order of the statement, and expects the statement to
  // succeed.
  void put(const char* sql, std::vector<Value> v) {
    size_t i = 0;
    EXPECT_EQ(xb::odbc::exec(h, sql, "x", [&](const xb::odbc::Marker&) { return v[i++]; }), 1) << sql;
  }
};

}  // namespace

TEST(Stavhot, TodaysTakingsLeaveOutASaleDatedTomorrowOnBothStorages) {
  const int64_t tomorrow = at(11, 0) + 24LL * 3600 * 1000;
  {
    DbfFirm f;
    // A sum with just a lower bound on the day would give 12.5 + 5 = 17.5 here.
    f.addSale(tomorrow, 5);
    // The trailing blanks must not keep the register from matching its documents.
    f.s->ckasy = "01  ";
    f.s->dtrzba();
    EXPECT_DOUBLE_EQ(f.s->ndtrzba, 12.5);
  }
  // The table has no casvytvor column, so the daily sum has to manage with datum alone.
  SqlFirm db("devices-stavhot-sql-day",
             "CREATE TABLE skl_dokl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, f_timestamp timestamp NOT "
             "NULL, pr_vyd nchar(1), druh_poh nchar(2), datum date, kasa nvarchar(5), pr_cenadph decimal(12,2))");
  for (auto [when, value] : {std::pair{kNoon, 12.5}, std::pair{tomorrow, 5.0}})
    db.put("INSERT INTO skl_dokl (pr_vyd, druh_poh, datum, kasa, pr_cenadph) VALUES (?a, ?b, ?c, ?d, ?e)",
           {Value::character("V"), Value::character("02"), Value::date(xb::ttod(when)), Value::character("01"),
            Value::number(value)});
  stavhot s;
  s.ckasy = "01";
  s.dtrzba();
  EXPECT_DOUBLE_EQ(s.ndtrzba, 12.5);
}

// "K1" is the beginning of "K10", so a comparison that stops at the end of the shorter text would
// archive both registers.
TEST(Stavhot, ClosingARegisterStoredWithTrailingBlanksArchivesOnlyItsRows) {
  DbfFirm f;
  using xb::dbf::field;
  // Replaces the fixture's money table. kasa is four wide, so "K1" is stored with two blanks
  // behind it.
  xb::createTableWithRows(f.dir.str("s_peniaze.dbf"),
                          {field("kasa", 'C', 4), field("username", 'C', 10), field("datcas", 'T'),
                           field("vklad", 'N', 12, 2), field("vyber", 'N', 12, 2), field("archiv", 'L'),
                           field("cikarta", 'L')},
                          {{Value::character("K1  "), Value::character("ADMIN"), Value::datetime(at(9, 0)),
                            Value::number(10.004), Value::number(0), Value::logical(false), Value::logical(false)},
                           {Value::character("K10 "), Value::character("ADMIN"), Value::datetime(at(9, 0)),
                            Value::number(50), Value::number(0), Value::logical(false), Value::logical(false)}});
  f.s->ckasy = "K1";
  // Makes the closing skip its own reading of the state and use nstavhot as set here. That is why
  // 33.333 is carried, cut to 33.33 by rounding to cents, and not the 10 in the log.
  f.s->lziststav = false;
  f.s->nstavhot = 33.333;
  ASSERT_TRUE(f.s->uzavierka());
  auto m = f.money();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_TRUE(m[0].archiv);
  EXPECT_FALSE(m[1].archiv);  // "K10" is another register
  EXPECT_EQ(m[2].username, "PREVOD");
  EXPECT_EQ(m[2].kasa, "K1");
  EXPECT_DOUBLE_EQ(m[2].vklad, 33.33);
  // Emptying the drawer carries over 0.
  f.s->lnulujzasuvka = true;
  // The drawer is said to hold 12, so a carry-over of 0 can come just from the emptying flag.
  f.s->nstavhot = 12;
  ASSERT_TRUE(f.s->uzavierka());
  EXPECT_DOUBLE_EQ(f.money().back().vklad, 0);
}

// The same trap as on DBF, with an nchar column that pads the register on the server and a leading
// blank in the number given to stavhot.
TEST(Stavhot, SqlClosingOfARegisterStoredWithTrailingBlanksArchivesOnlyItsRows) {
  SqlFirm db("devices-stavhot-sql-k1",
             "CREATE TABLE s_peniaze (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, f_timestamp timestamp NOT "
             "NULL, kasa nchar(4), username nvarchar(10), datcas datetime, vklad decimal(12,2), vyber decimal(12,2), "
             "archiv bit, cikarta bit)");
  for (const char* kasa : {"K1  ", "K10 "})
    db.put("INSERT INTO s_peniaze (kasa, username, datcas, vklad, vyber, archiv, cikarta) VALUES (?a, ?b, ?c, ?d, ?e, "
           "?f, ?g)",
           {Value::character(kasa), Value::character("ADMIN"), Value::datetime(at(9, 0)), Value::number(10),
            Value::number(0), Value::logical(false), Value::logical(false)});
  stavhot s;
  s.ckasy = " K1";
  // This firm has no skl_dokl table, so reading the state first could not work; the closing has to
  // take the 12.346 below, which is carried as 12.35.
  s.lziststav = false;
  s.nstavhot = 12.346;
  ASSERT_TRUE(s.uzavierka());
  // Ordering by the identity column gives the rows as they were inserted, so the carry-over is the
  // third.
  ASSERT_EQ(xb::odbc::exec(db.h, "SELECT kasa, username, vklad, archiv FROM s_peniaze ORDER BY id_riadok", "rows"), 1);
  const auto* rs = xb::odbc::result("rows");
  ASSERT_EQ(rs->rows.size(), 3u);
  EXPECT_TRUE(rs->rows[0][3].asBool());   // K1
  EXPECT_FALSE(rs->rows[1][3].asBool());  // K10
  EXPECT_EQ(xb::alltrim(rs->rows[2][0].str()), "K1");
  EXPECT_EQ(rs->rows[2][1].str(), "PREVOD");
  EXPECT_DOUBLE_EQ(rs->rows[2][2].toDouble(), 12.35);
}
