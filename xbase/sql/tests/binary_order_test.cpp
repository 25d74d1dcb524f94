// Text held in memory whose bytes order it as the collation MACHINE does is
// sorted and grouped by SQLite's own comparison: the answers stay those of
// the collation — against a reference sorted here by the comparison itself,
// against the same rows read from a table file (which the collation sorts),
// under each collation and SET EXACT, with NULLs, trailing blanks, control
// characters, accented letters and CH pairs, and after writes that take the
// rows out of that order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "xbase/dbf/table.h"
#include "xbase/sql/engine.h"
#include "xbase/text/collation.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/xbsqlboXXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& n) const { return dir_ + "/" + n; }

 private:
  std::string dir_;
};

int sgn(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The collation's comparison of two texts, as the engine's sorts use it.
int collated(const std::string& a, const std::string& b, const std::string& coll) {
  return sgn(coll == "MACHINE" ? compareText(a, b, false, true) : collateCompare(a, b, false, coll));
}

std::vector<Value> column(const std::vector<std::string>& texts) {
  std::vector<Value> v;
  for (const auto& t : texts) v.push_back(Value::character(t));
  return v;
}

TEST(SqlBinaryOrder, SourcesTellWhenBytesOrderAsTheCollation) {
  RuntimeScope scope;
  struct Case {
    const char* what;
    std::vector<Value> values;
    bool binary;
  };
  const Case cases[] = {
      {"ASCII, one length, control characters and blanks inside", column({"K1\t  ", "K1   ", "K12  ", " K   ", "A\x01 x "}), true},
      {"ASCII of differing lengths, no blank at the end", column({"K1", "K12", "K1 x", "K", "Z 9"}), true},
      {"a blank at the end of one of differing lengths", column({"K1", "K1 ", "K12"}), false},
      {"a control character among differing lengths", column({"K1", "K1\t", "K12"}), false},
      {"an accented letter", column({"Kö  ", "K1  "}), false},
      {"NULLs and numbers beside plain texts", {Value::null(Kind::Character), Value::character("AB"), Value::number(5), Value::character("A")}, true},
      {"a memo value", {Value::character("AB"), Value::memo("AB")}, false},
      {"no rows", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Value>> rows;
    for (const Value& v : c.values) rows.push_back({v});
    MemoryRowSource src({{"T", 'C', 6, 0, true}}, rows, false);
    EXPECT_EQ(src.binaryOrdered(0), c.binary);
    if (!c.binary) continue;
    // What the answer claims, checked against the comparison itself.
    for (const Value& a : c.values)
      for (const Value& b : c.values) {
        if (a.isNull() || b.isNull() || !a.isText() || !b.isText()) continue;
        EXPECT_EQ(collated(a.str(), b.str(), "MACHINE"), sgn(a.str().compare(b.str()))) << "'" << a.str() << "' '" << b.str() << "'";
      }
  }
  // Numbers are no text to order.
  MemoryRowSource nums({{"N", 'N', 4, 0, false}}, {{Value::number(1)}}, false);
  EXPECT_FALSE(nums.binaryOrdered(0));
}

// Rows of one kind of text: what the table file and the memory rows hold.
struct Data {
  const char* what;
  std::vector<std::string> keys;  // the distinct texts rows are drawn from
  bool padded;                    // held padded to the width, as the file holds them
  bool binary;                    // the memory rows order by their bytes
};

constexpr int kWidth = 8;

std::string rowsOf(const Result& r) {
  std::string s;
  for (const auto& row : r.rows) {
    for (const Value& v : row) s += (v.isNull() ? std::string("NULL") : v.isText() ? "'" + v.str() + "'" : std::to_string(v.toDouble())) + "|";
    s += "\n";
  }
  return s;
}

TEST(SqlBinaryOrder, GroupingAndOrderAgreeWithTheCollation) {
  RuntimeScope scope;
  const std::vector<Data> data = {
      {"ASCII padded, tabs and inner blanks", {"K1", "K12", "K1\t", "K 1", "k1", "A", "", "Z9", "K1 x", "!"}, true, true},
      {"ASCII of differing lengths", {"K1", "K12", "K 1", "k1", "A", "Z9", "K1 x", "!", "K"}, false, true},
      {"trailing blanks among differing lengths", {"K1", "K1 ", "K1  ", "K12", "k1", "A ", "A"}, false, false},
      {"accented letters and CH pairs", {"Čaj", "Cesta", "chlieb", "Chata", "Hora", "hora", "Cz", "Kováč", "Kovac", "H"}, true, false},
  };
  const char* queries[] = {
      "SELECT t, COUNT(*) AS n, SUM(q) AS s FROM %s GROUP BY t ORDER BY 1",
      "SELECT t, COUNT(*) AS n FROM %s GROUP BY 1 ORDER BY 1 DESC",
      "SELECT DISTINCT t FROM %s ORDER BY t",
      "SELECT t, id FROM %s ORDER BY t DESC, id",
      "SELECT t, MAX(q) AS m FROM %s GROUP BY t HAVING COUNT(*) > 1 ORDER BY 1",
  };
  std::mt19937 rng(1229);
  for (const Data& d : data) {
    SCOPED_TRACE(d.what);
    Scratch dir;
    dbf::TableDef def;
    def.fields = {dbf::field("ID", 'N', 6), dbf::field("T", 'C', kWidth), dbf::field("Q", 'N', 6)};
    def.fields[1].nullable = true;
    auto file = dbf::Table::create(dir.path("f.dbf"), def);
    std::vector<std::vector<Value>> rows;
    struct Ref {
      bool null;
      std::string t;
      int q;
    };
    std::vector<Ref> ref;
    for (int i = 1; i <= 1500; ++i) {
      const bool null = rng() % 23 == 0;
      std::string t = d.keys[rng() % d.keys.size()];
      if (d.padded) t = padr(t, kWidth);
      const int q = int(rng() % 1000);
      Value tv = null ? Value::null(Kind::Character) : Value::character(t);
      dbf::Record r = file->blank();
      r.set(0, Value::number(i));
      r.set(1, tv);
      r.set(2, Value::number(q));
      file->append(r);
      rows.push_back({Value::number(i, 6, 0), tv, Value::number(q, 6, 0)});
      ref.push_back({null, t, q});
    }
    const std::vector<Column> cols = {{"ID", 'N', 6, 0, false}, {"T", 'C', kWidth, 0, true}, {"Q", 'N', 6, 0, false}};
    auto mem = std::make_shared<MemoryRowSource>(cols, rows, false);
    ASSERT_EQ(mem->binaryOrdered(1), d.binary);
    Engine& eng = Engine::current();
    eng.addSource("mem", mem);
    eng.addSource("disk", std::make_shared<DbfRowSource>(*file));
    for (const char* coll : {"MACHINE", "GENERAL", "SLOVAK", "CZECH"}) {
      rt().set.collate = coll;
      for (bool exact : {false, true}) {
        rt().set.exact = exact;
        for (const char* q : queries) {
          SCOPED_TRACE(std::string(coll) + (exact ? " EXACT " : " ") + q);
          char sql[256];
          std::snprintf(sql, sizeof sql, q, "mem");
          Result viaMemory = eng.execute(sql);
          const bool bytes = eng.lastSql().find("COLLATE BINARY") != std::string::npos;
          EXPECT_EQ(bytes, d.binary && std::string(coll) == "MACHINE") << eng.lastSql();
          std::snprintf(sql, sizeof sql, q, "disk");
          Result viaFile = eng.execute(sql);
          EXPECT_EQ(eng.lastSql().find("COLLATE BINARY"), std::string::npos);
          // Groups of texts equal under a weighted sequence show one of them:
          // which one is SQLite's choice, on either side.
          if (std::string(coll) == "MACHINE") EXPECT_EQ(rowsOf(viaMemory), rowsOf(viaFile));
          else EXPECT_EQ(viaMemory.rows.size(), viaFile.rows.size());
        }
        // The groups against a reference: sorted and grouped here by the
        // collation's own comparison, NULLs first.
        Result r = eng.execute("SELECT t, COUNT(*) AS n, SUM(q) AS s FROM mem GROUP BY t ORDER BY 1");
        std::vector<Ref> sorted = ref;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Ref& a, const Ref& b) {
          if (a.null != b.null) return a.null;
          return !a.null && collated(a.t, b.t, coll) < 0;
        });
        std::vector<Ref> groups;  // t, count in null, sum in q
        std::vector<int> counts;
        for (const Ref& x : sorted) {
          if (!groups.empty() && groups.back().null == x.null && (x.null || collated(groups.back().t, x.t, coll) == 0)) {
            groups.back().q += x.q;
            ++counts.back();
            continue;
          }
          groups.push_back(x);
          counts.push_back(1);
        }
        ASSERT_EQ(r.rows.size(), groups.size()) << coll;
        for (size_t g = 0; g < groups.size(); ++g) {
          SCOPED_TRACE(std::string(coll) + " group " + std::to_string(g));
          ASSERT_EQ(r.rows[g][0].isNull(), groups[g].null);
          if (!groups[g].null) {
            EXPECT_EQ(collated(r.rows[g][0].str(), groups[g].t, coll), 0) << r.rows[g][0].str() << " / " << groups[g].t;
          }
          EXPECT_EQ(int(r.rows[g][1].toDouble()), counts[g]);
          EXPECT_EQ(int(r.rows[g][2].toDouble()), groups[g].q);
        }
      }
    }
    rt().set.collate = "MACHINE";
    rt().set.exact = false;
    eng.removeSource("mem");
    eng.removeSource("disk");
    file->close();
  }
}

