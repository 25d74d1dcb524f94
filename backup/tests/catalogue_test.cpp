/*
 * Checks which catalogue rows zalohy puts into its datalist for different letters, modes and
 * switches, and then the folders Init sets, the progress assigns and two table helpers. State
 * reaches the code by two roads, fields of the zalohy object and public variables of the session,
 * and both must be in place before the call that reads them. The results are read back through the
 * session, the object's fields or the finished tables.
 */
#include <gtest/gtest.h>

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"

using namespace baktest;
using trav::zalohy;

namespace {

// The rows differ in the fields that the selection looks at, so a wrong list points at the rule
// that failed. Their order counts too, because the lists in SelectionCases are compared in this
// order.
std::vector<Cat> fixture() {
  std::vector<Cat> c;
  c.push_back({"DRUH_SKL"});
  c.back().exportFlag = true;
  c.push_back({"SKL_SKUP"});
  c.back().ciselnik = true;
  c.push_back({"ZAKAZKA"});
  c.back().trieda = "V";
  c.push_back({"PDENNIK"});
  c.back().druct = "P", c.back().trieda = "SU";
  c.push_back({"JDENNIK"});
  c.back().druct = "J", c.back().trieda = "SU";
  c.push_back({"M_KMEN"});
  c.back().trieda = "M";
  c.push_back({"UZIVATEL"});
  c.back().trieda = "K";
  c.push_back({"OBRAZKY"});
  c.back().lpicture = true;
  c.push_back({"VYPNUTA"});
  // This condition and the one on ZAPNUTA test the same variable with opposite results. With s_ako
  // at 1, "s_ako > 1" drops its row and "s_ako = 1" keeps it, so conditions that were ignored
  // would show up.
  c.back().podm = "s_ako > 1";
  c.push_back({"ZAPNUTA"});
  c.back().podm = "s_ako = 1";
  return c;
}

}  // namespace

TEST(Catalogue, SelectionCases) {
  Env e;
  e.catalogue(fixture());
  xb::vars().declarePublic("s_ako").value = N(1);
  // letter goes to ctypapl and druc to the public variable of that name, while sql is set on the
  // application object. The other switches are fields of zalohy.
  struct Case {
    const char* name;
    std::string letter, druc;
    bool zaloha, ciselnik, export_, sql, obrazky;
    std::vector<std::string> want;
  };
  // Compare neighbouring cases to see one rule at work: druc "P" lists PDENNIK and "J" lists
  // JDENNIK in its place. Letter "P" leaves just ZAKAZKA, whose trieda is "V", and export leaves
  // just DRUH_SKL, the one row with exportFlag.
  const std::vector<Case> cases = {
      // the picture row and the row whose condition is false go
      {"letter S, backup", "S", "P", true, false, false, false, false, {"DRUH_SKL", "SKL_SKUP", "PDENNIK", "ZAPNUTA"}},
      {"E is no letter", "E", "P", true, false, false, false, false,
       {"DRUH_SKL", "SKL_SKUP", "ZAKAZKA", "PDENNIK", "M_KMEN", "ZAPNUTA"}},
      {"P selects V", "P", "P", true, false, false, false, false, {"ZAKAZKA"}},
      {"single-entry firm", "S", "J", true, false, false, false, false, {"DRUH_SKL", "SKL_SKUP", "JDENNIK", "ZAPNUTA"}},
      {"restore without code lists", "S", "P", false, false, false, false, false, {"DRUH_SKL", "PDENNIK", "ZAPNUTA"}},
      {"restore with code lists", "S", "P", false, true, false, false, false,
       {"DRUH_SKL", "SKL_SKUP", "PDENNIK", "ZAPNUTA"}},
      {"export", "S", "P", true, false, true, false, false, {"DRUH_SKL"}},
      {"SQL firm without a letter", "", "P", true, false, false, true, false,
       {"DRUH_SKL", "SKL_SKUP", "ZAKAZKA", "PDENNIK", "ZAPNUTA"}},
      {"pictures wanted", "S", "P", true, false, false, false, true,
       {"DRUH_SKL", "SKL_SKUP", "PDENNIK", "OBRAZKY", "ZAPNUTA"}},
  };
  // The zalohy object is new in each round but Env is not, so lsql and druc have to be set every
  // time or the previous case's values would carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto z = std::make_shared<zalohy>();
    z->ctypapl = c.letter;
    z->lzaloha = c.zaloha;
    z->lciselnik = c.ciselnik;
    z->lexport = c.export_;
    z->lobrazky = c.obrazky;
    e.app->lsql = c.sql;
    xb::vars().declarePublic("druc").value = C(c.druc);
    ASSERT_TRUE(z->vytvorzoznamdbf());
    EXPECT_EQ(listed(), c.want);
    // a restore list carries the surrogate-key column, a backup list does not
    EXPECT_EQ(xb::session().need("datalist").hasField("primkey"), !c.zaloha && !c.letter.empty() &&
                                                                      c.letter != "E");
    // The session outlives the round's object, so an alias left open here would still be there for
    // the next case.
    EXPECT_FALSE(xb::session().used("datazal"));
  }
}

