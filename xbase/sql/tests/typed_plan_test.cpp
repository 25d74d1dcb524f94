// Typed plans against SQLite: each grouped or aggregate query runs once in
// the engine's own loop and once in SQLite, over tables with blank fields,
// deleted rows, duplicate and missing keys, prefixes of each other's texts
// and fractions that add up differently in another order; under SET DELETED
// and SET ANSI both ways. Columns and rows must agree to the last bit.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/dbf/table.h"
#include "xbase/sql/engine.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

// SQLite 3.43 and later add SUM and AVG with a compensation the typed plans
// do not play, so there those aggregates stay in SQLite.
bool sumsRunTyped() { return sqlite3_libversion_number() < 3043000; }
bool sumsOrAverages(const std::string& q) {
  return q.find("SUM(") != std::string::npos || q.find("AVG(") != std::string::npos;
}

// Everything of a result: columns with type, width and decimals; values
// with their kind, numbers to the last bit.
std::string exactly(const Result& r) {
  std::string s;
  for (const Column& c : r.columns)
    s += c.name + " " + c.type + std::to_string(c.width) + "," + std::to_string(c.decimals) + (c.nullable ? "?" : "") + "; ";
  for (const auto& row : r.rows) {
    s += "\n";
    for (const Value& v : row) {
      char buf[64];
      if (v.isNull()) {
        s += "NULL";
      } else if (v.isNumeric()) {
        std::snprintf(buf, sizeof buf, "%a/%d.%d", v.toDouble(), v.width(), v.decimals());
        s += buf;
      } else {
        s += v.isText() ? "'" + v.str() + "'" : "?";
      }
      s += "|";
    }
  }
  return s;
}

class TypedPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cdx::registerStructuralIndexes();
    dir_ = std::filesystem::temp_directory_path().string() + "/xb_typed_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir_);
    using dbf::field;
    dbf::TableDef def;
    def.fields = {field("ID", 'N', 6), field("GRP", 'N', 4), field("AMOUNT", 'N', 10, 2), field("QTY", 'N', 5),
                  field("RATE", 'N', 12, 5), field("NOTE", 'C', 8), field("BIG", 'N', 20),
                  field("OPT", 'N', 6, 1, true)};
    big_ = dbf::Table::create(dir_ + "/big.dbf", def);
    std::mt19937 rnd(7);
    for (int i = 1; i <= 3000; ++i) {
      dbf::Record r = big_->blank();
      r.set("ID", Value::number(i));
      // Every 13th row leaves its group and quantity blank.
      if (i % 13) r.set("GRP", Value::number(int(rnd() % 40) - 3));
      r.set("AMOUNT", Value::number(double(int(rnd() % 200000) - 50000) / 100.0));
      if (i % 13) r.set("QTY", Value::number(int(rnd() % 9)));
      r.set("RATE", Value::number(double(rnd() % 100000000) / 99991.0));
      static const char* notes[] = {"G1", "G10", "G2", "G100", "", "g1", "G3 ", "G20"};
      r.set("NOTE", Value::character(notes[rnd() % 8]));
      r.set("BIG", Value::number(i % 5 == 0 ? 3.0e9 : double(i)));
      // A nullable field: NULL in every fourth row.
      r.set("OPT", i % 4 ? Value::number(double(i % 9) / 2) : Value::null(Kind::Numeric));
      big_->append(r);
    }
    for (uint32_t recno = 5; recno <= 3000; recno += 17) big_->setDeleted(recno, true);
    big_->flush();

    // Codes found through a tag: K1 begins K10 to K19 and K100 to K199.
    dbf::TableDef tdef;
    tdef.fields = {field("ID", 'N', 6), field("GRP", 'N', 4), field("AMOUNT", 'N', 10, 2), field("CODE", 'C', 8)};
    tagged_ = dbf::Table::create(dir_ + "/tagged.dbf", tdef);
    for (int i = 1; i <= 3000; ++i) {
      dbf::Record r = tagged_->blank();
      r.set("ID", Value::number(i));
      r.set("GRP", Value::number(i % 6));
      r.set("AMOUNT", Value::number(double(int(rnd() % 200000) - 50000) / 100.0));
      if (i % 11) r.set("CODE", Value::character("K" + std::to_string((i * 7) % 600)));
      tagged_->append(r);
    }
    cdx::StructuralIndex::ensure(*tagged_).indexOn(cdx::IndexOn("code", "CODE"));
    for (uint32_t recno = 3; recno <= 3000; recno += 29) tagged_->setDeleted(recno, true);
    tagged_->flush();

    std::vector<Column> cols = {{"ID", 'N', 6, 0, false}, {"REGION", 'C', 6, 0, false}, {"CODE", 'C', 5, 0, false},
                                {"W", 'N', 12, 6, false}};
    std::vector<std::vector<Value>> rows;
    for (int i = 1; i <= 60; ++i) {
      // Two rows of some keys, none of others, one without a key.
      int id = i <= 45 ? i - 3 : (i - 45) * 2;
      static const char* codes[] = {"G1", "G10", "G2", "G100", "G3", "G", "g1", "G20"};
      rows.push_back({i == 60 ? Value::null(Kind::Numeric) : Value::number(id, 6, 0),
                      Value::character("R" + std::to_string(i % 7) + "    "), Value::character(codes[i % 8]),
                      Value::number(double(rnd()) / 7777.0, 12, 6)});
    }
    lookup_ = std::make_shared<MemoryRowSource>(cols, rows, true);
    lookup_->remove(7);
    lookup_->remove(30);
    auto& e = Engine::current();
    e.addSource("big", std::make_shared<DbfRowSource>(*big_));
    e.addSource("lk", lookup_);
    e.addSource("tg", std::make_shared<DbfRowSource>(*tagged_));
  }
  void TearDown() override {
    Engine::current().setTypedPlans(true);
    big_->close();
    tagged_->close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The result of `q` (or its error) with typed plans on or off.
  static std::string outcome(const std::string& q, bool typed) {
    Engine& e = Engine::current();
    e.setTypedPlans(typed);
    try {
      return exactly(e.execute(q));
    } catch (const Error& err) {
      return "error " + std::to_string(err.number());
    }
  }

  // The query through SQLite and through its typed plan, twice: first the
  // plan made as the statement is compiled, then the one kept with the
  // prepared statement. The results must be the same.
  void agree(const std::string& q, bool typed) {
    Engine& e = Engine::current();
    for (bool cached : {false, true}) {
      e.addSource("lk", lookup_);  // empties the cache
      auto inSqlite = [&] {
        std::string r = outcome(q, false);
        EXPECT_FALSE(e.lastTyped());
        return r;
      };
      std::string want, got;
      if (cached) want = inSqlite();
      got = outcome(q, true);
      if (typed && (sumsRunTyped() || !sumsOrAverages(q))) {
        EXPECT_TRUE(e.lastTyped()) << q;
      }
      if (!cached) want = inSqlite();
      if (std::getenv("XB_TYPED_SHOW")) std::printf("%s\n%s\n\n", q.c_str(), got.substr(0, 600).c_str());
      EXPECT_EQ(got, want) << q << (cached ? " (kept)" : "");
    }
  }

  std::string dir_;
  RuntimeScope scope_;
  std::unique_ptr<dbf::Table> big_, tagged_;
  std::shared_ptr<MemoryRowSource> lookup_;
};

