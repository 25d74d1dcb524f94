#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/data/commands.h"
#include "xbase/value/error.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace xb {
namespace {

using testing::DataTest;

int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

Value eval(std::string_view text) {
  DataScope s;
  return compileExpr(text).eval(s);
}

class SessionTest : public DataTest {};

TEST_F(SessionTest, PrivateSessionsKeepTheirOwnPointersFiltersAndOptions) {
  makeTable("stock.dbf", 10);
  DataSessions& ds = dataSessions();
  DataSession& a = ds.create();
  DataSession& b = ds.create();
  int ida = a.id(), idb = b.id();
  {
    SessionGuard g(ida);
    Cursor& c = session().use({.table = "STOCK"});
    EXPECT_EQ(c.alias(), "STOCK");
    c.setFilter("id > 5");
    c.goTop();
    rt().set.deleted = true;
  }
  {
    SessionGuard g(idb);
    EXPECT_FALSE(rt().set.deleted);  // options are per session
    Cursor& c = session().use({.table = "stock"});
    c.go(3);
    EXPECT_EQ(c.filter(), "");
  }
  ds.setCurrent(ida);
  EXPECT_TRUE(rt().set.deleted);
  EXPECT_EQ(session().need("stock").recno(), 6u);
  EXPECT_EQ(eval("stock.id").toDouble(), 6);
  ds.setCurrent(1);
  EXPECT_FALSE(rt().set.deleted);
  EXPECT_FALSE(session().used("stock"));

  ds.release(ida);
  EXPECT_EQ(ds.find(ida), nullptr);
  SessionGuard g(idb);
  Cursor& c = session().need("STOCK");
  EXPECT_EQ(c.recno(), 3u);
  c.skip(1);
  EXPECT_EQ(eval("stock->name").str(), "name4     ");
}

TEST_F(SessionTest, UseSelectAndClose) {
  makeTable("a.dbf", 3);
  makeTable("b.dbf", 2);
  DataSession& s = session();
  EXPECT_EQ(errorOf([&] { s.use({.table = "missing"}); }), 1);
  s.use({.table = "a"});
  EXPECT_EQ(s.selected(), 1);
  EXPECT_EQ(errorOf([&] { s.use({.table = "a", .newArea = true}); }), 3);
  EXPECT_EQ(errorOf([&] { s.use({.table = "b", .newArea = true, .alias = "a"}); }), 24);
  Cursor& again = s.use({.table = "a", .newArea = true, .alias = "a2", .again = true});
  EXPECT_EQ(again.area(), 2);
  EXPECT_EQ(s.selected(), 1);  // USE ... IN leaves the selection
  s.use({.table = "b", .area = 5});
  {
    SelectGuard keep;
    s.select("b");
    EXPECT_EQ(s.selected(), 5);
    EXPECT_EQ(s.selectFree(), 3);
    EXPECT_EQ(eval("ALIAS()").str(), "");
    EXPECT_EQ(errorOf([&] { s.select("nosuch"); }), 13);
  }
  EXPECT_EQ(s.selected(), 1);
  EXPECT_EQ(eval("ALIAS()").str(), "A");
  EXPECT_TRUE(eval("USED('a2')").asBool());
  EXPECT_EQ(eval("RECCOUNT('b')").toDouble(), 2);
  EXPECT_EQ(eval("FCOUNT()").toDouble(), 3);
  EXPECT_EQ(eval("FIELD(2)").str(), "NAME");
  EXPECT_EQ(eval("FSIZE('amt')").toDouble(), 8);
  EXPECT_EQ(eval("SELECT('b')").toDouble(), 5);
  EXPECT_NE(eval("DBF('b')").str().find("b.dbf"), std::string::npos);
  s.closeAlias("a2");
  EXPECT_FALSE(eval("USED('a2')").asBool());
  s.closeTables();
  EXPECT_TRUE(s.areas().empty());
  EXPECT_EQ(s.selected(), 1);
}

TEST_F(SessionTest, CopyOfSelectedRowsWalkedWhileItIsClosedAndReopened) {
  makeTable("rows.dbf", 8);
  DataSession& s = session();
  Cursor& src = s.use({.table = "rows", .exclusive = true});
  std::string copy = path("_a1b2c3d4e.dbf");
  TransferOptions o;
  o.scope.forCond = "id % 2 = 0";
  EXPECT_EQ(copyTo(src, copy, o), 4u);
  s.closeTables();
  s.use({.table = copy, .alias = "_autkom"});
  std::vector<double> seen;
  s.need("_autkom").goTop();
  while (!s.need("_autkom").eof()) {
    Cursor& c = s.need("_autkom");
    uint32_t here = c.recno();
    seen.push_back(c.get("id").toDouble());
    s.closeTables();  // a step that closes everything
    if (!s.used("_autkom")) s.use({.table = copy, .alias = "_autkom"});
    s.need("_autkom").go(here);
    s.need("_autkom").skip(1);
  }
  EXPECT_EQ(seen, (std::vector<double>{2, 4, 6, 8}));
  // The same table again in its own area, now exclusive, and NOUPDATE refusing writes.
  Cursor& ex = s.use({.table = copy, .alias = "_autkom", .exclusive = true});
  EXPECT_EQ(ex.table()->mode(), dbf::OpenMode::Exclusive);
  Cursor& ro = s.use({.table = copy, .alias = "_autkom", .noUpdate = true});
  EXPECT_TRUE(ro.readOnly());
  EXPECT_EQ(errorOf([&] { ro.replace("id", Value::number(1)); }), 111);
  Cursor& other = s.use({.table = "rows", .newArea = true});
  EXPECT_EQ(other.area(), 2);
  s.use({.table = "rows", .inAlias = "rows", .alias = "again"});
  EXPECT_TRUE(s.used("again"));
  EXPECT_FALSE(s.used("rows"));
  EXPECT_EQ(s.selected(), 1);
  // A table marked temporary goes away with its cursor.
  static_cast<DbfCursor&>(s.need("_autkom")).setTemporary(true);
  s.closeAlias("_autkom");
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::exists(path("rows.dbf")));
}

