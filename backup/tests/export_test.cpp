/*
 * Runs backups, exports and restore checks on small firms in a scratch folder and reads back the
 * copies, the marks in the source table and the DATZAL.MEM marker. An export copies the orders not
 * yet marked together with their child rows, and marks the orders once the medium step has
 * succeeded; the tests break that sequence at different points and check that no mark is left
 * behind. Message boxes go to a recording presenter, so answers are queued before the call that
 * asks. Settings such as the target folder are given to the zalohy object after Init and before
 * the run.
 */
#include <gtest/gtest.h>

#include <regex>

#include "xbase/value/date.h"

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"
#include "xbase/archive/cab_archive.h"
#include "xbase/vars/memfile.h"

using namespace baktest;
using trav::zalohy;

namespace {

// A firm with orders and their lines, tied together in the catalogue: O_POLOZKY names ZAKAZKA as
// its parent through nadralias and the joining field through nkluc. Z3 starts out marked as
// exported, so a normal export takes Z1 and Z2, and of the three lines just the two that belong to
// Z1.
struct ExportEnv : Env {
  std::string zak, pol;
  ExportEnv() {
    Cat z{"ZAKAZKA"};
    z.exportFlag = true;
    Cat p{"O_POLOZKY"};
    p.exportFlag = true, p.nkluc = "zakazka", p.nadralias = "ZAKAZKA";
    catalogue({z, p});
    zak = firm + "/zakazka.dbf";
    pol = firm + "/o_polozky.dbf";
    table(zak, {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("stav", 'C', 1), xb::dbf::field("export", 'L', 1)},
          {{C("Z1"), C("P"), L(false)}, {C("Z2"), C("R"), L(false)}, {C("Z3"), C("K"), L(true)}});
    table(pol, {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("text", 'C', 10)},
          {{C("Z1"), C("a")}, {C("Z3"), C("b")}, {C("Z1"), C("c")}});
  }
  std::shared_ptr<zalohy> exporter(const std::string& folder) {
    auto z = std::make_shared<zalohy>();
    z->lexport = true;
    z->ctypapl = "S";
    z->Init();
    z->cadrzaloha = folder;
    // Lets a test export into the same folder repeatedly; the folder backup test below leaves this
    // off and is asked before overwriting.
    z->lzakkontzal = true;
    return z;
  }
  // Joins key and mark into one string per order, such as "Z1.F." for not exported and "Z3.T." for
  // exported.
  std::vector<std::string> marks() {
    std::vector<std::string> out;
    for (auto& r : rowsOf(zak, {"zakazka", "export"})) out.push_back(r[0] + r[1]);
    return out;
  }
};

std::vector<xb::MemEntry> marker(const std::string& path) { return xb::decodeMem(xbtest::readFile(path)); }

// The result points into the vector passed in, so that vector has to outlive it. A missing name
// gives nullptr, and names are compared exactly, in lower case as the marker holds them.
const xb::Value* var(const std::vector<xb::MemEntry>& m, const std::string& n) {
  for (const auto& e : m)
    if (e.name == n) return &e.value;
  return nullptr;
}

}  // namespace

TEST(Export, MarksRowsOnceAndRepeatsOnRequest) {
  ExportEnv e;
  std::string out = e.dir / "EXP";
  fs::create_directories(out);
  auto z = e.exporter(out);
  ASSERT_TRUE(z->zalohadat());
  // The copies still say .F. although the source rows end up .T.: the marks are set after the rows
  // have been copied.
  EXPECT_EQ(rowsOf(out + "/ZAKAZKA.DBF", {"zakazka", "export"}),
            (std::vector<std::vector<std::string>>{{"Z1", ".F."}, {"Z2", ".F."}}));
  // the child rows of the exported orders only
  EXPECT_EQ(rowsOf(out + "/O_POLOZKY.DBF", {"zakazka", "text"}),
            (std::vector<std::vector<std::string>>{{"Z1", "a"}, {"Z1", "c"}}));
  EXPECT_EQ(e.marks(), (std::vector<std::string>{"Z1.T.", "Z2.T.", "Z3.T."}));
  auto m = marker(out + "/DATZAL.MEM");
  ASSERT_TRUE(var(m, "datco"));
  EXPECT_EQ(var(m, "datco")->str(), "E");

  // nothing new the second time
  auto again = e.exporter(out);
  ASSERT_TRUE(again->zalohadat());
  // Both tables are written again, now without rows. Every order is marked by the first run, and
  // with no parent selected no line follows.
  EXPECT_TRUE(rowsOf(out + "/ZAKAZKA.DBF", {"zakazka"}).empty());
  EXPECT_TRUE(rowsOf(out + "/O_POLOZKY.DBF", {"zakazka"}).empty());

  // a repeated export takes every row
  auto all = e.exporter(out);
  all->lexportopakuj = true;
  ASSERT_TRUE(all->zalohadat());
  // Marks are ignored here, so Z3, marked from the start, goes out too and brings its line b:
  // three orders and three lines.
  EXPECT_EQ(rowsOf(out + "/ZAKAZKA.DBF", {"zakazka"}).size(), 3u);
  EXPECT_EQ(rowsOf(out + "/O_POLOZKY.DBF", {"zakazka"}).size(), 3u);
}

