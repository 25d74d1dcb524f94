/*
 * Runs obnovadat against real tables: a live set in the firm folder and a backup set in a second
 * folder, then reads the live rows back with rowsOf. Flags on a new zalohy choose the mode: none
 * replaces the live rows, limport adds to them, and laktual merges row by row on the catalogue's
 * key. The failure cases bring in another user, a process killed at its commit or a value the live
 * table does not accept. In those cases the live table has to end up exactly as it was, not half
 * changed.
 */
#include <gtest/gtest.h>

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"
#include "xbase/value/date.h"

using namespace baktest;
using trav::zalohy;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Adds the backup folder to the shared environment. A test fills both folders itself: lower-case
// file names under firm are the live tables, upper-case names under in are the copies to restore.
struct RestoreEnv : Env {
  std::string in;
  RestoreEnv() {
    in = dir / "ZALOHA";
    fs::create_directories(in);
  }
  // Gives a new object for each run, so flags and results of an earlier run in the same test
  // cannot leak into the next. The folder and lzakkontzal are assigned after Init, so nothing Init
  // sets can override them.
  std::shared_ptr<zalohy> restorer() {
    auto z = std::make_shared<zalohy>();
    z->ctypapl = "S";
    z->Init();
    z->cadrzaloha = in;
    z->lzakkontzal = true;
    return z;
  }
  // Live and backup cards share one column layout, so a difference after a run comes from the rows
  // and not from the structure.
  void cards(const std::string& path, const std::vector<std::vector<Value>>& rows) {
    table(path, {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("druh", 'C', 20), xb::dbf::field("p_ci", 'N', 10, 2),
                 xb::dbf::field("stav", 'N', 10, 2), xb::dbf::field("stav001", 'N', 10, 2)},
          rows);
  }
};

}  // namespace

// The catalogue holds two tables and only PARTNER is in use, yet DRUH_SKL must stay untouched too:
// the refusal covers the whole run, not just the busy table. The same tables then go through a
// killed run and a complete one.
TEST(Restore, FullRestoreReplacesTablesAndRefusesTablesInUse) {
  RestoreEnv e;
  e.catalogue({Cat{"DRUH_SKL"}, Cat{"PARTNER"}});
  e.cards(e.firm + "/druh_skl.dbf", {{C("000001"), C("stará"), N(1), N(5), N(5)}});
  e.cards(e.in + "/DRUH_SKL.DBF", {{C("000007"), C("nová"), N(2), N(1), N(1)}, {C("000008"), C("iná"), N(3), N(0), N(0)}});
  table(e.firm + "/partner.dbf", {xb::dbf::field("partner", 'C', 6)}, {{C("000001")}});
  table(e.in + "/PARTNER.DBF", {xb::dbf::field("partner", 'C', 6)}, {{C("000002")}});
  {
    // Lives only to the end of this block. The runs further down need the table free again, so
    // they must stay outside it.
    OtherUser other(e.firm + "/partner.dbf", 0, e.dir.str());
    auto z = e.restorer();
    EXPECT_FALSE(z->obnovadat());
    ASSERT_EQ(e.shown->shown.size(), 1u);
    EXPECT_EQ(e.shown->shown[0].text, "S údajmi pracujú iní používatelia, obnova nie je možná...");
    EXPECT_EQ(e.shown->shown[0].title, "Obnova údajov zo zálohy");
    xb::session().closeTables();
    EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"skl_cislo"}), (Rows{{"000001"}}));
    EXPECT_EQ(rowsOf(e.firm + "/partner.dbf", {"partner"}), (Rows{{"000001"}}));
  }
  // a writer killed before its commit leaves the table as it was
  EXPECT_EQ(killedAtCommit([&] { e.restorer()->obnovadat(); }), 9);
  EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"skl_cislo"}), (Rows{{"000001"}}));
  // The killed run left the tables usable: a plain second attempt succeeds without any repair step
  // in between.
  auto z = e.restorer();
  EXPECT_TRUE(z->obnovadat());
  EXPECT_TRUE(z->lretval);
  EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"skl_cislo", "druh"}), (Rows{{"000007", "nová"}, {"000008", "iná"}}));
  EXPECT_EQ(rowsOf(e.firm + "/partner.dbf", {"partner"}), (Rows{{"000002"}}));
  auto c = xb::DbfCursor::open(e.firm + "/druh_skl.dbf", xb::dbf::OpenMode::ReadOnly, true);
  // reccount also counts rows that are only marked as deleted. Had the one old card merely been
  // marked, the count would be 3 here.
  EXPECT_EQ(c->reccount(), 2u);  // the old rows are gone for good
}