class NavigationTest : public DataTest {};

TEST_F(NavigationTest, PointerHonoursFilterAndDeleted) {
  makeTable("t.dbf", 6);
  Cursor& c = session().use({.table = "t"});
  c.go(2);
  c.deleteCurrent();
  c.setFilter("id <> 5");
  rt().set.deleted = true;
  struct Step {
    const char* op;
    long n;
    uint32_t recno;
    bool eof, bof;
  };
  // Rows visible: 1 3 4 6.
  const Step steps[] = {
      {"top", 0, 1, false, false},  {"skip", 1, 3, false, false}, {"skip", 2, 6, false, false},
      {"skip", 1, 7, true, false},  {"skip", -1, 6, false, false}, {"skip", -3, 1, false, false},
      {"skip", -1, 1, false, true}, {"bottom", 0, 6, false, false}, {"go", 2, 2, false, false},
      {"skip", 1, 3, false, false},
  };
  for (const auto& st : steps) {
    std::string op = st.op;
    if (op == "top") c.goTop();
    else if (op == "bottom") c.goBottom();
    else if (op == "go") c.go(uint32_t(st.n));
    else c.skip(st.n);
    SCOPED_TRACE(op + " " + std::to_string(st.n));
    EXPECT_EQ(c.recno(), st.recno);
    EXPECT_EQ(c.eof(), st.eof);
    EXPECT_EQ(c.bof(), st.bof);
  }
  c.goBottom();
  c.skip(1);
  EXPECT_EQ(errorOf([&] { c.skip(1); }), 4);
  EXPECT_EQ(errorOf([&] { c.go(99); }), 5);
  EXPECT_EQ(eval("EOF()").asBool(), true);
  EXPECT_EQ(eval("RECNO()").toDouble(), 7);
  // The filter's text restores the same filter.
  std::string saved = c.filter();
  EXPECT_EQ(saved, "id <> 5");
  c.setFilter("");
  EXPECT_EQ(countRows(c), 5u);  // deleted row 2 still hidden
  c.setFilter(saved);
  EXPECT_EQ(countRows(c), 4u);
  c.setFilter("name = 'name3'");
  c.setFilter(std::string(c.filter()));
  EXPECT_EQ(countRows(c), 1u);
  // A filter nothing passes: end and beginning at once.
  c.setFilter("id > 100");
  c.goTop();
  EXPECT_TRUE(c.eof());
  EXPECT_TRUE(c.bof());
}

