// The stock period closing on real DBF files: carry-over rows per item,
// warehouse, key and price; the refusals that leave both tables byte for
// byte; a second program holding the movements; a closing killed part-way;
// the packaging account; the stock at an inventory date; and the dialog of
// the issue to production driven as a person would.
#include "stockui/uzavskl.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ui/model/form.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/table.h"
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

// Dates are day numbers, so kClose - 20 is twenty days before the closing. The carry-over date is
// the day after it; equal dates are refused, as a later test shows.
const int32_t kClose = xb::makeDate(2026, 6, 30);
const int32_t kCarry = xb::makeDate(2026, 7, 1);

Value C(const std::string& s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value D(int32_t j) { return Value::date(j); }
Value L(bool b) { return Value::logical(b); }

// The order of the fields matters beyond this function: mv fills them by position, make reads the
// date as r[3], and the inventory test appends a row by index.
std::vector<xb::FieldDef> movementFields() {
  using xb::dbf::field;
  return {field("skl_cislo", 'C', 6),    field("sklad", 'C', 3),        field("kluc", 'C', 10),
          field("datum", 'D'),           field("mnozstvo", 'N', 12, 3), field("pr_vyd", 'C', 1),
          field("nak_cena", 'N', 12, 4), field("pr_cena", 'N', 12, 2),  field("druh_poh", 'N', 2),
          field("dod_list", 'C', 10),    field("ob_partner", 'C', 4),   field("zauct", 'L'),
          field("faktura", 'C', 10)};
}
// skl_cislo, sklad, kluc, datum, mnozstvo, pr_vyd, nak_cena, druh_poh, dod_list, ob_partner
std::vector<Value> mv(const char* item, const char* sklad, const char* kluc, int32_t d, double q, const char* dir,
                      double price, int kind, const char* doc = "D1", const char* partner = "0001") {
  // The fixed values differ from those of a carry-over row on purpose of comparison: pr_cena is 12
  // where the carry-over has 0, and zauct is false where it has true.
  return {C(item), C(sklad), C(kluc), D(d),       N(q),     C(dir), N(price),
          N(12),   N(kind),  C(doc),  C(partner), L(false), C("F1")};
}

// Reads the file in binary so that no byte is translated. A file that cannot be opened gives an
// empty string.
std::string bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A firm's folder with its runtime, presenter and public variables, plus helpers that write the
// tables and read them back from disk. The tests check results through read and bytes, so what
// counts is the stored state and not a cursor left open.
struct Firm {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"stockui-closing"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  Firm(double ako = 1) { prepare(dir.str(), ako, shown); }

  // Static and given the folder by name, so that a forked child can set up its own runtime over
  // the parent's tables without making a second temporary folder.
  static void prepare(const std::string& folder, double ako, std::shared_ptr<xb::TestPresenter> p) {
    xb::os::setDefaultFolder(folder);
    xb::setPresenter(std::move(p));
    xb::vars().declarePublic("s_ako").value = N(ako);
    xb::vars().declarePublic("s_cob").value = C("9");
    xb::vars().declarePublic("zal_sub").value = C("zal_sub.dbf");
    xb::vars().declarePublic("zal_pnc").value = C("zal_pnc.dbf");
    // The period is passed to the closing in these two variables: rows up to k_dat are closed and
    // the carry-over rows are dated r_datum. Both are set before the closing object is created.
    xb::vars().declarePublic("k_dat").value = D(kClose);
    xb::vars().declarePublic("r_datum").value = D(kCarry);
  }

  // The movements of the period and after it; the saved copies hold those up
  // to the closing, as the closing form makes them.
  void make(const std::vector<std::vector<Value>>& poh, const std::vector<std::vector<Value>>& pnc) {
    xb::createTableWithRows(dir.str("skl_poh.dbf"), movementFields(), poh);
    xb::createTableWithRows(dir.str("skl_pnc.dbf"), movementFields(), pnc);
    std::vector<std::vector<Value>> upto, pncUpto;
    // An undated row has day number 0, which is not above the closing date, so it goes into the
    // saved copy along with the dated rows of the period.
    for (const auto& r : poh)
      if (r[3].julian() <= kClose) upto.push_back(r);
    for (const auto& r : pnc)
      if (r[3].julian() <= kClose) pncUpto.push_back(r);
    xb::createTableWithRows(dir.str("zal_sub.dbf"), movementFields(), upto);
    xb::createTableWithRows(dir.str("zal_pnc.dbf"), movementFields(), pncUpto);
  }
  // Seven movements and two pairing rows that between them decide each carry-over question. Item
  // 000001 has receipts at three close prices, item 000002 a receipt of 4 used up by a pairing row
  // of 4, item 000003 a movement of kind 9, and one receipt is later than the closing.
  void standard() {
    make({mv("000001", "02", "", kClose - 20, 5, "P", 10.0004, 1),
          mv("000001", "02", "", kClose - 10, 3, "P", 10.0001, 1),
          mv("000001", "02", "", kClose - 5, 2, "P", 10.002, 1), mv("000002", "01", "", kClose - 9, 4, "P", 3, 1),
          mv("000002", "01", "", kClose - 8, 4, "V", 3, 2),    // an issue: its layer parts count instead
          mv("000003", "01", "", kClose - 7, 6, "P", 1, 9),    // a transfer
          mv("000001", "02", "", kClose + 3, 1, "P", 11, 1)},  // after the closing: kept
         {mv("000002", "01", "", kClose - 8, 4, "V", 3, 2), mv("000001", "02", "", kClose + 3, 0.5, "V", 11, 2)});
  }

  struct Table {
    std::vector<std::map<std::string, Value>> rows;
    int deleted = 0;
  };
  // Opens the table in a new area under its own alias, copies the live rows and closes it again.
  // The guard keeps the selected work area as the caller had it. Rows marked as deleted are
  // counted apart, because they remain in the file until it is packed.
  Table read(const std::string& name) {
    auto& s = xb::session();
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = dir.str(name);
    o.alias = "_rd";
    o.newArea = true;
    s.use(o);
    Table t;
    xb::Cursor& c = s.need("_rd");
    for (c.goTop(); !c.eof(); c.skip()) {
      if (c.deleted()) {
        ++t.deleted;
        continue;
      }
      std::map<std::string, Value> r;
      // The names are put into lower case, so the tests can look fields up without regard to how
      // the table stores them.
      for (const auto& f : c.fields()) r[xb::lower(f.name)] = c.get(f.name);
      t.rows.push_back(r);
    }
    s.closeAlias("_rd");
    return t;
  }
  // Filters the message boxes out of whatever else the presenter has recorded.
  std::vector<std::string> boxes() const {
    std::vector<std::string> r;
    for (const auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") r.push_back(s.text);
    return r;
  }
};

// Gives an empty string for a value that is not text, so a null or a wrong type shows up as a
// failed comparison.
std::string text(const Value& v) { return v.isText() ? v.str() : std::string(); }

}  // namespace

TEST(StockClosing, CarryOverRowsPerItemWarehouseKeyAndPrice) {
  Firm f;
  f.standard();
  skluzav z;
  ASSERT_TRUE(z.uzavnorm()) << z.chyba;
  EXPECT_TRUE(z.chyba.empty());
  auto poh = f.read("skl_poh.dbf");
  // Both counts matter: no row marked as deleted may remain, which means the table has been packed
  // and not just marked.
  EXPECT_EQ(poh.deleted, 0);  // removed for good
  std::vector<std::map<std::string, Value>> carry;
  for (const auto& r : poh.rows) {
    EXPECT_GT(r.at("datum").julian(), kClose) << "a row up to the closing is left";
    if (r.at("druh_poh").toDouble() == 7) carry.push_back(r);
  }
  // 10.0004 and 10.0001 are one price at three digits, 10.002 another; the
  // item whose receipts its issues consumed, and the transfer, carry nothing.
  ASSERT_EQ(carry.size(), 2u);
  EXPECT_EQ(poh.rows.size(), 3u);  // the two carry-overs and the later receipt
  // The rows of 5 and 3 share the price 10.000 after rounding and make 8; the row of 2 at 10.002
  // stays on its own.
  EXPECT_DOUBLE_EQ(carry[0].at("mnozstvo").toDouble(), 8);
  EXPECT_DOUBLE_EQ(carry[1].at("mnozstvo").toDouble(), 2);
  for (const auto& r : carry) {
    EXPECT_EQ(text(r.at("skl_cislo")), "000001");
    EXPECT_EQ(xb::alltrim(text(r.at("dod_list"))), "Prevod02");
    EXPECT_EQ(text(r.at("pr_vyd")), "P");
    EXPECT_EQ(text(r.at("ob_partner")), "    ");  // three blanks in a field of four
    // The movements were written with pr_cena 12, so this 0 and the zauct below are set by the
    // closing and not copied from a receipt.
    EXPECT_DOUBLE_EQ(r.at("pr_cena").toDouble(), 0);
    EXPECT_TRUE(r.at("zauct").asBool());
    EXPECT_EQ(r.at("datum").julian(), kCarry);
  }
  auto pnc = f.read("skl_pnc.dbf");
  ASSERT_EQ(pnc.rows.size(), 1u);
  // Of the two pairing rows the one eight days before the closing is gone and the later one of 0.5
  // stays.
  EXPECT_EQ(pnc.rows[0].at("datum").julian(), kClose + 3);
  // The carry-over rows stay in the work table of the sums.
  EXPECT_EQ(f.read("sumpoh.dbf").rows.size(), 2u);
  // The closing has to leave the movements closed; the helper read closes just its own alias and
  // would not hide a table left open.
  EXPECT_FALSE(xb::session().used("skl_poh"));
}

TEST(StockClosing, AnUndatedMovementIsCarriedOverOnceAndRemovedOnce) {
  Firm f;
  // Items 000004 and 000006 have date 0, item 000005 is dated after the closing and must come
  // through unchanged. The pairing row of 000006 is undated too, so it has to be treated like its
  // receipt.
  f.make({mv("000004", "01", "", 0, 4, "P", 2, 1), mv("000005", "01", "", kClose + 2, 1, "P", 2, 1),
          mv("000006", "01", "", 0, 5, "P", 2, 1)},
         {mv("000006", "01", "", 0, 2, "V", 2, 2)});
  skluzav z;
  ASSERT_TRUE(z.uzavnorm()) << z.chyba;
  std::map<std::string, double> stock;
  auto poh = f.read("skl_poh.dbf");
  for (const auto& r : poh.rows) {
    EXPECT_NE(r.at("datum").julian(), 0) << "the undated row is left beside its carry-over";
    // Adding up by item makes a double count visible: an undated receipt left beside its
    // carry-over would give item 000004 a stock of 8 instead of 4.
    stock[text(r.at("skl_cislo"))] += r.at("mnozstvo").toDouble();
  }
  EXPECT_DOUBLE_EQ(stock["000004"], 4);
  EXPECT_DOUBLE_EQ(stock["000005"], 1);
  // The receipt of 5 less the pairing row of 2 leaves 3; ignoring the row would give 5 and taking
  // it twice would give 1.
  EXPECT_DOUBLE_EQ(stock["000006"], 3);  // the undated layer part of 2 taken once
  auto pnc = f.read("skl_pnc.dbf");
  EXPECT_TRUE(pnc.rows.empty());
}

TEST(StockClosing, KeysAreKeptOnlyWhenStockIsHeldPerKey) {
  // With s_ako 1 the keys A and B fall together into one row of 2 + 3 = 5 with a blank key. With 2
  // the same movements stay two rows with their keys. The firm is built anew for both values.
  for (double ako : {1.0, 2.0}) {
    SCOPED_TRACE(ako);
    Firm f(ako);
    f.make({mv("000001", "01", "A", kClose - 3, 2, "P", 5, 1), mv("000001", "01", "B", kClose - 2, 3, "P", 5, 1)}, {});
    skluzav z;
    ASSERT_TRUE(z.uzavnorm()) << z.chyba;
    auto poh = f.read("skl_poh.dbf");
    if (ako < 2) {
      ASSERT_EQ(poh.rows.size(), 1u);
      EXPECT_DOUBLE_EQ(poh.rows[0].at("mnozstvo").toDouble(), 5);
      EXPECT_EQ(xb::alltrim(text(poh.rows[0].at("kluc"))), "");
      EXPECT_EQ(xb::alltrim(text(poh.rows[0].at("dod_list"))), "Prevod01");
    } else {
      ASSERT_EQ(poh.rows.size(), 2u);
      EXPECT_EQ(xb::alltrim(text(poh.rows[0].at("kluc"))), "A");
      EXPECT_EQ(xb::alltrim(text(poh.rows[1].at("kluc"))), "B");
    }
  }
}

TEST(StockClosing, RefusedClosingLeavesBothTablesByteForByte) {
  // Each reason breaks one condition of the closing and leaves the rest of the standard data
  // intact, so a refusal can be put down to that reason.
  enum class Why { SameDate, NoPairingCopy, NoMovementCopy, HeldElsewhere, PairingHeldElsewhere };
  for (Why why :
       {Why::SameDate, Why::NoPairingCopy, Why::NoMovementCopy, Why::HeldElsewhere, Why::PairingHeldElsewhere}) {
    SCOPED_TRACE(int(why));
    Firm f;
    f.standard();
    // Taken before the condition is broken. Comparing whole files also catches a changed header or
    // a row marked and unmarked again, which a comparison of rows would miss.
    const std::string poh = bytes(f.dir.path() / "skl_poh.dbf"), pnc = bytes(f.dir.path() / "skl_pnc.dbf");
    pid_t holder = -1;
    // Two pipes keep the processes in step: through ready the child says that its table is open,
    // through go the parent tells it that it may end.
    int go[2] = {-1, -1}, ready[2] = {-1, -1};
    if (why == Why::SameDate) xb::vars().declarePublic("r_datum").value = D(kClose);
    if (why == Why::NoPairingCopy) fs::remove(f.dir.path() / "zal_pnc.dbf");
    // The file itself stays; the variable is pointed at a name that does not exist, unlike the
    // pairing copy, which is removed from the folder.
    if (why == Why::NoMovementCopy) xb::vars().declarePublic("zal_sub").value = C("nie_je.dbf");
    if (why == Why::HeldElsewhere || why == Why::PairingHeldElsewhere) {
      // Another program of the firm has the movements (or their pairing rows) open.
      ASSERT_EQ(pipe(go), 0);
      ASSERT_EQ(pipe(ready), 0);
      holder = fork();
      ASSERT_GE(holder, 0);
      if (holder == 0) {
        // Ends the child after twenty seconds if the parent does not answer, so that a broken run
        // leaves no process holding the table.
        alarm(20);
        // The child sets up its own scope and variables, so that it acts as a separate program and
        // not as a continuation of the parent's session.
        xb::RuntimeScope scope;
        Firm::prepare(f.dir.str(), 1, std::make_shared<xb::TestPresenter>());
        xb::UseOptions o;
        o.table = why == Why::HeldElsewhere ? "skl_poh" : "skl_pnc";
        // The table is opened shared, and this is already enough to refuse the closing, which
        // therefore needs the movements and the pairing rows to itself.
        o.exclusive = false;
        xb::session().use(o);
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1);
        // Ends the child on the spot, without running destructors or going on into the rest of the
        // test as a second copy of it.
        _exit(0);
      }
      char c;
      // Waits for the child's byte. Without it the closing could run before the child has opened
      // the table, and it would succeed.
      ASSERT_EQ(read(ready[0], &c, 1), 1);
    }
    skluzav z;
    // These checks are EXPECT and not ASSERT, so that after a failure the test still goes on to
    // release the child and close the pipes.
    EXPECT_FALSE(z.uzavnorm());
    EXPECT_FALSE(z.chyba.empty());
    // Exactly one box is expected, with the same text as chyba, so the user sees the reason once
    // and the caller can read it as well.
    EXPECT_EQ(f.boxes(), std::vector<std::string>{z.chyba});
    if (holder > 0) {
      char c = 'g';
      (void)!write(go[1], &c, 1);
      int status = 0;
      // Waits until the child is gone before the files are compared, so its hold on them cannot
      // affect the reading.
      waitpid(holder, &status, 0);
      for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);
    }
    EXPECT_EQ(bytes(f.dir.path() / "skl_poh.dbf"), poh);
    EXPECT_EQ(bytes(f.dir.path() / "skl_pnc.dbf"), pnc);
    EXPECT_FALSE(xb::session().used("skl_poh"));
    EXPECT_FALSE(xb::session().used("skl_pnc"));
  }
}