// No catalogue is created in this Env. Building the list must then fail without leaving a datalist
// behind, and the backup must report false instead of success with nothing saved.
TEST(Catalogue, MissingCatalogueGivesNoList) {
  Env e;
  auto z = std::make_shared<zalohy>();
  EXPECT_FALSE(z->vytvorzoznamdbf());
  EXPECT_FALSE(xb::session().used("datalist"));
  EXPECT_FALSE(z->zalohadat());
}

TEST(Catalogue, InitFolders) {
  Env e;
  xb::vars().declarePublic(trav::kZipPasswordSetting).value = C("tajne heslo");
  auto z = std::make_shared<zalohy>();
  // Set to true on purpose: the check for false further down then proves that Init resets the
  // flag.
  z->ltest = true;
  z->Init();
  EXPECT_EQ(z->cadrdata, e.firm);
  EXPECT_EQ(z->cadrzapak, e.firm + "\\TEMP\\ZAPAK");
  EXPECT_EQ(z->cadrzdroj, e.firm + "\\TEMP\\ZAZAL");
  EXPECT_EQ(z->cadrrozpak, e.firm + "\\TEMP\\ODZAL");
  EXPECT_EQ(z->cadrftpin, e.firm + "\\TEMP\\FTPIN");
  EXPECT_EQ(z->cadrsave, e.firm + "\\LOG\\IMPORT");
  // the whole password, not its first five characters
  EXPECT_EQ(z->cpasszip, "tajne heslo");
  EXPECT_FALSE(z->ltest);
  EXPECT_FALSE(z->lzrusnull);
  // The pack folder depends on lexport at the time Init runs, so Init has to run again after the
  // switch: ZAPAK becomes EXPPAK on the same object.
  z->lexport = true;
  xb::vars().declarePublic("zrusnull").value = C("");
  z->Init();
  EXPECT_EQ(z->cadrzapak, e.firm + "\\TEMP\\EXPPAK");
  EXPECT_TRUE(z->lzrusnull);
  // by name, as hosts and stored code reach it
  EXPECT_EQ(z->get("cadrzapak").str(), e.firm + "\\TEMP\\EXPPAK");
  auto byName = xb::createObject("zalohy");
  EXPECT_TRUE(byName->hasMethod("zapisdiskiet"));
  EXPECT_FALSE(byName->call("zapisdiskiet").asBool());
  EXPECT_FALSE(byName->call("convdoswin").asBool());
  EXPECT_FALSE(byName->call("dos_copy", {C("a"), C("b")}).asBool());
}