TEST(Export, FailedUploadMarksNothing) {
  ExportEnv e;
  auto z = e.exporter(e.dir / "NIKAM");
  z->lftp = true;
  z->lcipak = true;  // no host with an FTP client: the upload fails
  z->cmenocab = "EXPZAK";
  EXPECT_FALSE(z->zalohadat());
  // Marking waits for the upload. Had it come earlier, Z1 and Z2 would count as exported though
  // nobody received them, and the next export would leave them out.
  EXPECT_EQ(e.marks(), (std::vector<std::string>{"Z1.F.", "Z2.F.", "Z3.T."}));
  // the archive was made; only the medium step failed
  EXPECT_TRUE(fs::exists(xb::os::resolve(z->cmenocab + "_1.cab")));
}

TEST(Export, MarksWaitForOtherUsersLockAndSurviveAKill) {
  ExportEnv e;
  std::string out = e.dir / "EXP";
  fs::create_directories(out);
  {
    // another user holds row 2: the marks are written all or none
    OtherUser other(e.zak, 2, e.dir.str());
    // The other user keeps the lock for the whole block, so a small retry count makes the export
    // give up instead of waiting.
    xb::rt().set.reprocess = 1;
    auto z = e.exporter(out);
    EXPECT_FALSE(z->zalohadat());
    // Row 1 was free to be marked but stays .F. as well, because row 2 could not be.
    EXPECT_EQ(e.marks(), (std::vector<std::string>{"Z1.F.", "Z2.F.", "Z3.T."}));
    ASSERT_FALSE(e.shown->shown.empty());
    EXPECT_NE(e.shown->shown.back().text.find("nepodarilo označiť"), std::string::npos);
  }
  // a writer killed before the commit of its marks leaves them unwritten
  int status = killedAtCommit([&] {
    auto z = e.exporter(out);
    z->zalohadat();
  });
  // Status 9 comes from the kill at the commit; a run that got past it would end differently and
  // the next check would prove nothing.
  EXPECT_EQ(status, 9);
  EXPECT_EQ(e.marks(), (std::vector<std::string>{"Z1.F.", "Z2.F.", "Z3.T."}));
  auto z = e.exporter(out);
  EXPECT_TRUE(z->zalohadat());
  EXPECT_EQ(e.marks(), (std::vector<std::string>{"Z1.T.", "Z2.T.", "Z3.T."}));
}