TEST_F(TypedPlanTest, GroupsJoinsAndAggregatesAgreeWithSqlite) {
  struct Case {
    const char* sql;
    bool typed;  // the typed plan serves it
  };
  const Case cases[] = {
      {"SELECT grp, SUM(amount * qty) AS total FROM big WHERE qty > 2 GROUP BY grp", true},
      {"SELECT grp, SUM(rate) AS s, AVG(rate) AS a, MIN(rate) AS lo, MAX(rate) AS hi, COUNT(*) AS n, COUNT(qty) AS q "
       "FROM big GROUP BY grp",
       true},
      {"SELECT qty, grp, SUM(rate * qty - amount) AS s FROM big WHERE grp BETWEEN 3 AND 20 AND qty <> 4 GROUP BY 2, 1", true},
      {"SELECT SUM(amount) AS s, AVG(amount + 1) AS a, COUNT(*) AS n, MIN(qty) AS m FROM big WHERE amount >= 0", true},
      {"SELECT SUM(amount) AS s, COUNT(*) AS n, MAX(qty) AS m FROM big WHERE qty > 100", true},
      {"SELECT grp, COUNT(*) AS n FROM big WHERE qty > 100 GROUP BY grp", true},
      {"SELECT SUM(rate) AS s FROM big", true},
      {"SELECT MIN(rate) AS m FROM big", true},
      {"SELECT MAX(amount * qty) AS m FROM big WHERE qty > 1", true},
      {"SELECT opt, COUNT(*) AS n, COUNT(opt) AS c, SUM(opt) AS s, AVG(opt * qty) AS a FROM big GROUP BY opt", true},
      {"SELECT grp, MIN(opt) AS lo, MAX(opt) AS hi FROM big WHERE opt >= 1 GROUP BY grp", true},
      {"SELECT grp, SUM(big * 3) AS s FROM big GROUP BY grp", true},   // past the exact integers
      {"SELECT SUM(big * big) AS s FROM big WHERE id < 20", false},    // an integer overflow: SQLite's error
      {"SELECT l.region, SUM(b.amount * b.qty) AS total, COUNT(*) AS n FROM big b JOIN lk l ON l.id = b.grp "
       "WHERE b.qty > 2 GROUP BY l.region",
       true},
      {"SELECT b.grp, SUM(l.w) AS s, MAX(b.rate) AS m FROM lk l JOIN big b ON b.grp = l.id GROUP BY b.grp", true},
      {"SELECT l.region, SUM(l.w * b.qty) AS s FROM big b, lk l WHERE l.id = b.grp AND b.qty > 1 GROUP BY l.region", true},
      {"SELECT l.region, SUM(b.rate) AS s, COUNT(*) AS n FROM big b JOIN lk l ON l.code = b.note GROUP BY l.region", true},
      {"SELECT l.region, SUM(b.rate) AS s, COUNT(*) AS n FROM big b JOIN lk l ON b.note = l.code GROUP BY l.region", true},
      {"SELECT l.region, SUM(b.rate) AS s, COUNT(*) AS n FROM big b JOIN lk l ON l.code == b.note GROUP BY l.region", true},
      {"SELECT l.region, COUNT(*) AS n FROM big b JOIN lk l ON l.code = b.note WHERE b.qty < 3 GROUP BY 1", true},
      // A text join into a table with no lookup of its own.
      {"SELECT b.grp, COUNT(*) AS n, SUM(l.w) AS s FROM lk l JOIN big b ON b.note = l.code GROUP BY b.grp", true},
      {"SELECT b.qty, COUNT(*) AS n FROM lk l JOIN big b ON l.code = b.note WHERE b.qty > 0 GROUP BY b.qty", true},
      // Text equality through a tag, and a join into the tagged table.
      {"SELECT COUNT(*) AS n, SUM(amount) AS s FROM tg WHERE code = 'K47'", true},
      {"SELECT COUNT(*) AS n, SUM(amount) AS s FROM tg WHERE code = 'K4'", true},
      {"SELECT COUNT(*) AS n, MAX(amount) AS m FROM tg WHERE 'K471' = code", true},
      {"SELECT COUNT(*) AS n, MIN(amount) AS m FROM tg WHERE code == 'K47'", true},
      {"SELECT COUNT(*) AS n FROM tg WHERE code = 'K47   '", true},
      {"SELECT COUNT(*) AS n, COUNT(code) AS c FROM tg WHERE code = ''", true},
      {"SELECT grp, SUM(amount) AS s FROM tg WHERE code = 'K5' AND amount > 0 GROUP BY grp", true},
      {"SELECT t.grp, COUNT(*) AS n, SUM(b.rate) AS s FROM big b JOIN tg t ON t.code = b.note GROUP BY t.grp", true},
      // Shapes left to SQLite.
      {"SELECT note, COUNT(*) AS n FROM big GROUP BY note", false},
      {"SELECT grp, id, SUM(qty) AS s FROM big GROUP BY grp", false},
      {"SELECT grp, SUM(qty) AS s FROM big GROUP BY grp HAVING SUM(qty) > 10", false},
      {"SELECT grp, SUM(qty) AS s FROM big GROUP BY grp ORDER BY 2", false},
      {"SELECT grp, SUM(amount / qty) AS s FROM big GROUP BY grp", false},
      // SQLite seeks the outer table by a number: its plan is left to it.
      {"SELECT l.region, SUM(l.w * b.qty) AS s FROM big b, lk l WHERE l.id = b.grp AND l.w > 100 GROUP BY l.region", false},
  };
  for (bool deleted : {false, true})
    for (bool ansi : {false, true}) {
      SetGuard guard;
      rt().set.deleted = deleted;
      rt().set.ansi = ansi;
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DELETED ") + (deleted ? "ON" : "OFF") + ", ANSI " + (ansi ? "ON" : "OFF"));
        agree(c.sql, c.typed);
      }
    }
}