TEST(Catalogue, ProgressGoesThroughTheAssigns) {
  Env e;
  struct Host : zalohy {
    std::vector<double> seen;
    // The base assign runs first and stores the value, then the override records it. Both set by
    // name and setProgress must pass here, which gives 3 and then 4; a direct write to the field
    // would leave no entry.
    void nteplomer_assign(double v) override {
      zalohy::nteplomer_assign(v);
      seen.push_back(v);
    }
  };
  auto z = std::make_shared<Host>();
  z->set("nteplomer", N(3));
  z->setProgress(4);
  EXPECT_EQ(z->seen, (std::vector<double>{3, 4}));
  EXPECT_EQ(z->nteplomer, 4);
  z->set("lretval", L(true));
  EXPECT_TRUE(z->lretval);
}

TEST(Catalogue, ConvtreeBuildsTheTree) {
  Env e;
  std::string path = e.firm + "/stred.dbf";
  // The codes are stored out of order to show that the result is sorted. A key is the code with
  // "_" added, and the parent is the key of the code one character shorter: "123" gets "12_",
  // while "1" has nothing above it and gets "0_".
  table(path, {xb::dbf::field("stred", 'C', 5), xb::dbf::field("key", 'C', 7), xb::dbf::field("parent", 'C', 7)},
        {{C("123"), C(""), C("")}, {C("1"), C(""), C("")}, {C("12"), C(""), C("")}});
  auto z = std::make_shared<zalohy>();
  ASSERT_TRUE(z->convtree("stred", path));
  xb::session().closeAlias("stred");
  EXPECT_EQ(rowsOf(path, {"stred", "key", "parent"}),
            (std::vector<std::vector<std::string>>{{"1", "1_", "0_"}, {"12", "12_", "1_"}, {"123", "123_", "12_"}}));
  // the rows were rewritten, not added: nothing deleted is left behind
  auto c = xb::DbfCursor::open(path, xb::dbf::OpenMode::ReadOnly, true);
  EXPECT_EQ(c->reccount(), 3u);
}

TEST(Catalogue, KontroladuplicityKeepsTheFirstOfEachKey) {
  Env e;
  std::string path = e.firm + "/work.dbf";
  // Column n tells rows with equal keys apart. Five rows with two keys mean three duplicates: 1
  // and 3 stay, while 2, 4 and 5 move to DELWORK.DBF.
  table(path, {xb::dbf::field("kod", 'C', 3), xb::dbf::field("n", 'N', 3)},
        {{C("A"), N(1)}, {C("A"), N(2)}, {C("B"), N(3)}, {C("B"), N(4)}, {C("B"), N(5)}});
  xb::UseOptions o;
  o.table = path;
  o.alias = "work";
  o.newArea = true;
  o.exclusive = true;
  xb::session().use(o);
  struct Host : zalohy {
    std::vector<std::string> texts;
    void zmentext(const std::string& t) override { texts.push_back(t); }
  };
  auto z = std::make_shared<Host>();
  z->Init();
  z->pomalias = "work";
  EXPECT_EQ(z->kontroladuplicity("kod"), 3);
  EXPECT_EQ(z->texts, std::vector<std::string>{"integrita..."});
  xb::session().closeAlias("work");
  EXPECT_EQ(rowsOf(path, {"kod", "n"}), (std::vector<std::vector<std::string>>{{"A", "1"}, {"B", "3"}}));
  auto c = xb::DbfCursor::open(path, xb::dbf::OpenMode::ReadOnly, true);
  // The record count includes rows merely marked as deleted, so 2 shows that the duplicates have
  // left the file physically.
  EXPECT_EQ(c->reccount(), 2u);
  c->close();
  std::string del = xb::os::resolve(z->cadrconvdos + "\\DELWORK.DBF");
  EXPECT_EQ(rowsOf(del, {"kod", "n"}), (std::vector<std::vector<std::string>>{{"A", "2"}, {"B", "4"}, {"B", "5"}}));
}