TEST(Backup, FolderBackupWritesCopiesAndMarker) {
  Env e;
  e.catalogue({Cat{"DRUH_SKL"}});
  table(e.firm + "/druh_skl.dbf", {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("druh", 'M', 4)},
        {{C("000001"), Value::memo("prvá karta")}, {C("000002"), Value::memo("druhá")}});
  std::string out = e.dir / "ZALOHA";
  fs::create_directories(out);
  auto z = std::make_shared<zalohy>();
  z->ctypapl = "S";
  z->Init();
  // Unlike in the export tests lzakkontzal stays off, so the second backup into this folder
  // reaches the question.
  z->cadrzaloha = out;
  ASSERT_TRUE(z->zalohadat());
  EXPECT_EQ(rowsOf(out + "/DRUH_SKL.DBF", {"skl_cislo", "druh"}),
            (std::vector<std::vector<std::string>>{{"000001", "prvá karta"}, {"000002", "druhá"}}));
  auto m = marker(out + "/DATZAL.MEM");
  ASSERT_TRUE(var(m, "datcas") && var(m, "datpno") && var(m, "datcdi") && var(m, "datco") && var(m, "datcry"));
  EXPECT_TRUE(std::regex_match(var(m, "datcas")->str(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
  EXPECT_TRUE(var(m, "datpno")->asBool());
  EXPECT_EQ(var(m, "datcdi")->str(), "1");
  // Z stands in the marker of a plain backup, where the export test above finds E.
  EXPECT_EQ(var(m, "datco")->str(), "Z");
  EXPECT_EQ(var(m, "datcry")->str(), "N");
  EXPECT_EQ(var(m, "datuse")->str(), "adam");
  EXPECT_EQ(m.front().name, "datzal");

  // a second backup there asks first; No (the preset) stops it
  e.shown->shown.clear();
  auto again = std::make_shared<zalohy>();
  again->ctypapl = "S";
  again->Init();
  again->cadrzaloha = out;
  EXPECT_FALSE(again->zalohadat());
  ASSERT_EQ(e.shown->shown.size(), 1u);
  const auto& box = e.shown->shown[0];
  EXPECT_EQ(box.title, "Kontrola záložného média");
  EXPECT_EQ(box.type, xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond);
  EXPECT_NE(box.text.find("Vo zvolenom adresári sa už záloha nachádza !"), std::string::npos);
  EXPECT_NE(box.text.find("Zálohu vytvoril         - adam"), std::string::npos);
  EXPECT_NE(box.text.find("Použitá komprimácia     - Nie"), std::string::npos);
  EXPECT_NE(box.text.find("Chcete zálohované údaje prepísať ?"), std::string::npos);
  // Yes goes on
  e.shown->answers.push_back(xb::mb::AnswerYes);
  // The same object goes on after its refusal; a new one is not needed.
  EXPECT_TRUE(again->zalohadat());
}

TEST(Backup, ExportIsNotRestoredWithoutImport) {
  ExportEnv e;
  std::string out = e.dir / "EXP";
  fs::create_directories(out);
  ASSERT_TRUE(e.exporter(out)->zalohadat());
  e.shown->shown.clear();
  auto r = std::make_shared<zalohy>();
  r->ctypapl = "S";
  r->Init();
  r->cadrzaloha = out;
  // The folder holds an export and limport is off, so the restore stops with one message and
  // without a question.
  EXPECT_FALSE(r->obnovadat());
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_NE(e.shown->shown[0].text.find("Obnoviť údaje z exportovaných údajov nie je povolené !!!"), std::string::npos);
  EXPECT_EQ(e.shown->shown[0].type, xb::mb::Ok + xb::mb::IconStop);
  EXPECT_EQ(e.shown->shown[0].title, "Kontrola záložného média");
}

TEST(Backup, NeverEmptiesTheFirmFolder) {
  Env e;
  e.catalogue({Cat{"DRUH_SKL"}});
  table(e.firm + "/druh_skl.dbf", {xb::dbf::field("skl_cislo", 'C', 6)}, {{C("000001")}});
  auto z = std::make_shared<zalohy>();
  z->ctypapl = "S";
  z->Init();
  z->cadrzaloha = e.firm;  // the firm folder itself as the target
  // Turns off the question about an existing backup, which shows that the guard of the firm folder
  // works without it.
  z->lzakkontzal = true;
  EXPECT_FALSE(z->zalohadat());
  EXPECT_TRUE(z->lprerus);
  // The row is still there: the run was broken off before the table was touched as a copy target.
  EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"skl_cislo"}).size(), 1u);
  ASSERT_FALSE(e.shown->shown.empty());
  EXPECT_EQ(e.shown->shown[0].title, "Kontrola adresára");
}