TEST_F(NavigationTest, LocateContinueAndWhile) {
  makeTable("t.dbf", 10);
  Cursor& c = session().use({.table = "t"});
  EXPECT_TRUE(c.locate("id % 3 = 0"));
  EXPECT_EQ(c.recno(), 3u);
  EXPECT_TRUE(eval("FOUND()").asBool());
  EXPECT_TRUE(c.continueLocate());
  EXPECT_EQ(c.recno(), 6u);
  EXPECT_TRUE(c.continueLocate());
  EXPECT_TRUE(c.continueLocate() == false);
  EXPECT_TRUE(c.eof());
  EXPECT_FALSE(c.found());
  c.go(2);
  EXPECT_FALSE(c.locate("id = 8", "id < 5"));  // WHILE stops at row 5
  EXPECT_EQ(c.recno(), 5u);
  vars().assign("wanted", Value::character("name7"));
  EXPECT_TRUE(c.locate("ALLTRIM(name) == wanted"));
  EXPECT_EQ(c.recno(), 7u);
}

TEST_F(NavigationTest, OrderAndSeekThroughTheStructuralIndex) {
  makeTable("t.dbf", 5);
  Cursor& c = session().use({.table = "t", .exclusive = true});
  c.go(2);
  c.replace("name", Value::character("zeta"));
  c.go(4);
  c.replace("name", Value::character("alpha"));
  indexOn(c, "UPPER(name)", "NAME");
  EXPECT_EQ(c.orderNames(), std::vector<std::string>{"NAME"});
  EXPECT_EQ(c.recno(), 4u);  // the new tag is the order, at its top
  EXPECT_EQ(errorOf([&] { c.setOrder("nosuch"); }), 1683);
  c.setOrder("name");
  EXPECT_EQ(eval("ORDER()").str(), "NAME");
  c.goTop();
  std::vector<uint32_t> order;
  while (!c.eof()) {
    order.push_back(c.recno());
    c.skip(1);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 1, 3, 5, 2}));
  EXPECT_TRUE(c.seek(Value::character("NAME3")));
  EXPECT_EQ(c.recno(), 3u);
  EXPECT_FALSE(c.seek(Value::character("B")));
  EXPECT_TRUE(c.eof());
  rt().set.nearSeek = true;
  EXPECT_FALSE(c.seek(Value::character("B")));
  EXPECT_EQ(c.recno(), 1u);  // "NAME1" follows "B"
  EXPECT_FALSE(eval("FOUND()").asBool());
  // Skipping backward from end of file lands on the last key.
  c.goBottom();
  c.skip(1);
  c.skip(-1);
  EXPECT_EQ(c.recno(), 2u);
  session().closeTables();
  Cursor& again = session().use({.table = "t", .order = "NAME"});
  EXPECT_EQ(again.recno(), 4u);
}