// Queries drawn at random from the shapes typed plans serve (and some
// beyond them) agree with SQLite, and most of them do run typed.
TEST_F(TypedPlanTest, RandomQueriesAgreeWithSqlite) {
  const char* seed = std::getenv("XB_TYPED_SEED");  // other draws on demand
  std::mt19937 rnd(seed ? unsigned(std::atoi(seed)) : 11u);
  auto pick = [&](std::initializer_list<const char*> l) { return std::string(*(l.begin() + rnd() % l.size())); };
  auto number = [&] { return pick({"0", "2", "-3", "7.5", "100", "0.25", "12"}); };
  Engine& e = Engine::current();
  int typed = 0, total = 0;
  for (int i = 0; i < 300; ++i) {
    bool join = rnd() % 2;
    std::string b = join ? "b." : "", l = "l.";
    auto column = [&] { return b + pick({"grp", "amount", "qty", "rate", "opt", "id"}); };
    std::function<std::string(int)> expr = [&](int depth) -> std::string {
      int k = int(rnd() % (depth > 1 ? 2 : 4));
      if (k == 0) return column();
      if (k == 1) return join && rnd() % 2 ? l + "w" : number();
      return "(" + expr(depth + 1) + pick({" + ", " - ", " * "}) + expr(depth + 1) + ")";
    };
    std::vector<std::string> conds;
    for (int c = int(rnd() % 3); c > 0; --c) {
      switch (rnd() % 4) {
        case 0: conds.push_back(column() + pick({" > ", " <= ", " = ", " <> "}) + number()); break;
        case 1: conds.push_back(column() + " BETWEEN " + number() + " AND " + number()); break;
        case 2: conds.push_back(b + "note = '" + pick({"G1", "G", "G10", "G3", ""}) + "'"); break;
        default: conds.push_back(expr(1) + pick({" < ", " >= "}) + expr(1)); break;
      }
    }
    std::string group = join && rnd() % 2 ? l + "region" : column();
    bool grouped = rnd() % 3 != 0;
    std::string q = "SELECT " + std::string(grouped ? group + ", " : "");
    int aggs = 1 + int(rnd() % 3);
    for (int a = 0; a < aggs; ++a)
      q += (a ? ", " : "") + (rnd() % 4 == 0 ? std::string("COUNT(*)") : pick({"SUM", "AVG", "MIN", "MAX", "COUNT"}) + "(" + expr(1) + ")") +
           " AS a" + std::to_string(a);
    q += join ? pick({" FROM big b JOIN lk l ON l.id = b.grp", " FROM lk l JOIN big b ON b.grp = l.id",
                      " FROM big b JOIN lk l ON l.code = b.note", " FROM big b, lk l WHERE l.id = b.qty"})
              : " FROM big";
    bool hasWhere = q.find(" WHERE ") != std::string::npos;
    for (size_t c = 0; c < conds.size(); ++c) q += (c || hasWhere ? " AND " : " WHERE ") + conds[c];
    if (grouped) q += " GROUP BY " + group;
    SetGuard guard;
    rt().set.deleted = rnd() % 2;
    rt().set.ansi = rnd() % 2;
    std::string want = outcome(q, false), got = outcome(q, true);
    ++total;
    if (e.lastTyped()) ++typed;
    ASSERT_EQ(got, want) << q;
  }
  if (std::getenv("XB_TYPED_SHOW")) std::printf("%d of %d ran typed\n", typed, total);
  EXPECT_GT(typed, total / (sumsRunTyped() ? 2 : 8)) << typed << " of " << total << " ran typed";
}

// The joined table changes between runs of a kept statement: the plan reads
// the rows afresh each time.
TEST_F(TypedPlanTest, AKeptPlanReadsTheRowsAfresh) {
  Engine& e = Engine::current();
  const char* q = sumsRunTyped() ? "SELECT l.region, SUM(b.qty) AS s FROM big b JOIN lk l ON l.id = b.grp GROUP BY l.region"
                                 : "SELECT l.region, MAX(b.qty) AS s FROM big b JOIN lk l ON l.id = b.grp GROUP BY l.region";
  std::string before = exactly(e.execute(q));
  ASSERT_TRUE(e.lastTyped());
  lookup_->update(1, {{0, Value::number(11)}});
  dbf::Record r = big_->read(2);
  r.set("QTY", Value::number(5000));
  big_->write(r);
  std::string after = exactly(e.execute(q));
  EXPECT_TRUE(e.lastTyped());
  EXPECT_NE(after, before);
  agree(q, true);
}

}  // namespace
}  // namespace xb::sql