// The backup row 000009 is acceptable and comes before the one with the NULL, so the append can
// fail after work has been done. Neither the new row nor the loss of the two old rows may remain.
TEST(Restore, FailingAppendLeavesTheTableAsBefore) {
  RestoreEnv e;
  e.catalogue({Cat{"PARTNER"}});
  table(e.firm + "/partner.dbf", {xb::dbf::field("partner", 'C', 6), xb::dbf::field("nazov", 'C', 10)},
        {{C("000001"), C("Prvý")}, {C("000002"), C("Druhý")}});
  // the copy holds a NULL that the live table does not allow
  table(e.in + "/PARTNER.DBF", {xb::dbf::field("partner", 'C', 6), xb::dbf::field("nazov", 'C', 10, 0, true)},
        {{C("000009"), C("Nový")}, {C("000010"), Value::null(xb::Kind::Character)}});
  auto z = e.restorer();
  EXPECT_FALSE(z->obnovadat());
  EXPECT_FALSE(z->lretval);
  EXPECT_EQ(rowsOf(e.firm + "/partner.dbf", {"partner", "nazov"}), (Rows{{"000001", "Prvý"}, {"000002", "Druhý"}}));
  ASSERT_FALSE(e.shown->shown.empty());
  // The last message has to name the table and say that it is unchanged, so the user knows that
  // the old data is still there.
  EXPECT_NE(e.shown->shown.back().text.find("PARTNER"), std::string::npos);
  EXPECT_NE(e.shown->shown.back().text.find("nezmenené"), std::string::npos);
}

// Calls the two steps of a restore by hand, because the state between them cannot be seen through
// obnovadat. table_pack empties the table, and when table_append then fails it has to bring back
// the rows that the earlier call removed.
TEST(Restore, EmptiedTableIsPutBackWhenItsAppendFails) {
  RestoreEnv e;
  e.catalogue({Cat{"PARTNER"}});
  table(e.firm + "/partner.dbf", {xb::dbf::field("partner", 'C', 6), xb::dbf::field("nazov", 'C', 10)},
        {{C("000001"), C("Prvý")}});
  table(e.in + "/PARTNER.DBF", {xb::dbf::field("partner", 'C', 6), xb::dbf::field("nazov", 'C', 10, 0, true)},
        {{C("000010"), Value::null(xb::Kind::Character)}});
  auto z = e.restorer();
  ASSERT_TRUE(z->table_pack("PARTNER"));
  EXPECT_TRUE(rowsOf(e.firm + "/partner.dbf", {"partner"}).empty());
  EXPECT_FALSE(z->table_append("PARTNER"));
  EXPECT_EQ(rowsOf(e.firm + "/partner.dbf", {"partner", "nazov"}), (Rows{{"000001", "Prvý"}}));
}