// A varchar value shorter than its field is keyed padded with blanks (a
// varbinary one with zeros), as a char value is: never with the padding and
// length byte the record stores, which no padded key would meet.
TEST_F(NavigationTest, VarcharKeysArePaddedToTheFieldWidth) {
  {
    dbf::TableDef def;
    def.fields = {dbf::field("CODE", 'V', 6), dbf::field("BIN", 'Q', 4), dbf::field("TAIL", 'C', 2)};
    auto t = dbf::Table::create(path("v.dbf"), def);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"42", std::string("\x01", 1)}, {"4", std::string("\x01\x00\x00\x00", 4)}, {"abcdef", "\x02\x02\x02\x02"}, {"ab  ", ""}};
    for (const auto& [code, bin] : rows) {
      dbf::Record r = t->blank();
      r.set(0, Value::character(code));
      r.set(1, Value::binary(bin, 'Q'));
      r.set(2, Value::character("zz"));
      t->append(r);
    }
    t->close();
  }
  Cursor& c = session().use({.table = "v", .exclusive = true});
  indexOn(c, "CODE+TAIL", "CODE");
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"42    zz", 1}, {"4     zz", 2}, {"abcdefzz", 3}, {"ab    zz", 4}, {"42    ", 1}};
  for (const auto& [key, recno] : cases) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(c.seek(Value::character(key)));
    EXPECT_EQ(c.recno(), recno);
  }
  // Record 1's short value keys equal to record 2's full one: equal keys in
  // record order.
  indexOn(c, "BIN", "BIN");
  std::vector<uint32_t> order;
  for (c.goTop(); !c.eof(); c.skip(1)) order.push_back(c.recno());
  EXPECT_EQ(order, (std::vector<uint32_t>{4, 1, 2, 3}));
  // A shorter value written later moves its key like any other.
  c.setOrder("CODE");
  c.go(3);
  c.replace("code", Value::character("4"));
  EXPECT_TRUE(c.seek(Value::character("4     zz")));
  EXPECT_EQ(c.recno(), 2u);
  c.skip(1);
  EXPECT_EQ(c.recno(), 3u);
}

TEST_F(NavigationTest, RelationsPositionTheChildOnEveryMove) {
  makeTable("parent.dbf", 4);
  makeTable("child.dbf", 3);
  DataSession& s = session();
  {
    Cursor& c = s.use({.table = "child", .exclusive = true});
    c.go(3);
    c.replace("name", Value::character("NAME1"));  // two rows with the key NAME1
    cdx::StructuralIndex::ensure(*c.table()).indexOn(cdx::IndexOn("UPPER(name)", "NAME"));
  }
  Cursor& child = s.use({.table = "child", .order = "NAME"});
  Cursor& parent = s.use({.table = "parent", .newArea = true});
  Cursor& byRecno = s.use({.table = "child", .newArea = true, .alias = "plain", .again = true});
  parent.setRelation("UPPER(name)", "child");
  parent.setRelation("id", "plain", true);
  EXPECT_EQ(parent.relation(2), "id");
  EXPECT_EQ(parent.relationTarget(1), "CHILD");
  struct Step {
    uint32_t parentRec;
    uint32_t childRec;  // 0: child at end of file
    uint32_t plainRec;
  };
  const Step steps[] = {{1, 1, 1}, {2, 2, 2}, {3, 0, 3}, {4, 0, 0}};
  parent.goTop();
  for (const auto& st : steps) {
    SCOPED_TRACE(st.parentRec);
    EXPECT_EQ(parent.recno(), st.parentRec);
    EXPECT_EQ(child.eof(), st.childRec == 0);
    if (st.childRec) {
      EXPECT_EQ(child.recno(), st.childRec);
    }
    EXPECT_EQ(byRecno.eof(), st.plainRec == 0);
    if (st.plainRec) {
      EXPECT_EQ(byRecno.recno(), st.plainRec);
    }
    parent.skip(1);
  }
  EXPECT_TRUE(parent.eof());
  EXPECT_TRUE(child.eof());
  parent.go(2);
  EXPECT_EQ(eval("child.id").toDouble(), 2);
  parent.clearRelations();
  parent.go(1);
  EXPECT_EQ(child.recno(), 2u);
}