TEST(StockClosing, ClosingKilledPartWayIsAllOrNothing) {
  // Killed after the tables were written but before the commit mark: the
  // next user gets the period back; killed after the mark: the closing holds.
  for (int step : {1, 2}) {
    SCOPED_TRACE(step);
    Firm f;
    f.standard();
    // The rows are copied into memory before the fork, as the parent has no other record of the
    // period once the child has written.
    const auto before = f.read("skl_poh.dbf").rows;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(20);
      int rc = 99;
      try {
        xb::RuntimeScope scope;
        Firm::prepare(f.dir.str(), 1, std::make_shared<xb::TestPresenter>());
        // _exit inside the probe stops the child in the middle of the commit, with no destructor
        // or rollback of its own to tidy up, as a kill would.
        xb::setCommitProbe([step](int s) {
          if (s == step) _exit(7);
        });
        skluzav z;
        z.uzavnorm();
        rc = 0;
      } catch (...) {
        rc = 98;
      }
      _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Code 7 proves that the probe ended the child at the chosen step. A 0 would mean the closing
    // ran to its end, and 98 that it threw an exception.
    ASSERT_EQ(WEXITSTATUS(status), 7);
    // Nothing has touched the tables since the kill, so whatever has to be undone or kept must be
    // settled by this plain opening.
    auto poh = f.read("skl_poh.dbf");
    auto pnc = f.read("skl_pnc.dbf");
    if (step == 1) {
      // The seven rows must be back with their quantities in the same order, and the two pairing
      // rows with them.
      ASSERT_EQ(poh.rows.size(), before.size());
      for (size_t i = 0; i < before.size(); ++i)
        EXPECT_DOUBLE_EQ(poh.rows[i].at("mnozstvo").toDouble(), before[i].at("mnozstvo").toDouble()) << i;
      EXPECT_EQ(pnc.rows.size(), 2u);
    } else {
      // Committed: the rows are marked, the pack had not run yet.
      EXPECT_EQ(poh.rows.size(), 3u);
      EXPECT_EQ(pnc.rows.size(), 1u);
    }
    // Either way a closing run now ends in the closed state.
    if (step == 1) {
      // The undone period is closed again with a fresh object; the seven rows come down to three,
      // as in an undisturbed closing.
      skluzav z;
      ASSERT_TRUE(z.uzavnorm()) << z.chyba;
      EXPECT_EQ(f.read("skl_poh.dbf").rows.size(), 3u);
    }
  }
}

