// The branch's issue export inside the communication run: TRAVKOM walks a
// "_q1" row of a SQL firm on the stand-in, takes link 1 of `terminal` and
// has the real stock procedures object send the VYD batch over the link (the
// other database attached), with the real link services; only the linked
// server test, which SQLite cannot run, is answered by script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sqlproc/tests/sqlproc_test_util.h"
#include "transfer/register.h"
#include "transfer/tests/travkom_test_util.h"
#include "transfer/trav_kom.h"
#include "xbase/data/commands.h"
#include "xbase/ui/events.h"

namespace {

using trav::sqlproctest::SyncEnv;
using xb::Value;
namespace fs = std::filesystem;

SyncEnv* gEnv = nullptr;

// The firm's connection object: both handles on the stand-in of the test.
class StandInEngine : public xb::Object {
 public:
  std::string sql_databaza, sql_password, sql_server, sql_user, text_chyby;
  bool sql_truscon = false;
  XB_OBJECT_CLASS();
};

XB_DEFINE_CLASS(StandInEngine, xb::Object, b) {
  b.prop("sql_databaza", &StandInEngine::sql_databaza).prop("sql_password", &StandInEngine::sql_password);
  b.prop("sql_server", &StandInEngine::sql_server).prop("sql_user", &StandInEngine::sql_user);
  b.prop("sql_truscon", &StandInEngine::sql_truscon).prop("text_chyby", &StandInEngine::text_chyby);
  b.method("open_database", [](StandInEngine&, std::vector<Value>&) {
    auto app = trav::oapp();
    app->sqlhndl = gEnv->open();
    app->sqlhndl2 = gEnv->open();
    return Value::logical(true);
  });
}

TEST(SendvydajeInTheRun, BranchIssuesReachTheCentreOverTheLink) {
  struct PrivateTmp {
    xbtest::TempDir tmp{"sendvydaje-tmp"};
    std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    PrivateTmp() { ::setenv("TMPDIR", tmp.str().c_str(), 1); }
    ~PrivateTmp() {
      if (saved.empty())
        ::unsetenv("TMPDIR");
      else
        ::setenv("TMPDIR", saved.c_str(), 1);
    }
  } privateTmp;
  SyncEnv env;
  gEnv = &env;
  struct Reset {
    ~Reset() {
      trav::trav_kom::resetTransfers();
      gEnv = nullptr;
    }
  } reset;
  trav::setLinkServices(nullptr);  // the real link services
  env.server->knownGap("sp_testlinkedserver");  // the parser reads no EXEC with positional arguments
  env.tables();
  const std::string b = "dbo.", c = env.other();
  env.run("INSERT INTO dbo.skl_dokl (id_dl, pr_vyd, sklad, csklad, export, blok, druh_poh, datum) VALUES "
          "('V1', 'V', '01', 'X9', 0, 0, '99', '2026-12-20'), ('P1', 'P', '01', '', 0, 0, '01', '2026-12-20')");
  env.run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, mnozstvo, pr_vyd, sklad, csklad) VALUES "
          "('V1', 'A', 2, 'V', '01', 'X9'), ('P1', 'A', 1, 'P', '01', '')");

  const fs::path firm = env.dir.path() / "FIRMA1";
  fs::create_directories(firm);
  xb::setStartFolder(env.dir.str());
  xb::os::setDefaultFolder(env.dir.str());
  trav::registerTransfer();
  travtest::registerFirmList();
  xb::registerClass<StandInEngine>("sql_engine");
  travtest::writeFirmList(env.dir.str(), {{"FIRMA1", "Firma jedna", 2, "srv", "sa", "FirmPass9"}});
  travtest::writeTravKom(env.dir.str(), {{"_q1", "FIRMA1"}});
  using xb::dbf::field;
  xb::createTableWithRows((firm / "terminal.dbf").string(),
                          {field("cislo", 'C', 5), field("sqlserver", 'C', 30), field("sqldata", 'C', 20),
                           field("sqluser", 'C', 20), field("sqlpass", 'C', 20), field("sklad", 'C', 3),
                           field("vztah", 'N', 1)},
                          {{Value::character("1"), Value::character("10.1.2.3"), Value::character("centrala"),
                            Value::character("sa"), Value::character("LinkPass8"), Value::character("01"),
                            Value::number(2)}},
                          {});
  const size_t before = env.server->sent().size();

  auto form = std::make_shared<trav::trav_kom>();
  form->Load();
  xb::forms().add(form);
  EXPECT_TRUE(form->Init());
  xb::forms().release(form.get());

  EXPECT_EQ(env.rows("SELECT id_dl, pr_vyd, sklad, export FROM " + c + "skl_dokl ORDER BY id_dl"),
            (std::vector<std::string>{"V1|V|01|0"}));
  EXPECT_EQ(env.rows("SELECT id_dl, skl_cislo, mnozstvo FROM " + c + "skl_poh ORDER BY id_dl"),
            (std::vector<std::string>{"V1|A|2"}));
  EXPECT_EQ(env.rows("SELECT id_dl, export FROM skl_dokl ORDER BY id_dl"), (std::vector<std::string>{"P1|0", "V1|1"}));
  auto linkTests = env.sentWith("sp_testlinkedserver");
  ASSERT_EQ(linkTests.size(), 1u);
  EXPECT_EQ(linkTests[0].params.at(0).value.str(), "10.1.2.3");

  // the batch went on the firm's second connection (the fifth made)
  std::vector<int> on;
  for (size_t i = before; i < env.server->sent().size(); ++i)
    if (env.server->sent()[i].sql.find("#c_vyd_h") != std::string::npos) on.push_back(env.server->sent()[i].connection);
  ASSERT_FALSE(on.empty());
  for (int id : on) EXPECT_EQ(id, 5);

  const std::string cas = xbtest::readFile(firm / "01.cas");
  EXPECT_EQ(cas.size(), 15u) << cas;
  std::string log = xbtest::readFile(env.dir.path() / "travkom.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(" - start _q1        FIRMA1 "), std::string::npos) << log;
  for (const auto& s : env.shown->shown) {
    EXPECT_EQ(s.text.find("LinkPass8"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("FirmPass9"), std::string::npos) << s.text;
  }
}

}  // namespace
