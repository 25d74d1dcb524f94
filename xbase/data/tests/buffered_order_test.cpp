// Ordered walks and SEEK of buffered cursors see the pending rows; GO takes
// the negative numbers of pending appended rows.
#include "test_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/buffer.h"
#include "xbase/data/commands.h"
#include "xbase/text/strings.h"

#include <algorithm>
#include <random>
#include <tuple>

namespace xb {
namespace {

using testing::DataTest;

class BufferedOrderTest : public DataTest {
 protected:
  // t.dbf with rows name1..name5 and the tags NAME (UPPER(name)), ID and
  // IDD (id descending), opened shared in table buffering.
  Cursor& open(int buffering = 5) {
    makeTable("t.dbf", 5);
    {
      Cursor& x = session().use({.table = "t", .exclusive = true});
      indexOn(x, "UPPER(name)", "NAME");
      indexOn(x, "id", "ID");
      indexOn(x, "id", "IDD", {}, false, false, true);
      session().closeArea(session().selected());
    }
    Cursor& c = session().use({.table = "t"});
    cursorSetProp("Buffering", Value::number(buffering));
    return c;
  }
  // RECNO() of every row the current order shows, top to bottom.
  static std::vector<int64_t> walk(Cursor& c) {
    std::vector<int64_t> out;
    for (c.goTop(); !c.eof(); c.skip(1)) out.push_back(c.recnoShown());
    return out;
  }
  static std::vector<int64_t> walkBack(Cursor& c) {
    std::vector<int64_t> out;
    c.goBottom();
    while (!c.bof() && !c.eof()) {
      out.push_back(c.recnoShown());
      c.skip(-1);
    }
    return out;
  }
  static bool indexValid(Cursor& c) { return cdx::StructuralIndex::of(*c.table())->check().ok(); }
  using V = std::vector<int64_t>;
};

TEST_F(BufferedOrderTest, PendingKeysMoveRowsAndPendingAppendsAreFound) {
  Cursor& c = open();
  c.go(2);
  c.replace("NAME", Value::character("zz"));
  c.go(4);
  c.replace("ID", Value::number(0));
  c.setOrder("NAME");
  EXPECT_EQ(walk(c), (V{1, 3, 4, 5, 2}));
  EXPECT_EQ(walkBack(c), (V{2, 5, 4, 3, 1}));
  // The stored key of a buffered row is not found any more, its pending one is.
  EXPECT_FALSE(c.seek(Value::character("NAME2")));
  EXPECT_TRUE(c.eof());
  EXPECT_TRUE(c.seek(Value::character("ZZ")));
  EXPECT_EQ(c.recnoShown(), 2);
  EXPECT_EQ(c.get("NAME").str(), "zz        ");

  // A pending appended row is in the order under its own key.
  c.append({{0, Value::number(99)}, {1, Value::character("aa")}});
  EXPECT_EQ(c.recnoShown(), -1);
  c.skip(1);
  EXPECT_EQ(c.recnoShown(), 1);  // the next key after "AA" from the appended row's place
  EXPECT_EQ(walk(c), (V{-1, 1, 3, 4, 5, 2}));
  EXPECT_TRUE(c.seek(Value::character("AA")));
  EXPECT_EQ(c.recnoShown(), -1);
  EXPECT_EQ(c.get("ID").toDouble(), 99);
  {
    SetGuard g;
    rt().set.nearSeek = true;
    EXPECT_FALSE(c.seek(Value::character("B")));
    EXPECT_EQ(c.recnoShown(), 1);  // NAME1 follows
    EXPECT_FALSE(c.seek(Value::character("ZZZ")));
    EXPECT_TRUE(c.eof());
  }

  // Numeric and descending tags take the pending values too.
  c.setOrder("ID");
  EXPECT_EQ(walk(c), (V{4, 1, 2, 3, 5, -1}));
  EXPECT_TRUE(c.seek(Value::number(0)));
  EXPECT_EQ(c.recnoShown(), 4);
  EXPECT_FALSE(c.seek(Value::number(4)));
  c.setOrder("IDD");
  EXPECT_EQ(walk(c), (V{-1, 5, 3, 2, 1, 4}));
  EXPECT_EQ(walkBack(c), (V{4, 1, 2, 3, 5, -1}));
  EXPECT_TRUE(c.seek(Value::number(99)));
  EXPECT_EQ(c.recnoShown(), -1);

  // A pending delete is hidden under SET DELETED ON, in walks and by SEEK.
  c.setOrder("NAME");
  ASSERT_TRUE(c.seek(Value::character("NAME3")));
  c.deleteCurrent();
  {
    SetGuard g;
    rt().set.deleted = true;
    EXPECT_EQ(walk(c), (V{-1, 1, 4, 5, 2}));
    EXPECT_FALSE(c.seek(Value::character("NAME3")));
    c.goShown(-1);
    c.deleteCurrent();
    EXPECT_EQ(walk(c), (V{1, 4, 5, 2}));
    EXPECT_FALSE(c.seek(Value::character("AA")));
  }
  EXPECT_EQ(walk(c), (V{-1, 1, 3, 4, 5, 2}));

  // Nothing of it is stored yet: another session walks the stored order.
  DataSession& other = dataSessions().create();
  {
    SessionGuard g(other.id());
    Cursor& o = session().use({.table = "t", .order = "NAME"});
    EXPECT_EQ(walk(o), (V{1, 2, 3, 4, 5}));
    EXPECT_TRUE(o.seek(Value::character("NAME2")));
    EXPECT_TRUE(indexValid(o));
    session().closeTables();
  }
  // Written, the stored order is the one the buffer showed.
  c.goShown(-1);
  c.recallCurrent();
  ASSERT_TRUE(tableUpdate(1, false));
  EXPECT_EQ(walk(c), (V{6, 1, 3, 4, 5, 2}));
  EXPECT_TRUE(indexValid(c));
  EXPECT_TRUE(c.seek(Value::character("AA")));
  EXPECT_EQ(c.recnoShown(), 6);
}

TEST_F(BufferedOrderTest, RevertPutsRowsBackInTheirStoredPlace) {
  Cursor& c = open();
  c.setOrder("NAME");
  ASSERT_TRUE(c.seek(Value::character("NAME1")));
  c.replace("NAME", Value::character("name9"));
  EXPECT_EQ(walk(c), (V{2, 3, 4, 5, 1}));
  c.append({{1, Value::character("name0")}});
  EXPECT_EQ(walk(c), (V{-1, 2, 3, 4, 5, 1}));
  EXPECT_EQ(tableRevert(true), 2);
  EXPECT_EQ(walk(c), (V{1, 2, 3, 4, 5}));
  EXPECT_FALSE(c.seek(Value::character("NAME9")));
  EXPECT_TRUE(c.seek(Value::character("NAME1")));
}

TEST_F(BufferedOrderTest, RowBufferIsWrittenBeforeSeekMoves) {
  Cursor& c = open(3);
  c.setOrder("NAME");
  ASSERT_TRUE(c.seek(Value::character("NAME2")));
  c.replace("NAME", Value::character("zz"));
  EXPECT_TRUE(c.hasPending());
  EXPECT_TRUE(c.seek(Value::character("ZZ")));
  EXPECT_EQ(c.recnoShown(), 2);
  EXPECT_FALSE(c.hasPending());
  EXPECT_EQ(walk(c), (V{1, 3, 4, 5, 2}));
  EXPECT_TRUE(indexValid(c));
}

TEST_F(BufferedOrderTest, GoToPendingAppendedRowsByTheirNegativeNumbers) {
  Cursor& c = open();
  c.append({{0, Value::number(10)}});
  c.append({{0, Value::number(11)}});
  c.go(3);
  c.goShown(-2);
  EXPECT_EQ(c.recnoShown(), -2);
  EXPECT_EQ(c.get("ID").toDouble(), 11);
  EXPECT_FALSE(c.eof());
  c.goShown(-1);
  EXPECT_EQ(c.get("ID").toDouble(), 10);
  EXPECT_EQ(getFldState(Value::number(-1)).str(), "3433");
  c.goShown(4);
  EXPECT_EQ(c.recnoShown(), 4);
  // GO RECNO() comes back to the same row, in record order and in an index order.
  for (const char* order : {"", "ID"}) {
    c.setOrder(order);
    std::vector<std::pair<int64_t, double>> seen;
    for (c.goTop(); !c.eof(); c.skip(1)) seen.emplace_back(c.recnoShown(), c.get("ID").toDouble());
    ASSERT_EQ(seen.size(), 7u);
    for (const auto& [shown, id] : seen) {
      c.goShown(shown);
      EXPECT_EQ(c.recnoShown(), shown);
      EXPECT_EQ(c.get("ID").toDouble(), id);
    }
  }
  // Numbers no row has: the engine's error for a missing record.
  for (int64_t bad : {int64_t(-3), int64_t(0), int64_t(8), int64_t(-100)}) {
    try {
      c.goShown(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 5);
      EXPECT_EQ(e.text(), "Record is out of range.");
    }
  }
  ASSERT_TRUE(tableUpdate(1));
  EXPECT_THROW(c.goShown(-1), Error);
  c.goShown(7);
  EXPECT_EQ(c.get("ID").toDouble(), 11);
}

// Random changes in table buffering, checked after each against the order
// the current values give: (key, row number), appended rows after the stored.
TEST_F(BufferedOrderTest, RandomChangesKeepTheMergedOrderExact) {
  makeTable("t.dbf", 60);
  {
    Cursor& x = session().use({.table = "t", .exclusive = true});
    indexOn(x, "UPPER(name)", "NAME");
    session().closeArea(session().selected());
  }
  Cursor& c = session().use({.table = "t"});
  cursorSetProp("Buffering", Value::number(5));
  c.setOrder("NAME");
  std::mt19937 rng(7);
  auto name = [&] { return "n" + std::to_string(rng() % 40); };
  for (int step = 0; step < 250; ++step) {
    SCOPED_TRACE(step);
    int op = int(rng() % 10);
    int64_t shownCount = 60;
    if (op < 5) {
      c.goShown(int64_t(rng() % shownCount) + 1);
      c.replace("NAME", Value::character(name()));
    } else if (op < 7) {
      c.append({{1, Value::character(name())}});
      if (rng() % 2) c.replace("NAME", Value::character(name()));  // the appended row's key moves
    } else if (op < 8) {
      c.goShown(int64_t(rng() % shownCount) + 1);
      tableRevert(false);
    } else if (op < 9) {
      SetGuard g;
      rt().set.exact = true;
      std::string n = name();
      bool want = false;
      {
        c.setOrder("");
        for (c.goTop(); !c.eof(); c.skip(1)) want |= rtrim(c.get("NAME").str()) == n;
        c.setOrder("NAME");
      }
      EXPECT_EQ(c.seek(Value::character(upper(n))), want) << n;
      if (want) {
        EXPECT_EQ(rtrim(c.get("NAME").str()), n);
      }
      continue;
    } else {
      ASSERT_TRUE(tableUpdate(1));
    }
    // The order the values give.
    std::vector<std::tuple<std::string, int64_t, int64_t>> rows;
    c.setOrder("");
    uint32_t stored = 0;
    for (c.goTop(); !c.eof(); c.skip(1))
      if (c.recnoShown() > 0) stored = std::max<uint32_t>(stored, uint32_t(c.recnoShown()));
    for (c.goTop(); !c.eof(); c.skip(1)) {
      int64_t shown = c.recnoShown();
      rows.emplace_back(upper(c.get("NAME").str()), shown > 0 ? shown : int64_t(stored) - shown, shown);
    }
    std::sort(rows.begin(), rows.end());
    V want;
    for (const auto& r : rows) want.push_back(std::get<2>(r));
    c.setOrder("NAME");
    EXPECT_EQ(walk(c), want);
    V back = want;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(walkBack(c), back);
  }
  ASSERT_TRUE(tableUpdate(1));
  EXPECT_TRUE(indexValid(c));
}

}  // namespace
}  // namespace xb