TEST(StockClosing, PackagingAccountTakesThePackagingMovementsButTheCarryOvers) {
  Firm f;
  using xb::dbf::field;
  xb::createTableWithRows(f.dir.str("druh_skl.dbf"),
                          {field("skl_cislo", 'C', 6), field("druh", 'C', 30), field("skupina", 'C', 5)},
                          {{C("000009"), C("Prepravka"), C("901")}, {C("000001"), C("Rohlik"), C("01")}});
  // Four movements, of which two belong in the account: D1 and V7 of item 000009. The row of kind
  // 7 is a carry-over of an earlier closing, and item 000001 is in a group that is not taken.
  f.make({mv("000009", "01", "", kClose - 4, 10, "P", 2, 1, "D1", "0002"),
          mv("000009", "01", "", kClose - 3, 4, "V", 2, 2, "V7", "0003"),
          mv("000009", "01", "", kClose - 30, 6, "P", 2, 7, "Prevod01", "   "),
          mv("000001", "01", "", kClose - 3, 4, "V", 2, 2)},
         {});
  // The account already has a row more than a year old. It must stay in first place, with the new
  // rows added behind it.
  xb::createTableWithRows(
      f.dir.str("obaly.dbf"),
      {field("datum", 'D'), field("dod_list", 'C', 10), field("mnozstvo", 'N', 12, 3), field("pr_vyd", 'C', 1),
       field("ob_partner", 'C', 4), field("skl_cislo", 'C', 6), field("sklad", 'C', 3), field("faktura", 'C', 10)},
      {{D(kClose - 400), C("STARY"), N(1), C("P"), C("0001"), C("000009"), C("01"), C("")}});
  // An earlier work table is replaced.
  xb::createTableWithRows(f.dir.str("uz_obal.dbf"), {field("x", 'C', 1)}, {{C("x")}});
  // The old work table has the single column x, so the check for faktura below shows that the
  // structure was replaced and not merely the rows.
  skluzav z;
  ASSERT_TRUE(z.uzavobaly());
  auto obaly = f.read("obaly.dbf");
  ASSERT_EQ(obaly.rows.size(), 3u);
  EXPECT_EQ(xb::alltrim(text(obaly.rows[0].at("dod_list"))), "STARY");
  EXPECT_EQ(xb::alltrim(text(obaly.rows[1].at("dod_list"))), "D1");
  EXPECT_EQ(text(obaly.rows[1].at("ob_partner")), "0002");
  EXPECT_EQ(xb::alltrim(text(obaly.rows[2].at("dod_list"))), "V7");
  EXPECT_EQ(text(obaly.rows[2].at("pr_vyd")), "V");
  EXPECT_DOUBLE_EQ(obaly.rows[2].at("mnozstvo").toDouble(), 4);
  auto uz = f.read("uz_obal.dbf");
  // Two rows, not three: the work table holds what this run took, without the old account row
  // STARY.
  EXPECT_EQ(uz.rows.size(), 2u);
  EXPECT_TRUE(uz.rows[0].count("faktura"));
}