// New keys continue from the highest live key, not from the last row or the row count. The highest
// is 250, in the middle row, so the backup's keys 1 and 2 become 251 and 252 while the live rows
// keep theirs.
TEST(Restore, ImportRenumbersSurrogateKeys) {
  RestoreEnv e;
  Cat d{"DOKLADY"};
  d.primkey = "PRIMKEY";
  e.catalogue({d});
  table(e.firm + "/doklady.dbf", {xb::dbf::field("primkey", 'I', 4), xb::dbf::field("text", 'C', 10)},
        {{Value::integer(7), C("a")}, {Value::integer(250), C("b")}, {Value::integer(12), C("c")}});
  table(e.in + "/DOKLADY.DBF", {xb::dbf::field("primkey", 'I', 4), xb::dbf::field("text", 'C', 10)},
        {{Value::integer(1), C("x")}, {Value::integer(2), C("y")}});
  auto z = e.restorer();
  // With limport alone the live rows stay and the backup rows are added after them.
  z->limport = true;
  EXPECT_TRUE(z->obnovadat());
  EXPECT_EQ(rowsOf(e.firm + "/doklady.dbf", {"primkey", "text"}),
            (Rows{{"7", "a"}, {"250", "b"}, {"12", "c"}, {"251", "x"}, {"252", "y"}}));
}

// With lvymena an import replaces whole orders: each id_obj found in the backup loses all its live
// lines before the new ones go in. OBJ1 has two live lines and one in the backup, so it ends with
// one; OBJ2 is not in the backup and is left alone.
TEST(Restore, ImportOfOrderLinesIsAllOrNothing) {
  RestoreEnv e;
  Cat p{"O_POLOZKY"};
  e.catalogue({p});
  std::vector<xb::FieldDef> f = {xb::dbf::field("id_obj", 'C', 10), xb::dbf::field("text", 'C', 10)};
  table(e.firm + "/o_polozky.dbf", f, {{C("OBJ1"), C("stará 1")}, {C("OBJ1"), C("stará 2")}, {C("OBJ2"), C("iná")}});
  table(e.in + "/O_POLOZKY.DBF", f, {{C("OBJ1"), C("nová")}});
  {
    // another user holds a line of the order that the import replaces
    OtherUser other(e.firm + "/o_polozky.dbf", 2, e.dir.str());
    // Limits the run to one lock attempt, so it gives up on the held row instead of waiting for
    // it.
    xb::rt().set.reprocess = 1;
    auto z = e.restorer();
    z->limport = true;
    z->lvymena = true;
    // The held row is the second line of OBJ1, so the first could already have been dealt with
    // when the lock fails. All three lines must still be there.
    EXPECT_FALSE(z->obnovadat());
    EXPECT_EQ(rowsOf(e.firm + "/o_polozky.dbf", {"id_obj", "text"}),
              (Rows{{"OBJ1", "stará 1"}, {"OBJ1", "stará 2"}, {"OBJ2", "iná"}}));
  }
  // killed before its commit: as before
  EXPECT_EQ(killedAtCommit([&] {
              auto k = e.restorer();
              k->limport = k->lvymena = true;
              k->obnovadat();
            }),
            9);
  EXPECT_EQ(rowsOf(e.firm + "/o_polozky.dbf", {"id_obj", "text"}),
            (Rows{{"OBJ1", "stará 1"}, {"OBJ1", "stará 2"}, {"OBJ2", "iná"}}));
  auto z = e.restorer();
  z->limport = true;
  z->lvymena = true;
  EXPECT_TRUE(z->obnovadat());
  // OBJ2 now comes first because the new OBJ1 line is appended, not written into the place of an
  // old one.
  EXPECT_EQ(rowsOf(e.firm + "/o_polozky.dbf", {"id_obj", "text"}), (Rows{{"OBJ2", "iná"}, {"OBJ1", "nová"}}));
}