// SCAN moves on from wherever the body left the record pointer: a body that
// moves the pointer (here REPLACE ... NEXT 2, which leaves it one row on)
// makes the walk skip the row in between; rows appended during the walk are
// visited once the walk reaches them, since end of file is checked at every
// step; an APPEND leaves the pointer on the new last row, so a body that does
// not return to its row ends the walk after it.
TEST_F(NavigationTest, ScanMovesOnFromWhereTheBodyLeftThePointer) {
  makeTable("t.dbf", 6);
  Cursor& c = session().use({.table = "t"});
  std::vector<uint32_t> visited;
  ScanLoop s(c, "id <> 3");
  while (s.next()) {
    visited.push_back(c.recno());
    if (c.recno() == 1) replaceFields(c, {{"amt", "-1"}}, {.kind = CommandScope::Next, .count = 2});
  }
  // Row 1's body left the pointer on row 2, so row 2 was passed over; row 3 fails FOR.
  EXPECT_EQ(visited, (std::vector<uint32_t>{1, 4, 5, 6}));
  EXPECT_EQ(eval("t.amt").toDouble(), 0);  // at end of file the row is blank
  c.go(2);
  EXPECT_EQ(c.get("amt").toDouble(), -1);

  visited.clear();
  ScanLoop s2(c);
  while (s2.next()) {
    uint32_t here = c.recno();
    visited.push_back(here);
    if (here <= 2) {
      c.appendRow(Row().set("id", Value::number(100 + here)));
      c.go(here);  // back to the row, so the walk goes on
    }
  }
  EXPECT_EQ(visited, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(c.reccount(), 8u);

  visited.clear();
  ScanLoop s3(c, "id < 3");
  while (s3.next()) {
    visited.push_back(c.recno());
    c.appendBlank();  // the pointer stays on the new row
  }
  EXPECT_EQ(visited, (std::vector<uint32_t>{1}));
  EXPECT_EQ(c.reccount(), 9u);
}

// Under an order, a REPLACE of the key moves the row in that order and the
// record pointer moves with it: SCAN goes on from the row's new place, so the
// rows it jumped over are not visited.
TEST_F(NavigationTest, ScanUnderAnOrderFollowsARowWhoseKeyChanged) {
  makeTable("t.dbf", 5);
  Cursor& c = session().use({.table = "t", .exclusive = true});
  indexOn(c, "id", "ID");
  std::vector<double> visited;
  ScanLoop s(c);
  while (s.next()) {
    visited.push_back(c.get("id").toDouble());
    if (c.get("id").toDouble() == 2) c.replace("id", Value::number(4));
  }
  // Keys after the change: 1 (rec 1), 3 (rec 3), 4 (rec 2), 4 (rec 4), 5 (rec 5).
  EXPECT_EQ(visited, (std::vector<double>{1, 2, 4, 5}));
  EXPECT_EQ(countRows(c), 5u);
}

class ChangeTest : public DataTest {};

TEST_F(ChangeTest, ScopedCommandsAndAggregates) {
  makeTable("t.dbf", 10);
  Cursor& c = session().use({.table = "t"});
  vars().assign("fld", Value::character("NAME"));
  std::string fieldName = vars().get("fld").str();
  EXPECT_EQ(replaceFields(c, {{fieldName, "'even'"}}, {.forCond = "id % 2 = 0"}), 5u);
  EXPECT_TRUE(c.eof());
  EXPECT_EQ(countRows(c, {.forCond = "name = 'even'"}), 5u);
  EXPECT_EQ(deleteRows(c, {.forCond = "id > 8"}), 2u);
  EXPECT_EQ(countRows(c, {.forCond = "DELETED()"}), 2u);
  rt().set.deleted = true;
  EXPECT_EQ(countRows(c), 8u);
  auto sums = sumRows(c, {"amt", "id"});
  EXPECT_DOUBLE_EQ(sums[0].toDouble(), 1.5 * 36);
  EXPECT_DOUBLE_EQ(sums[1].toDouble(), 36);
  auto avg = averageRows(c, {"id"}, {.forCond = "id <= 4"});
  EXPECT_DOUBLE_EQ(avg[0].toDouble(), 2.5);
  auto calc = calculate(c, {{Aggregate::Max, "amt"}, {Aggregate::Min, "name"}, {Aggregate::Cnt, ""}, {Aggregate::Sum, "id"}},
                        {.forCond = "id > 2"});
  EXPECT_DOUBLE_EQ(calc[0].toDouble(), 12.0);
  EXPECT_EQ(calc[1].str(), "even      ");
  EXPECT_DOUBLE_EQ(calc[2].toDouble(), 6);
  EXPECT_DOUBLE_EQ(calc[3].toDouble(), 33);
  rt().set.deleted = false;
  c.go(9);
  EXPECT_EQ(recallRows(c), 1u);
  EXPECT_FALSE(c.deleted());
  EXPECT_EQ(errorOf([&] { c.replace("nosuch", Value::number(1)); }), 47);
  EXPECT_EQ(c.fieldType("amt"), 'N');
  EXPECT_EQ(c.fieldWidth("amt"), 8);
  EXPECT_EQ(c.fieldDecimals("amt"), 2);
  EXPECT_EQ(c.fieldType("nosuch"), 'U');
}

TEST_F(ChangeTest, RowsByNameAreCutRoundedAndUnknownNamesDropped) {
  Cursor& c = session().createCursor("_work", parseFieldList("name C(10), amt N(8,2), qty N(5)"));
  std::string file = c.sourcePath();
  EXPECT_TRUE(std::filesystem::exists(file));
  c.appendRow(Row().set("NAME", Value::character("ŠtvrtáÚloha1234")).set("amt", Value::number(12.345)).set("bogus", Value::number(1)));
  EXPECT_EQ(c.get("name").str(), "ŠtvrtáÚloh");
  EXPECT_DOUBLE_EQ(c.get("amt").toDouble(), 12.35);
  Row r;
  r.set("qty", Value::number(2.5)).set("amt", Value::number(-0.125));
  c.appendRow(r);
  EXPECT_DOUBLE_EQ(c.get("qty").toDouble(), 3);
  EXPECT_DOUBLE_EQ(c.get("amt").toDouble(), -0.13);
  insertValues(c, {Value::character("v"), Value::number(1.005)});
  EXPECT_DOUBLE_EQ(c.get("amt").toDouble(), 1.01);
  c.replace("amt", Value::number(12.3449));
  EXPECT_DOUBLE_EQ(c.get("amt").toDouble(), 12.34);
  c.replace("amt", Value::number(-2.675));
  EXPECT_DOUBLE_EQ(c.get("amt").toDouble(), -2.68);
  EXPECT_EQ(errorOf([&] { insertValues(c, {Value(), Value(), Value(), Value()}); }), 1230);
  EXPECT_EQ(c.reccount(), 3u);
  session().closeTables();
  EXPECT_FALSE(std::filesystem::exists(file));  // a temporary cursor leaves nothing behind
}

TEST_F(ChangeTest, ScatterNameAdditiveThenGatherRoundTripsEveryType) {
  Cursor& c = session().createCursor(
      "_all", parseFieldList("c C(8) NULL, v V(6), n N(9,3) NULL, f F(8,2), i I, b B, y Y, d D NULL, t T, l L NULL, "
                             "m M NULL, w W"));
  c.appendBlank();
  const std::vector<std::pair<std::string, Value>> values = {
      {"C", Value::null(Kind::Character)},
      {"V", Value::character("žľť")},
      {"N", Value::number(-123.456)},
      {"F", Value::number(3.25)},
      {"I", Value::integer(-7)},
      {"B", Value::number(1e10)},
      {"Y", Value::currency(123456789)},
      {"D", Value::date(2460000)},
      {"T", Value::datetime(int64_t(2460000) * 86400000 + 3723000)},
      {"L", Value::null(Kind::Logical)},
      {"M", Value::memo(std::string(300, 'x') + "ô")},
      {"W", Value::binary(std::string("\0\1\2\xff", 4), 'W')},
  };
  auto obj = std::make_shared<EmptyObject>();
  obj->addProperty("extra", Value::number(1));
  obj->addProperty("c", Value::character("old"));
  for (const auto& [n, v] : values) obj->addProperty(n, v);
  gatherName(c, *obj, {.memo = true});
  insertFromName(c, *obj);  // a second row from the same object
  // SCATTER ... ADDITIVE into another object keeps its own property and fills the fields.
  auto back = std::make_shared<EmptyObject>();
  back->addProperty("mine", Value::character("kept"));
  c.go(1);
  scatterName(c, {.memo = true}, back);
  EXPECT_EQ(back->get("mine").str(), "kept");
  for (const auto& [n, v] : values) {
    SCOPED_TRACE(n);
    Value got = back->get(n);
    EXPECT_EQ(got.isNull(), v.isNull());
    if (!v.isNull()) {
      EXPECT_TRUE(sameValue(got, v) || (v.isText() && got.str() == v.str())) << got.str();
    }
  }
  // Without MEMO the memo fields are left out.
  auto noMemo = scatterName(c);
  EXPECT_FALSE(noMemo->hasProperty("m"));
  EXPECT_TRUE(noMemo->hasProperty("n"));
  c.go(2);
  EXPECT_EQ(c.get("m").str(), values[10].second.str());
  EXPECT_TRUE(c.get("l").isNull());

  // MEMVAR: variables named like the fields, FIELDS limits GATHER.
  c.go(1);
  scatterMemvar(c, {.fields = {"n", "i"}});
  vars().assign("n", Value::number(5));
  vars().assign("i", Value::integer(9));
  gatherMemvar(c, {.fields = {"n"}});
  EXPECT_DOUBLE_EQ(c.get("n").toDouble(), 5);
  EXPECT_EQ(c.get("i").asInt(), -7);
  insertFromMemvar(c);
  EXPECT_EQ(c.recno(), 3u);
  EXPECT_EQ(c.get("i").asInt(), 9);
}

TEST_F(ChangeTest, StructureArraysAndRowArrays) {
  makeTable("t.dbf", 4);
  Cursor& t = session().use({.table = "t"});
  Array a = afields(t);
  ASSERT_EQ(a.rows(), 3u);
  EXPECT_EQ(a.at(3, 1).str(), "AMT");
  EXPECT_EQ(a.at(3, 3).toDouble(), 8);
  EXPECT_EQ(a.at(3, 4).toDouble(), 2);
  Array rows;
  EXPECT_EQ(copyToArray(t, rows, {.fields = {"name", "id"}}, {.forCond = "id > 2"}), 2u);
  EXPECT_EQ(rows.rows(), 2u);
  EXPECT_EQ(rows.at(1, 1).str(), "name3     ");
  EXPECT_EQ(rows.at(2, 2).toDouble(), 4);
  Array untouched(1, 0);
  EXPECT_EQ(copyToArray(t, untouched, {}, {.forCond = "id > 99"}), 0u);
  EXPECT_EQ(untouched.size(), 1u);

  session().selectFree();
  Cursor& copy = session().createCursor("_copy", fieldsFromArray(a));
  EXPECT_EQ(copy.fieldWidth("name"), 10);
  Array full;
  copyToArray(t, full);
  EXPECT_EQ(appendFromArray(copy, full), 4u);
  EXPECT_EQ(copy.reccount(), 4u);
  copy.go(4);
  EXPECT_DOUBLE_EQ(copy.get("amt").toDouble(), 6.0);
  EXPECT_EQ(copy.get("name").str(), "name4     ");
  // An element of the wrong kind leaves its field blank.
  Array one(3, 0);
  one.at(1) = Value::character("x");
  one.at(2) = Value::character("y");
  insertFromArray(copy, one);
  EXPECT_EQ(copy.get("id").toDouble(), 0);
  EXPECT_EQ(copy.get("name").str(), "y         ");
}

TEST(FieldListTest, ParsesTypesWidthsAndNulls) {
  auto fs = parseFieldList("cname C(20) NOT NULL, nval N(10, 3) NULL,ddat DATE, flag L, notes M, i INTEGER NOCPTRANS");
  ASSERT_EQ(fs.size(), 6u);
  EXPECT_EQ(fs[0].name, "CNAME");
  EXPECT_EQ(fs[0].width, 20);
  EXPECT_FALSE(fs[0].nullable);
  EXPECT_EQ(fs[1].decimals, 3);
  EXPECT_TRUE(fs[1].nullable);
  EXPECT_EQ(fs[2].type, 'D');
  EXPECT_EQ(fs[4].type, 'M');
  EXPECT_EQ(fs[5].type, 'I');
  for (const char* bad : {"", "x", "x C", "x C(10", "x Z(1)", "x N(5,2) NOT", "a C(1),"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(errorOf([&] { parseFieldList(bad); }), 10);
  }
}

}  // namespace
}  // namespace xb