TEST(InventoryStock, StockPerWarehouseItemAndKeyAtThePastDate) {
  Firm f;
  using xb::dbf::field;
  // The dates are counted from the current day, because the calculation compares the inventory
  // date with today; fixed dates would change the outcome as time passes.
  const int32_t today = xb::today();
  xb::createTableWithRows(
      f.dir.str("druh_skl.dbf"),
      {field("skl_cislo", 'C', 6), field("druh", 'C', 30), field("skupina", 'C', 5), field("nak_cena", 'N', 12, 4)},
      {{C("000001"), C("Rohlik"), C("01"), N(0.08)}});
  // Item 000001 in warehouse 01 has 10 received, 3 issued and 100 received a day after the
  // inventory date, so its stock is 7. The final list marks the row with index 4, that of item
  // 000007, as deleted.
  xb::createTableWithRows(
      f.dir.str("spohyby.dbf"), movementFields(),
      {mv("000001", "01", "", today - 10, 10, "P", 1, 1), mv("000001", "01", "", today - 9, 3, "V", 1, 2),
       mv("000001", "01", "", today - 1, 100, "P", 1, 1),  // after the inventory date
       mv("000001", "02", "", today - 9, 2, "P", 1, 1), mv("000007", "01", "X", today - 9, 4, "P", 1, 1)},  // no card
      {4});
  // The deleted row of item 7 counts for nothing; add a live one.
  {
    auto& s = xb::session();
    xb::UseOptions o;
    o.table = "spohyby";
    o.newArea = true;
    s.use(o);
    // The live row has the same quantity as the deleted one, so a stock of 8 would show that both
    // were counted. The fields not named here are left unfilled.
    s.need("spohyby").append({{0, C("000007")}, {1, C("01")}, {2, C("X")}, {3, D(today - 8)}, {4, N(4)}, {5, C("P")}});
    s.closeAlias("spohyby");
  }
  inventura inv;
  // Two days back lies between the issue of nine days ago and the receipt of yesterday, which is
  // what separates 7 from 107.
  inv.datinv = today - 2;
  ASSERT_TRUE(inv.stavk_prc());
  auto t = f.read("_invprc.dbf");
  ASSERT_EQ(t.rows.size(), 3u);
  // by warehouse, then item
  EXPECT_EQ(text(t.rows[0].at("skl_cislo")), "000001");
  EXPECT_EQ(text(t.rows[0].at("sklad")), "01 ");
  EXPECT_DOUBLE_EQ(t.rows[0].at("mnozstvo").toDouble(), 7);
  EXPECT_EQ(xb::alltrim(text(t.rows[0].at("druh"))), "Rohlik");
  EXPECT_DOUBLE_EQ(t.rows[0].at("nak_cena").toDouble(), 0.08);
  // Item 000007 has no card in druh_skl. It still gets its row, with its key and quantity, and
  // just the name stays blank.
  EXPECT_EQ(text(t.rows[1].at("skl_cislo")), "000007");
  EXPECT_EQ(xb::alltrim(text(t.rows[1].at("kluc"))), "X");
  EXPECT_DOUBLE_EQ(t.rows[1].at("mnozstvo").toDouble(), 4);
  EXPECT_EQ(xb::alltrim(text(t.rows[1].at("druh"))), "");
  EXPECT_EQ(xb::alltrim(text(t.rows[2].at("sklad"))), "02");
  EXPECT_DOUBLE_EQ(t.rows[2].at("mnozstvo").toDouble(), 2);

  // Today as the inventory date writes nothing: the earlier table stays.
  const std::string earlier = bytes(f.dir.path() / "_invprc.dbf");
  // The refusal has to come before the result table is touched, so its bytes are compared and not
  // its rows alone.
  inv.datinv = today;
  EXPECT_FALSE(inv.stavk_prc());
  EXPECT_EQ(bytes(f.dir.path() / "_invprc.dbf"), earlier);
}