TEST(Export, SqlFirmCopiesLoseNullsAndTheRowVersion) {
  Env e;
  Cat k{"ZAKAZKA"};
  e.catalogue({k});
  e.app->lsql = true;
  auto& s = xb::session();
  s.select(s.freeArea());
  // The source is an open cursor and not a table in the firm folder. Its fields allow nulls and it
  // carries f_timestamp, neither of which may reach the copy.
  xb::Cursor& c = s.createCursor("zakazka", xb::parseFieldList("zakazka C(10) NULL, datum D NULL, f_timestamp Q(8) NULL"));
  c.append({{0, C("Z1")}, {1, Value::null(xb::Kind::Date)}, {2, Value::null(xb::Kind::Binary)}});
  c.append({{0, Value::null(xb::Kind::Character)}, {1, Value::date(xb::julianFromYmd(2026, 1, 2))}});
  auto z = std::make_shared<zalohy>();
  z->ctypapl = "S";
  z->lzrusnull = true;
  z->Init();
  std::string out = e.dir / "OUT";
  fs::create_directories(out);
  z->cadrzaloha = out;
  z->lzakkontzal = true;
  ASSERT_TRUE(z->zalohadat());
  auto copy = xb::DbfCursor::open(out + "/ZAKAZKA.DBF", xb::dbf::OpenMode::ReadOnly, true);
  EXPECT_FALSE(copy->hasField("f_timestamp"));
  for (const auto& f : copy->fields()) EXPECT_FALSE(f.nullable) << f.name;
  ASSERT_EQ(copy->reccount(), 2u);
  // Record 2 had a null key. In the copy it reads as a blank string, because the field can no
  // longer hold a null.
  copy->go(2);
  EXPECT_FALSE(copy->get(0).isNull());
  EXPECT_EQ(xb::alltrim(copy->get(0).str()), "");
}

TEST(Backup, SourceCheckOfTheRestoreForms) {
  Env e;
  std::string src = e.dir / "ZDROJ";
  fs::create_directories(src);
  auto z = std::make_shared<zalohy>();
  z->Init();
  z->zdroj = src;
  // The folder exists but has no DATZAL.MEM yet, and that is enough for a refusal.
  EXPECT_FALSE(z->kontroladisku());
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_EQ(e.shown->shown[0].title, "Obnova dát");
  EXPECT_EQ(e.shown->shown[0].text, "Adresár " + src + "\rsa na zvolenom disku nenachádza.");

  // a marker of an older packer is refused
  xb::saveMemEntries(src + "/DATZAL.MEM", {{"datzal", Value::date(xb::julianFromYmd(2020, 2, 3)), nullptr},
                                          {"datpak", L(true), nullptr}});
  e.shown->shown.clear();
  // The marker written above holds just datzal and datpak, far fewer entries than a current one,
  // and is turned down without a question.
  EXPECT_FALSE(z->kontroladisku());
  EXPECT_FALSE(z->lpovolobnovu);
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_NE(e.shown->shown[0].text.find("staršou verziou programu"), std::string::npos);

  // a current one asks; Yes allows the restore, and an import asks as one
  z->cpadr = src + "/DATZAL.MEM";
  z->lcipak = true;
  z->cadrzaloha = src;
  // Writes a current marker over the old one. Both arguments come back when it is read: "2" as
  // vldisketa and true as cidalsia.
  ASSERT_TRUE(z->zapisoznzal("2", true));
  e.shown->shown.clear();
  e.shown->answers.push_back(xb::mb::AnswerYes);
  EXPECT_TRUE(z->kontroladisku());
  EXPECT_TRUE(z->lpovolobnovu);
  EXPECT_EQ(z->vldisketa, "2");
  EXPECT_TRUE(z->cidalsia);
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_EQ(e.shown->shown[0].title, "Obnova dát");
  EXPECT_NE(e.shown->shown[0].text.find("Skutočne ich chcete obnoviť zo zálohy ?"), std::string::npos);
  // The same marker is asked about again, now under the import title. Answering No must also clear
  // lpovolobnovu, which the Yes before left true.
  z->limport = true;
  e.shown->shown.clear();
  e.shown->answers.push_back(xb::mb::AnswerNo);
  EXPECT_FALSE(z->kontroladisku());
  EXPECT_FALSE(z->lpovolobnovu);
  EXPECT_EQ(e.shown->shown[0].title, "Import údajov");
}