// Follows one pair of tables through successive merges, so each step starts from the rows the
// previous one left.
TEST(Merge, CardsKeepTheirStockAndPartnersWiden) {
  RestoreEnv e;
  Cat k{"DRUH_SKL"};
  k.aktual = true, k.kluc = "skl_cislo";
  Cat p{"PARTNER"};
  p.aktual = true, p.kluc = "partner";
  e.catalogue({k, p});
  // The value 001 is the suffix of the card column stav001, which has to be treated as stock just
  // like stav.
  table(e.firm + "/sklady.dbf", {xb::dbf::field("sklad", 'C', 3)}, {{C("001")}});
  e.cards(e.firm + "/druh_skl.dbf", {{C("000001"), C("stará"), N(1), N(5), N(5)}});
  e.cards(e.in + "/DRUH_SKL.DBF", {{C("000001"), C("nová"), N(9), N(77), N(77)}, {C("000002"), C("ďalšia"), N(3), N(4), N(4)}});
  table(e.firm + "/partner.dbf", {xb::dbf::field("partner", 'C', 6), xb::dbf::field("nazov", 'C', 10)},
        {{C("001234"), C("starý")}});
  table(e.in + "/PARTNER.DBF", {xb::dbf::field("partner", 'C', 4), xb::dbf::field("nazov", 'C', 10)},
        {{C("1234"), C("nový")}, {C("5678"), C("druhý")}});
  // Equals the width of the live partner column. The backup's keys have four characters and are
  // filled with zeros on the left: 1234 becomes 001234 and finds the live row, while 5678 becomes
  // 005678 and is added.
  e.app->npmpartner = 6;
  auto z = e.restorer();
  z->laktual = true;
  z->limport = true;
  EXPECT_TRUE(z->obnovadat());
  // Card 000001 takes the name and the price 9 but keeps its stock of 5 instead of 77. Card 000002
  // is new and starts with stock 0, not the backup's 4.
  EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"skl_cislo", "druh", "p_ci", "stav", "stav001"}),
            (Rows{{"000001", "nová", "9", "5", "5"}, {"000002", "ďalšia", "3", "0", "0"}}));
  EXPECT_EQ(rowsOf(e.firm + "/partner.dbf", {"partner", "nazov"}), (Rows{{"001234", "nový"}, {"005678", "druhý"}}));
  // with lsklstavy the stock comes along
  auto s = e.restorer();
  s->laktual = s->limport = s->lsklstavy = true;
  EXPECT_TRUE(s->obnovadat());
  EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"skl_cislo", "stav", "stav001"}),
            (Rows{{"000001", "77", "77"}, {"000002", "4", "4"}}));
  // another user holding the card that the merge overwrites: nothing changes
  e.cards(e.in + "/DRUH_SKL.DBF", {{C("000002"), C("nová 2"), N(1), N(1), N(1)}, {C("000001"), C("zamknutá"), N(1), N(1), N(1)}});
  {
    // Row 1 is card 000001, which the backup lists second. The change to 000002 comes first and
    // must be undone when the lock on 000001 cannot be had.
    OtherUser other(e.firm + "/druh_skl.dbf", 1, e.dir.str());
    xb::rt().set.reprocess = 1;
    auto l = e.restorer();
    l->laktual = l->limport = true;
    EXPECT_FALSE(l->obnovadat());
    EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"druh"}), (Rows{{"nová"}, {"ďalšia"}}));
  }
  // a merge killed before its commit changes nothing
  e.cards(e.in + "/DRUH_SKL.DBF", {{C("000001"), C("zabitá"), N(1), N(1), N(1)}});
  EXPECT_EQ(killedAtCommit([&] {
              auto k2 = e.restorer();
              k2->laktual = k2->limport = true;
              k2->obnovadat();
            }),
            9);
  EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"druh"}), (Rows{{"nová"}, {"ďalšia"}}));
}

