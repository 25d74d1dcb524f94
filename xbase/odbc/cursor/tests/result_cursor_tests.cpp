// Statement results opened as cursors of the data layer, over the SQLite driver.
#include <gtest/gtest.h>

#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/tests/odbc_env.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"

using namespace xb;
using namespace xb::odbc;

TEST(ResultCursor, BatchResultsOpenAsCursorsBesideTheOpenOnes) {
  if (test::drivers().sqlite.empty()) GTEST_SKIP() << "libsqliteodbc is not installed";
  RuntimeScope scope;
  test::TempDir dir;
  Cursor& keep = session().createCursor("keep", {dbf::field("A", 'C', 5)});
  keep.appendBlank();
  int keepArea = session().areaOf("keep");
  deliverResultsAsCursors();
  int h = stringConnect(connectString({{"Driver", "SQLite3"}, {"Database", dir.file("t.db")}}));
  ASSERT_GT(h, 0);
  ASSERT_EQ(exec(h,
                 "CREATE TABLE p (id int, customer_name varchar(30), customer_note varchar(30), qty numeric(10), amount float); "
                 "INSERT INTO p VALUES (1, 'Nováková', NULL, 9999999999, 0.25); INSERT INTO p VALUES (2, 'Kováč', 'x', -9999999999, -1.5)"),
            1);
  ASSERT_EQ(exec(h, "SELECT * FROM p ORDER BY id; SELECT count(*) AS n FROM p", "c"), 2) << aerror()->at(1, 2).str();
  EXPECT_EQ(session().areaOf("keep"), keepArea) << "the open cursor stays where it was";
  Cursor* c = session().cursor("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(session().current(), session().cursor("c1")) << "the last result is selected";
  ASSERT_EQ(c->fieldCount(), 5);
  EXPECT_EQ(c->fields()[1].name, "CUSTOMER_N");
  EXPECT_EQ(c->fields()[2].name, "CUSTOMER_1");
  EXPECT_EQ(c->reccount(), 2u);
  c->goTop();
  std::string name = c->get(1).str();
  EXPECT_EQ(name.substr(0, name.find_last_not_of(' ') + 1), "Nováková");
  EXPECT_TRUE(c->get(2).isNull());
  EXPECT_DOUBLE_EQ(c->get(3).toDouble(), 9999999999.0) << "ten digits of numeric(10) fit";
  EXPECT_DOUBLE_EQ(c->get(4).toDouble(), 0.25);
  c->skip();
  EXPECT_DOUBLE_EQ(c->get(3).toDouble(), -9999999999.0) << "and with the sign";
  EXPECT_DOUBLE_EQ(c->get(4).toDouble(), -1.5);
  EXPECT_EQ(session().cursor("c1")->get(0).toDouble(), 2);
  // a second run replaces the cursor in its own area
  int area = session().areaOf("c");
  ASSERT_EQ(exec(h, "SELECT id FROM p WHERE id = 2", "c"), 1);
  EXPECT_EQ(session().areaOf("c"), area);
  EXPECT_EQ(session().cursor("c")->reccount(), 1u);
}
