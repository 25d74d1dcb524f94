// The communication program as a process of its own on a SQL firm: the
// program's code, built with the firm's connections going to the SQL Server
// stand-in over SQLite files, walks a "_q1" row and has the stock procedures
// send the branch's issues (VYD) to the centre over the link of `terminal`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sqlproc/tests/sqlproc_test_util.h"
#include "transfer/tests/travkom_test_util.h"
#include "xbase/data/commands.h"
#include "xbase/os/process.h"

namespace {

using trav::sqlproctest::SyncEnv;
using xb::Value;
namespace fs = std::filesystem;

struct Sent {
  int connection = 0;
  std::string sql;
};

// The statements the program sent, as its record file lists them; `failed`
// when the T-SQL check rejected one.
std::vector<Sent> readRecord(const fs::path& path, bool& failed) {
  std::vector<Sent> out;
  std::istringstream in(xbtest::readFile(path));
  std::string line;
  failed = false;
  while (std::getline(in, line)) {
    if (line == "!failure") {
      failed = true;
      continue;
    }
    size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      ADD_FAILURE() << "record line without a tab: " << line;
      continue;
    }
    out.push_back({std::stoi(line.substr(0, tab)), line.substr(tab + 1)});
  }
  return out;
}

TEST(TravKomStandIn, SqlFirmSendsIssuesToTheCentre) {
  SyncEnv env;
  env.tables();
  const std::string c = env.other();
  env.run("INSERT INTO dbo.skl_dokl (id_dl, pr_vyd, sklad, csklad, export, blok, druh_poh, datum) VALUES "
          "('V1', 'V', '01', 'X9', 0, 0, '99', '2026-12-20'), ('P1', 'P', '01', '', 0, 0, '01', '2026-12-20'), "
          "('V2', 'V', '02', '', 0, 0, '99', '2026-12-20')");
  env.run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, mnozstvo, pr_vyd, sklad, csklad) VALUES "
          "('V1', 'A', 2, 'V', '01', 'X9'), ('P1', 'A', 1, 'P', '01', ''), ('V2', 'B', 4, 'V', '02', '')");

  const fs::path start = env.dir.path(), firm = start / "FIRMA1";
  fs::create_directories(firm);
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

  // started as "travkom", the name that selects the TRAVKOM rows and names the logs
  xbtest::TempDir bin("travkom-standin-bin"), tmp("travkom-standin-tmp");
  fs::create_symlink(fs::path(XB_BINARY_DIR) / "apps/travkom/travkom_standin", bin.path() / "travkom");
  xb::os::RunOptions o;
  o.folder = start.string();
  o.extraEnv = {"TMPDIR=" + tmp.str(), "TRAVKOM_STANDIN_DB=" + env.dir.str("firma.db"),
                "TRAVKOM_STANDIN_LINKED=" + env.linkName + "|" + env.otherDb + "|" + env.dir.str("other.db"),
                "TRAVKOM_STANDIN_RECORD=" + tmp.str("record.txt")};
  // the program's stand-in reaches this test's server
  if (const char* pg = std::getenv("XB_STANDIN_PG")) o.extraEnv.push_back(std::string("XB_STANDIN_PG=") + pg);
  o.stdoutFile = tmp / "stdout.txt";
  o.stderrFile = tmp / "stderr.txt";
  auto r = xb::os::runProgram({(bin.path() / "travkom").string()}, 60000, o);
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_TRUE(r.finished) << "travkom_standin did not end in time";
  const std::string messages = fs::exists(start / "travkom-messages.log") ? xbtest::readFile(start / "travkom-messages.log") : "";
  EXPECT_EQ(r.exitCode, 0) << messages << xbtest::readFile(tmp / "stdout.txt") << xbtest::readFile(tmp / "stderr.txt");

  // the centre got warehouse 01's issue and its line; the branch marked exactly it
  EXPECT_EQ(env.rows("SELECT id_dl, pr_vyd, sklad, export FROM " + c + "skl_dokl ORDER BY id_dl"),
            (std::vector<std::string>{"V1|V|01|0"}));
  EXPECT_EQ(env.rows("SELECT id_dl, skl_cislo, mnozstvo FROM " + c + "skl_poh ORDER BY id_dl"),
            (std::vector<std::string>{"V1|A|2"}));
  EXPECT_EQ(env.rows("SELECT id_dl, export FROM skl_dokl ORDER BY id_dl"),
            (std::vector<std::string>{"P1|0", "V1|1", "V2|0"}));

  // the batch went on the firm's second connection; the link was tested once
  bool failed = true;
  auto sent = readRecord(tmp / "record.txt", failed);
  EXPECT_FALSE(failed) << xbtest::readFile(tmp / "stdout.txt");
  std::vector<int> on;
  int linkTests = 0;
  for (const auto& s : sent) {
    if (s.sql.find("#c_vyd_h") != std::string::npos) on.push_back(s.connection);
    linkTests += s.sql.find("sp_testlinkedserver") != std::string::npos;
  }
  ASSERT_FALSE(on.empty()) << "no VYD batch sent";
  for (int id : on) EXPECT_EQ(id, 2);
  EXPECT_EQ(linkTests, 1);

  // the duration file of warehouse 01 and the run log's one line
  const std::string cas = xbtest::readFile(firm / "01.cas");
  EXPECT_EQ(cas.size(), 15u) << cas;
  EXPECT_EQ(cas.find('\n'), std::string::npos);
  EXPECT_EQ(xb::alltrim(cas).find('.'), xb::alltrim(cas).size() - 7) << cas;
  const std::string log = xbtest::readFile(start / "travkom.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(" - start _q1        FIRMA1 "), std::string::npos) << log;
  EXPECT_EQ(messages.find("LinkPass8"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("FirmPass9"), std::string::npos) << messages;
}

}  // namespace