// A statement kept prepared sorts by bytes only while that still holds: after
// rows that break it are written, and under another collation, it sorts by
// the collation again.
TEST(SqlBinaryOrder, AKeptStatementFollowsTheRowsAndTheSetting) {
  RuntimeScope scope;
  std::vector<std::vector<Value>> rows;
  const char* texts[] = {"K2", "K10", "K1", "Ka", "K 1"};
  for (int i = 0; i < 5; ++i) rows.push_back({Value::number(i + 1, 4, 0), Value::character(texts[i])});
  auto mem = std::make_shared<MemoryRowSource>(std::vector<Column>{{"ID", 'N', 4, 0, false}, {"T", 'C', 4, 0, false}}, rows, true);
  Engine& eng = Engine::current();
  eng.addSource("m", mem);
  const char* q = "SELECT t, COUNT(*) AS n FROM m GROUP BY t ORDER BY 1";
  auto keys = [&] {
    std::string s;
    for (const auto& row : eng.execute(q).rows) s += rtrim(row[0].str()) + ":" + std::to_string(int(row[1].toDouble())) + ",";
    return s;
  };
  EXPECT_EQ(keys(), "K 1:1,K1:1,K10:1,K2:1,Ka:1,");
  EXPECT_NE(eng.lastSql().find("COLLATE BINARY"), std::string::npos);
  // "K1 " ends in a blank: it groups with "K1" under the collation, which
  // bytes would not do.
  eng.execute("UPDATE m SET t = 'K1 ' WHERE id = 1");
  EXPECT_FALSE(mem->binaryOrdered(1));
  EXPECT_EQ(keys(), "K 1:1,K1:2,K10:1,Ka:1,");
  EXPECT_EQ(eng.lastSql().find("COLLATE BINARY"), std::string::npos);
  eng.execute("UPDATE m SET t = 'K3' WHERE id = 1");
  // Rows written over keep the column out of byte order until it is laid
  // out again; the answer is the collation's either way.
  EXPECT_EQ(keys(), "K 1:1,K1:1,K10:1,K3:1,Ka:1,");
  rt().set.collate = "SLOVAK";
  std::string slovak = keys();
  EXPECT_EQ(eng.lastSql().find("COLLATE BINARY"), std::string::npos);
  std::vector<std::string> want = {"K 1", "K1", "K10", "K3", "Ka"};
  std::stable_sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) { return collated(a, b, "SLOVAK") < 0; });
  std::string w;
  for (const auto& k : want) w += k + ":1,";
  EXPECT_EQ(slovak, w);
}

}  // namespace
}  // namespace xb::sql