TEST(IssueToProduction, CoefficientOfTheProductsIssuedForAndCancel) {
  xb::RuntimeScope scope;
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  registerStockClosing();
  {
    // A job of 40 products issued from warehouse 01. The count starts at the whole job, hence the
    // coefficient 1.0000; entering 10 makes it 10 / 40 = 0.25.
    auto f = std::make_shared<frm_pocvyrobkov>(40, "01");
    ASSERT_TRUE(f->Show());
    EXPECT_EQ(f->Caption, "Vyskladnenie surovín do výroby");
    EXPECT_EQ(f->txtkoef.Text(), "1.0000");
    EXPECT_DOUBLE_EQ(f->Spkolko.Value.toDouble(), 40);
    EXPECT_FALSE(f->Spkolko.enterNumber(41));  // no more than the job holds
    ASSERT_TRUE(f->Spkolko.enterNumber(10));
    EXPECT_EQ(f->txtkoef.Text(), "0.2500");
    // Neither -1 nor the blank warehouse can result from the entry, so the values read later must
    // have been written by the button.
    xb::vars().declarePublic("pnkoef").value = N(-1);
    xb::vars().declarePublic("pcsklad").value = C("");
    // Issuing hands the result over twice, in the form's own member and in the public variables,
    // and then releases the form.
    ASSERT_TRUE(f->cmdvyskladnit.press());
    EXPECT_DOUBLE_EQ(f->pnkoef, 0.25);
    EXPECT_DOUBLE_EQ(xb::vars().find("pnkoef")->value.toDouble(), 0.25);
    EXPECT_EQ(xb::vars().find("pcsklad")->value.str(), "01");
    EXPECT_TRUE(f->released());
  }
  {
    // The public variable still holds 0.25 from the block above, in the same runtime, so
    // cancelling must write the 0 and not simply leave things as they are.
    auto f = std::make_shared<frm_pocvyrobkov>(40);
    ASSERT_TRUE(f->Show());
    ASSERT_TRUE(f->Spkolko.enterNumber(10));
    ASSERT_TRUE(f->cmdprerusit.press());
    EXPECT_DOUBLE_EQ(f->pnkoef, 0);
    EXPECT_DOUBLE_EQ(xb::vars().find("pnkoef")->value.toDouble(), 0);
  }
  {
    // With a job of 0 products there is nothing to divide by; the coefficient is 0 for an entered
    // 5 as well as after the issue button.
    auto f = std::make_shared<frm_pocvyrobkov>(0);
    ASSERT_TRUE(f->Show());
    EXPECT_DOUBLE_EQ(f->koeficient(5), 0);
    ASSERT_TRUE(f->cmdvyskladnit.press());
    EXPECT_DOUBLE_EQ(f->pnkoef, 0);
  }
}

