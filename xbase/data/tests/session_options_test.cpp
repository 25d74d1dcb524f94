// Session options of their own: SET EXCLUSIVE (ON in the default session, OFF
// in private ones) decides how USE opens without SHARED or EXCLUSIVE; SET
// COLLATE follows the session and goes into new tags; INDEX ON needs the
// table exclusive.
#include "test_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/commands.h"
#include "xbase/expr/expr.h"
#include "xbase/value/error.h"

namespace xb {
namespace {

using SessionOptionsTest = testing::DataTest;

int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

TEST_F(SessionOptionsTest, ExclusiveIsOnInTheDefaultSessionOnly) {
  makeTable("t.dbf", 3);
  RuntimeScope fresh;  // a run as it starts, without the fixture's SET EXCLUSIVE OFF
  os::setDefaultFolder(dir_.string());
  DataSessions& ds = dataSessions();
  EXPECT_TRUE(exclusiveDefault());
  Cursor& a = session().use({.table = "t"});
  EXPECT_EQ(a.table()->mode(), dbf::OpenMode::Exclusive);
  session().closeTables();
  Cursor& b = session().use({.table = "t", .exclusive = false});
  EXPECT_EQ(b.table()->mode(), dbf::OpenMode::Shared);
  // Shared: INDEX ON, PACK and ZAP are refused and the table keeps its rows.
  EXPECT_EQ(errorOf([&] { indexOn(b, "ID", "ID"); }), err::MustBeExclusive);
  EXPECT_EQ(errorOf([&] { b.table()->pack(); }), err::MustBeExclusive);
  EXPECT_EQ(errorOf([&] { b.table()->zap(); }), err::MustBeExclusive);
  EXPECT_EQ(b.table()->recordCount(), 3u);
  session().closeTables();

  DataSession& priv = ds.create();
  {
    SessionGuard g(priv.id());
    EXPECT_FALSE(exclusiveDefault());
    Cursor& c = session().use({.table = "t"});
    EXPECT_EQ(c.table()->mode(), dbf::OpenMode::Shared);
    setExclusive(true);
    session().closeTables();
    EXPECT_EQ(session().use({.table = "t"}).table()->mode(), dbf::OpenMode::Exclusive);
    session().closeTables();
  }
  EXPECT_TRUE(exclusiveDefault());
  SessionGuard g(priv.id());
  EXPECT_TRUE(exclusiveDefault());  // the private session kept its own setting
}

TEST_F(SessionOptionsTest, CollationBelongsToTheSessionAndGoesIntoNewTags) {
  makeTable("t.dbf", 2);
  DataSessions& ds = dataSessions();
  EXPECT_EQ(collation(), "MACHINE");
  setCollation("slovak");
  EXPECT_EQ(collation(), "SLOVAK");
  EXPECT_EQ(errorOf([] { setCollation("KLINGON"); }), 1915);
  EXPECT_EQ(collation(), "SLOVAK");
  // Comparisons in expressions follow it: CH sorts after H.
  DataScope scope;
  EXPECT_TRUE(compileExpr("'chata' > 'hrad'").test(scope));
  EXPECT_FALSE(compileExpr("'chata' == 'CHATA'").test(scope));

  Cursor& c = session().use({.table = "t", .exclusive = true});
  indexOn(c, "NAME", "NAME");
  indexOn(c, "ID", "ID", {}, false, false, false, "MACHINE");
  EXPECT_EQ(indexCollation(1, ""), "SLOVAK");
  EXPECT_EQ(indexCollation(2, ""), "MACHINE");
  EXPECT_EQ(indexCollation(0, ""), "MACHINE");  // the controlling tag, ID
  EXPECT_EQ(indexCollation(9, ""), "");
  EXPECT_EQ(errorOf([] { indexCollation(1, "NOSUCH"); }), err::AliasNotFound);

  DataSession& priv = ds.create();
  {
    SessionGuard g(priv.id());
    EXPECT_EQ(collation(), "MACHINE");
    EXPECT_FALSE(compileExpr("'chata' > 'hrad'").test(scope));
    setCollation("CZECH");
  }
  EXPECT_EQ(collation(), "SLOVAK");
  SessionGuard g(priv.id());
  EXPECT_EQ(collation(), "CZECH");
}

}  // namespace
}  // namespace xb