// Each case merges one backup row, stav R, over one live row, stav L, with the version check on.
// The letter left in the live table tells which side won.
TEST(Merge, OverwriteRuleCases) {
  RestoreEnv e;
  Cat z{"ZAKAZKA"};
  z.aktual = true, z.kluc = "zakazka";
  e.catalogue({z});
  // Answers the collision question in place of the user and counts how often it is put, so a case
  // can also require that nobody is asked.
  struct Host : zalohy {
    int answer = 1, asked = 0;
    int e_aktkolizia(const std::string& kluc) override {
      ++asked;
      EXPECT_EQ(kluc, "zakazka");
      return answer;
    }
  };
  // The time part is in milliseconds: hour 10 gives 36000000. The day is the same throughout, so
  // only the hour decides which row is newer.
  auto at = [](int h) { return Value::datetime(xb::datetimeFrom(xb::julianFromYmd(2026, 5, 1), int64_t(h) * 3600000)); };
  std::vector<xb::FieldDef> f = {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("stav", 'C', 1),
                                 xb::dbf::field("caszmeny", 'T', 8), xb::dbf::field("uzivatel", 'C', 10)};
  struct Case {
    const char* name;
    bool withTime;
    int localHour, remoteHour;
    std::string localUser, remoteUser;
    double terminal;
    std::string admins;
    int answer;
    bool overwritten;
    int asked;
  };
  // Names in admins are split at commas, trimmed and compared without case, so "adam, Eva "
  // contains eva. Only whole names count: "a" is not found in "adam,eva", and the gap in
  // "adam,,eva" does not match an empty user.
  const std::vector<Case> cases = {
      {"no change time in the backup", false, 10, 0, "eva", "eva", 1, "", 1, true, 0},
      {"same user and time", true, 10, 10, "eva", "eva", 1, "", 1, false, 0},
      {"subordinate: listed user wins though older", true, 10, 8, "jan", "eva", 1, "adam, Eva ", 1, true, 0},
      {"subordinate: part of a name is no name", true, 10, 8, "jan", "a", 1, "adam,eva", 1, false, 0},
      {"subordinate: empty name never matches", true, 10, 8, "jan", "", 1, "adam,,eva", 1, false, 0},
      {"subordinate: newer wins", true, 10, 12, "jan", "ivo", 1, "", 1, true, 0},
      {"master: newer, answer 2 overwrites", true, 10, 12, "jan", "ivo", 2, "", 2, true, 1},
      {"master: newer, answer 1 refuses", true, 10, 12, "jan", "ivo", 2, "", 1, false, 1},
      {"master: older refuses", true, 10, 8, "jan", "ivo", 2, "", 2, false, 0},
  };
  // Both tables are written again for each case, so an overwritten row cannot influence the next
  // one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table(e.firm + "/zakazka.dbf", f, {{C("Z1"), C("L"), at(c.localHour), C(c.localUser)}});
    // Without the time and user columns in the backup there is nothing to compare, and the row is
    // taken over without a question.
    if (c.withTime)
      table(e.in + "/ZAKAZKA.DBF", f, {{C("Z1"), C("R"), at(c.remoteHour), C(c.remoteUser)}});
    else
      table(e.in + "/ZAKAZKA.DBF", {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("stav", 'C', 1)},
            {{C("Z1"), C("R")}});
    auto h = std::make_shared<Host>();
    h->ctypapl = "S";
    h->Init();
    h->cadrzaloha = e.in;
    h->lzakkontzal = h->laktual = h->limport = h->lkontrolaverzie = true;
    h->ntypterminalu = c.terminal;
    h->cuseradmin = c.admins;
    h->answer = c.answer;
    // Keeping the local row is a valid outcome of the check and not an error, so the run succeeds
    // in the refusing cases too.
    EXPECT_TRUE(h->obnovadat());
    EXPECT_EQ(rowsOf(e.firm + "/zakazka.dbf", {"stav"}), (Rows{{c.overwritten ? "R" : "L"}}));
    EXPECT_EQ(h->asked, c.asked);
  }
}

// Neither folder holds a DRUH_SKL table, so the run has nothing to merge. Starting with lretval at
// true shows that the run clears the flag itself and does not just leave it alone.
TEST(Restore, NoMergeIsNoSuccess) {
  RestoreEnv e;
  e.catalogue({Cat{"DRUH_SKL"}});
  auto z = e.restorer();
  z->lretval = true;  // left over from an earlier run
  z->llenrozpak = true;
  EXPECT_FALSE(z->obnovadat());
  EXPECT_FALSE(z->lretval);
}