// The issuing warehouse is chosen from the firm's warehouses in `sklady`:
// the one passed is shown, another chosen is the one given back.
TEST(IssueToProduction, TheWarehouseIsChosenFromTheFirmsWarehouses) {
  Firm f;
  using xb::dbf::field;
  // The helper Firm supplies the folder, where the table must exist before the form is shown,
  // since the list is filled from it.
  xb::createTableWithRows(f.dir.str("sklady.dbf"),
                          {field("sklad", 'C', 3), field("nazov", 'C', 30), field("poradie", 'N', 3)},
                          {{C("01"), C("Hlavný sklad"), N(1)},
                           {C("02"), C("Výrobný sklad"), N(2)},
                           {C("03"), C("Predajňa"), N(3)}});
  registerStockClosing();
  xb::vars().declarePublic("pnkoef").value = N(-1);
  xb::vars().declarePublic("pcsklad").value = C("");
  auto form = std::make_shared<frm_pocvyrobkov>(40, "02");
  ASSERT_TRUE(form->Show());
  vskladu& v = form->Vskladu;
  ASSERT_EQ(v.ListCount(), 3);
  // Rows are counted from 1. The text shown joins the code and the name, while the bound value is
  // the code alone.
  EXPECT_EQ(v.List(1), "01 Hlavný sklad");
  EXPECT_EQ(v.List(3), "03 Predajňa");
  EXPECT_EQ(xb::alltrim(v.boundValue(2).str()), "02");
  EXPECT_TRUE(v.Enabled);
  EXPECT_EQ(v.ListIndex(), 2);  // the warehouse passed
  // The choice reaches cskladvydaj at once; the public variable is looked at after the issue
  // button, along with 20 / 40 = 0.5.
  v.chooseRow(3);
  EXPECT_EQ(xb::alltrim(form->cskladvydaj), "03");
  ASSERT_TRUE(form->Spkolko.enterNumber(20));
  ASSERT_TRUE(form->cmdvyskladnit.press());
  EXPECT_DOUBLE_EQ(xb::vars().find("pnkoef")->value.toDouble(), 0.5);
  EXPECT_EQ(xb::alltrim(xb::vars().find("pcsklad")->value.str()), "03");
  EXPECT_EQ(xb::alltrim(form->pcsklad), "03");

  // Cancelled: the coefficient 0 and no warehouse, whatever was chosen.
  xb::vars().find("pcsklad")->value = C("09");
  auto again = std::make_shared<frm_pocvyrobkov>(40, "01");
  ASSERT_TRUE(again->Show());
  EXPECT_EQ(again->Vskladu.ListIndex(), 1);
  again->Vskladu.chooseRow(2);
  ASSERT_TRUE(again->cmdprerusit.press());
  EXPECT_DOUBLE_EQ(xb::vars().find("pnkoef")->value.toDouble(), 0);
  EXPECT_EQ(xb::vars().find("pcsklad")->value.str(), "");
}

