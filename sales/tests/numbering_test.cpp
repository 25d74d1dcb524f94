/*
 * Checks how the sales form proposes the next document number and how it records the one it uses.
 * With r_typfm set to FISPRO the number follows the day's highest document and its sequence goes
 * to the register's row; the memory file tests keep the last number in a .mem file. The tests seed
 * settings, tables and memory files before firm.open(), because opening the form already makes the
 * first proposal. After that they call newpokdokl(true) to record, or newpokdokl() to propose
 * again, and compare the form's fields with what is on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "sales/tests/sales_test_support.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/testing/child_holding.h"
#include "xbase/text/numbers.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"
#include "xbase/vars/errors.h"

using namespace trav;
using namespace trav::salestest;
namespace fs = std::filesystem;

namespace {

std::string memFile(SalesFirm& firm, const std::string& name) { return firm.path("system/" + name); }

// Makes the parent folder first, so a test can seed a file under system/ before the form has been
// opened. The value is saved as character, which keeps the number's digits as text.
void writeMem(const std::string& path, const std::string& var, const std::string& value) {
  fs::create_directories(fs::path(path).parent_path());
  xb::saveMemEntries(path, {{var, Value::character(value), nullptr}});
}

// The variable as RESTORE FROM gives it back.
std::string restored(const std::string& path, const std::string& var) {
  // The frame is a local scope object around the restore; the result is taken out as a std::string
  // before the frame ends.
  xb::Frame frame;
  xb::restoreMem(path, true);
  return xb::vars().get(var).str();
}

// Reads the first row, and at(0) throws when the table is empty, so a test needs a register row in
// s_kasy.dbf before it calls this.
double posldokl(SalesFirm& firm) { return xbtest::rowsOf(firm.path("s_kasy.dbf")).at(0).n("posldokl"); }

}  // namespace

TEST(RegisterNumbering, SearchMethodFollowsTheDaysDocuments) {
  {
    // On 1 January 2025 register 2 starts at 5010120001: year digit 5, month 01, day 01, register
    // 2, then the sequence 0001.
    SalesFirm firm(2025, 1, 1);
    firm.setting("r_kasa", C("2"));
    xbtest::makeTable(firm.path("s_kasy.dbf"), kasyFields(), {{{"kasa", C("2")}}});
    firm.setting("r_typfm", C("FISPRO"));
    auto f = firm.open();
    EXPECT_EQ(f->c_newpokld, "5010120001");
    EXPECT_EQ(f->Txtdoklad.Value.str(), "5010120001");
    // The form already holds sequence 1 while the table still has 0, so the two are compared
    // separately here; after recording they must agree.
    EXPECT_DOUBLE_EQ(f->Tlretax->naktdok, 1);
    EXPECT_DOUBLE_EQ(posldokl(firm), 0);  // a proposal writes nothing
  }
  struct Case {
    std::vector<std::array<const char*, 3>> docs;  // dod_list, faktura, druh_poh
    const char* want;
  };
  // The prefix for 15 March 2024 and register 1 is 403151. In the first case 0007 and the invoice
  // number 0009 carry it, while 4031410099 is the day before and 4031520050 is register 2, so the
  // next number is 0010.
  const Case cases[] = {
      {{{"4031510007", "", "02"}, {"", "4031510009", "08"}, {"4031410099", "", "02"}, {"4031520050", "", "02"}},
       "4031510010"},
      {{{"", "4031510004", "02"}}, "4031510005"},
      // An invoice number of another movement does not count.
      {{{"", "4031510004", "02"}, {"", "4031510008", "01"}}, "4031510005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // A new firm for each case keeps one case's documents out of the next one's search.
    SalesFirm firm(2024, 3, 15);
    for (auto& d : c.docs) firm.addDoklad(d[0], d[1], d[2]);
    firm.setting("r_typfm", C("FISPRO"));
    auto f = firm.open();
    EXPECT_EQ(f->c_newpokld, c.want);
    // Recording the number stores the sequence in the register's row at once.
    f->newpokdokl(true);
    // Dropping the six characters of the prefix leaves the sequence: "4031510010" gives "0010",
    // stored as 10.
    double seq = xb::val(std::string(c.want).substr(6));
    EXPECT_DOUBLE_EQ(f->Tlretax->naktdok, seq);
    EXPECT_DOUBLE_EQ(posldokl(firm), seq);
  }
}

TEST(RegisterNumbering, SqlFirmSendsThePrefixAsParameters) {
  SalesFirm firm(2024, 3, 15);
  firm.setting("r_typfm", C("FISPRO"));
  auto f = firm.open();
  // The form is opened before the SQL flag is set, so its opening proposal is made on the firm's
  // own tables and the statements checked below come from the later newpokdokl() call.
  xb::odbc::testing::StandIn server(firm.path("firma.sqlite"));
  int h = xb::odbc::attach(server.connect());
  ASSERT_GT(h, 0) << "no connection to the stand-in";
  // The last row has the highest number, 4031510011, but it is a 'P' row with movement 20. If it
  // counted, the proposal would be 4031510012 instead of 4031510010.
  for (const std::string& sql : std::vector<std::string>{"CREATE TABLE skl_dokl (dod_list nvarchar(10), faktura nvarchar(10), "
                          "pr_vyd nchar(1), druh_poh nchar(2), " + std::string(xb::odbc::testing::kFirmKeyColumns) + ")",
                          "INSERT INTO skl_dokl (dod_list, faktura, pr_vyd, druh_poh) VALUES ('4031510007', '', 'V', '02')",
                          "INSERT INTO skl_dokl (dod_list, faktura, pr_vyd, druh_poh) VALUES ('', '4031510009', 'V', '08')",
                          "INSERT INTO skl_dokl (dod_list, faktura, pr_vyd, druh_poh) VALUES ('4031510011', '', 'P', '20')"})
    ASSERT_EQ(xb::odbc::exec(h, sql), 1) << sql;
  firm.app->lsql = true;
  firm.app->sqlhndl2 = h;
  // Forgets the CREATE and INSERT statements, which also name skl_dokl and would otherwise be
  // counted as searches.
  server.clearSent();
  f->newpokdokl();
  EXPECT_EQ(f->c_newpokld, "4031510010") << xb::message();
  int searches = 0;
  for (const auto& s : server.sent()) {
    if (xb::lower(s.sql).find("skl_dokl") == std::string::npos) continue;
    ++searches;
    EXPECT_EQ(s.sql.find("403151"), std::string::npos) << "the prefix goes as a parameter: " << s.sql;
    // Both must be found in the same statement: the prefix 403151 as text and 6, its length, as a
    // number.
    bool prefix = false, length = false;
    for (const auto& p : s.params) {
      if (p.value.isText() && p.value.str() == "403151") prefix = true;
      if (p.value.isNumeric() && p.value.toDouble() == 6) length = true;
    }
    EXPECT_TRUE(prefix && length) << s.sql;
  }
  // Without this count the loop would pass even if no statement had touched skl_dokl.
  EXPECT_EQ(searches, 2);
  // Locals are destroyed in reverse order, so the server goes before the form. The flag is cleared
  // while the server still exists.
  firm.app->lsql = false;
}

TEST(RegisterNumbering, MemoryFileMethod) {
  {
    SalesFirm firm(2024, 3, 15);
    // In the memory file the number begins with the day: 15, month 03, register 1, sequence 0007.
    writeMem(memFile(firm, "pospokd.mem"), "pospokd", "150310007");
    auto f = firm.open();
    EXPECT_EQ(f->c_newpokld, "150310008");  // the start's proposal
    // Recording uses up the number already proposed: 0008 goes to the field and the file, and the
    // form moves on to propose 0009.
    f->newpokdokl(true);
    EXPECT_EQ(f->Txtdoklad.Value.str(), "150310008");
    EXPECT_EQ(restored(memFile(firm, "pospokd.mem"), "pospokd"), "150310008");
    EXPECT_EQ(f->c_newpokld, "150310009");
    // The file is the program users' alone.
    struct stat st {};
    ASSERT_EQ(::stat(memFile(firm, "pospokd.mem").c_str(), &st), 0);
    // The mask 0007 picks the permission bits of users outside the owner and group; none may be
    // set.
    EXPECT_EQ(st.st_mode & 0007, 0u);
  }
  {
    SalesFirm firm(2024, 3, 15);
    firm.setting("r_kasa", C("12"));
    // A two-character register makes the number ten characters long, 15 03 12 0005, and the
    // sequence keeps its four digits.
    writeMem(memFile(firm, "pospokd.mem"), "pospokd", "1503120005");
    auto f = firm.open();
    EXPECT_EQ(f->c_newpokld, "1503120006");
    EXPECT_EQ(restored(memFile(firm, "pospokd.mem"), "pospokd"), "1503120005");  // nothing written
  }
  {
    // No file: the series starts; the folder is made for the program's users.
    SalesFirm firm(2024, 3, 15);
    auto f = firm.open();
    EXPECT_EQ(f->c_newpokld, "150310001");
    EXPECT_EQ(f->c_newuverd, "U150310001");
    struct stat st {};
    ASSERT_EQ(::stat(firm.path("system").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0770u);
    // The card series records the proposal when it moves on.
    f->newuverdokl();
    EXPECT_EQ(f->c_newuverd, "U150310002");
    // The file gets U150310001, the number the call leaves behind, not the new proposal 0002. This
    // file lies in the firm's folder itself, not under system/.
    EXPECT_EQ(restored(firm.path("posuverd.mem"), "posuverd"), "U150310001");
  }
}

// Two registers' programs record numbers at once on the same files; one
// writer is killed in the middle. The files stay whole and the survivor's
// numbers go on.
TEST(RegisterNumbering, TwoProcessesAndAKilledWriter) {
  for (const char* family : {"RETAX", "FISPRO"}) {
    SCOPED_TRACE(family);
    SalesFirm firm(2024, 3, 15);
    firm.setting("r_typfm", C(family));
    writeMem(memFile(firm, "pospokd.mem"), "pospokd", "150310000");
    // Runs in the children, so each one opens its own form after the fork and they meet only
    // through the files.
    auto run = [&](int count) {
      auto f = firm.open();
      for (int i = 0; i < count; ++i) f->newpokdokl(true);
      f->Release();
    };
    std::vector<pid_t> kids;
    for (int k = 0; k < 2; ++k) {
      pid_t p = ::fork();
      if (p == 0) {
        // The first child records 40 numbers and ends by itself; the second has a count large
        // enough to keep it writing until it is killed. _exit then ends the child without running
        // destructors, so it neither goes on with the parent's loop nor tears down the parent's
        // firm.
        run(k == 0 ? 40 : 1000000);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
      }
      kids.push_back(p);
    }
    int status = 0;
    // Waiting for the finite child first means the kill comes after its 40 numbers are recorded.
    ASSERT_EQ(::waitpid(kids[0], &status, 0), kids[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::kill(kids[1], SIGKILL);
    ::waitpid(kids[1], &status, 0);
    // Whole files: the memory file restores, the register's row reads.
    std::string last = restored(memFile(firm, "pospokd.mem"), "pospokd");
    EXPECT_EQ(last.size(), 9u);
    EXPECT_EQ(last.substr(0, 5), "15031");
    auto rows = xbtest::rowsOf(firm.path("s_kasy.dbf"));
    ASSERT_EQ(rows.size(), 1u);
    auto f = firm.open();
    f->newpokdokl(true);
    if (std::string(family) == "RETAX") {
      // The expected number is worked out from the file, as the killed child may have stopped
      // anywhere: "150310123" gives 123, plus 1, padded to "0124", so "150310124".
      EXPECT_EQ(f->Txtdoklad.Value.str(), "15031" + xb::padl(std::to_string(int(xb::val(last.substr(5))) + 1), 4, "0"));
      EXPECT_EQ(restored(memFile(firm, "pospokd.mem"), "pospokd"), f->Txtdoklad.Value.str());
    } else {
      EXPECT_DOUBLE_EQ(posldokl(firm), 1);  // no document was saved: the day's first number again
    }
    // Sees the parent's messages only, since each child has its own copy of memory; a failure in
    // the first child shows in its exit status.
    EXPECT_TRUE(firm.boxes().empty());
  }
}

TEST(RegisterNumbering, RegisterRowLockedByAnotherProgram) {
  SalesFirm firm(2024, 3, 15);
  firm.setting("r_typfm", C("FISPRO"));
  // Limits the retries for a lock, so the recording against the held row gives up instead of
  // waiting on.
  xb::rt().set.reprocess = 2;
  auto f = firm.open();
  {
    xbtest::ChildHolding other([&] {
      // Static, so the table stays open and keeps its row lock after the lambda has returned. The
      // lock is held in another process, as another program would hold it.
      static std::unique_ptr<xb::dbf::Table> t;
      t = xb::dbf::Table::open(firm.path("s_kasy.dbf"), xb::dbf::OpenMode::Shared);
      return t->rlock(1);
    });
    ASSERT_TRUE(other.holding());
    f->newpokdokl(true);
    // The proposal stands; the row could not be written and the user is told.
    EXPECT_EQ(f->c_newpokld, "4031510001");
    EXPECT_DOUBLE_EQ(posldokl(firm), 0);
    EXPECT_EQ(firm.boxes().size(), 1u);
  }
  // The holder ended with the block above, so the row can be written. The sequence stored is 1, as
  // the failed attempt used up no number.
  f->newpokdokl(true);
  EXPECT_DOUBLE_EQ(posldokl(firm), 1);
}

// A series whose next number would not fit the document number's field, or
// whose memory file cannot be read, stops with a message: no number is cut,
// none is repeated, the file stays as it was.
TEST(RegisterNumbering, SeriesThatCannotGoOnStopsWithAMessage) {
  // Register 12 takes two of the ten characters, 4 03 15 12, and leaves three for the sequence.
  // After 998 comes 999, which still fits; after 999 would come 1000, which does not.
  for (const char* last : {"4031512998", "4031512999"}) {
    SCOPED_TRACE(last);
    SalesFirm firm(2024, 3, 15);
    firm.setting("r_kasa", C("12"));
    xbtest::makeTable(firm.path("s_kasy.dbf"), kasyFields(), {{{"kasa", C("12")}}});
    firm.addDoklad(last, "", "02");
    firm.setting("r_typfm", C("FISPRO"));
    auto f = firm.open();
    f->newpokdokl(true);
    if (std::string(last) == "4031512998") {
      EXPECT_EQ(f->c_newpokld, "4031512999");
      EXPECT_DOUBLE_EQ(posldokl(firm), 999);
      EXPECT_TRUE(firm.boxes().empty());
      continue;
    }
    EXPECT_EQ(f->c_newpokld, "");
    EXPECT_EQ(xb::rtrim(f->Txtdoklad.Value.str()), "");
    EXPECT_DOUBLE_EQ(posldokl(firm), 0);  // nothing recorded
    ASSERT_FALSE(firm.boxes().empty());
    EXPECT_EQ(firm.boxes().back().title, "Číslovanie dokladov");
    EXPECT_NE(firm.boxes().back().text.find("vyčerpaný"), std::string::npos) << firm.boxes().back().text;
  }
  struct Bad {
    const char* name;
    std::function<void(const std::string&)> write;
  };
  const Bad bad[] = {
      {"not a memory file", [](const std::string& p) { std::ofstream(p, std::ios::binary) << "\x01\x02garbage"; }},
      {"no such variable", [](const std::string& p) { writeMem(p, "ine", "150310007"); }},
      {"not a number", [](const std::string& p) { writeMem(p, "pospokd", "15031ABCD"); }},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    SalesFirm firm(2024, 3, 15);
    const std::string mem = memFile(firm, "pospokd.mem");
    // The first case writes through a plain ofstream, which does not create folders.
    fs::create_directories(fs::path(mem).parent_path());
    b.write(mem);
    const auto before = fs::file_size(mem);
    auto f = firm.open();
    // The message already comes when the form is opened, and it has to contain the path of the
    // file.
    EXPECT_EQ(f->c_newpokld, "");
    ASSERT_FALSE(firm.boxes().empty());
    EXPECT_NE(firm.boxes().back().text.find(mem), std::string::npos) << firm.boxes().back().text;
    // A second try must fail as well: falling back to 0001 would repeat numbers already given out.
    f->newpokdokl(true);
    EXPECT_EQ(f->c_newpokld, "");
    EXPECT_EQ(xb::rtrim(f->Txtdoklad.Value.str()), "");
    EXPECT_EQ(fs::file_size(mem), before);  // the file is not started again
  }
}