TEST(PeriodToolbar, ADateEnteredIsTheWorkingPeriodAtOnce) {
  xb::RuntimeScope scope;
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xb::vars().declarePublic("zac_ob").value = D(xb::makeDate(2026, 1, 1));
  xb::vars().declarePublic("kon_ob").value = D(xb::makeDate(2026, 12, 31));
  // The toolbar takes its two dates from zac_ob and kon_ob in Init, so both variables must be
  // declared before that.
  tlbobdobie t;
  ASSERT_TRUE(t.Init());
  EXPECT_EQ(t.Caption, "Obdobie");
  EXPECT_EQ(t.lblobdobie.Caption, "Obdobie");
  EXPECT_TRUE(t.txtzac.Enabled && t.txtkon.Enabled);
  EXPECT_EQ(t.txtzac.Value.julian(), xb::makeDate(2026, 1, 1));
  // The first argument picks the end of the period: false sets the start and true the end.
  ASSERT_TRUE(t.zadaj(false, xb::makeDate(2026, 3, 1)));
  ASSERT_TRUE(t.zadaj(true, xb::makeDate(2026, 3, 31)));
  // The public variables are read straight after the entry, with no confirming step in between, so
  // the rest of the program works with the new period from that moment.
  EXPECT_EQ(xb::vars().find("zac_ob")->value.julian(), xb::makeDate(2026, 3, 1));
  EXPECT_EQ(xb::vars().find("kon_ob")->value.julian(), xb::makeDate(2026, 3, 31));
}
