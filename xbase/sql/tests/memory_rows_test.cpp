// Rows held in memory read the same through their packed fields as through
// their values, before and after writes (updates over longer and shorter
// texts, NULLs, zero bytes, appended rows, enough rewrites to lay the
// texts out again), directly and through statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "xbase/sql/engine.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

// Compares two readings of rows held in memory: the column accessors of MemoryRowSource against
// the Values in rows(), which serve as the reference. Seeded generators fill a table of four
// columns with texts, numbers and NULLs, so a run can be repeated. The first test writes through
// update() and insert() directly; the second sends UPDATE and INSERT through the current engine
// and compares a SELECT with rows(). The accessors take only a column, so load(r) has to select
// the row before they are called.
const std::vector<Column> kCols = {{"ID", 'N', 6, 0, false}, {"T", 'C', 12, 0, true}, {"V", 'V', 20, 0, true}, {"Q", 'N', 8, 2, true}};

Value textOf(std::mt19937& rng) {
  switch (rng() % 7) {
    case 0: return Value::null(Kind::Character);
    // The length is given because the zero byte would otherwise end the text after "a"; the value
    // holds three bytes.
    case 1: return Value::character(std::string("a\0b", 3));
    case 2: return Value::character("");
    case 3: return Value::character("Žltý kôň  ");
    // Gives 0 to 299 letters, far past the widths 12 and 20 declared in kCols, so an update can
    // make a text much longer or shorter.
    case 4: return Value::character(std::string(size_t(rng() % 300), char('A' + rng() % 26)));
    default: return Value::character("K" + std::to_string(rng() % 1000) + std::string(size_t(rng() % 3), ' '));
  }
}

Value numberOf(std::mt19937& rng) {
  if (rng() % 5 == 0) return Value::null(Kind::Numeric);
  // The draw is cast to int before the subtraction, since unsigned arithmetic would wrap below
  // zero. The result runs from -500.00 to 499.99: a draw of 12345 gives -37655 / 100 = -376.55.
  return Value::number(double(int(rng() % 100000) - 50000) / 100.0, 8, 2);
}

// Every read of every row agrees with the row's values.
void expectReadsAgree(MemoryRowSource& src) {
  for (uint32_t r = 1; r <= src.count(); ++r) {
    ASSERT_TRUE(src.load(r));
    for (int c = 0; c < int(kCols.size()); ++c) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      const Value& v = src.rows()[r - 1][size_t(c)];
      EXPECT_TRUE(sameValue(src.value(c), v));
      std::string_view text;
      const bool plain = !v.isNull() && v.kind() == Kind::Character;
      ASSERT_EQ(src.plainText(c, text), plain);
      if (plain) {
        EXPECT_EQ(text, v.str());
      }
      // Terminated text may be refused, but for plain text only when it holds a zero byte, as the
      // else branch checks. When it is offered, the byte after its end must be zero and none may
      // lie inside.
      if (src.terminatedText(c, text)) {
        EXPECT_EQ(text, v.str());
        EXPECT_EQ(text.data()[text.size()], '\0');
        EXPECT_EQ(text.find('\0'), std::string_view::npos);
      } else if (plain) {
        EXPECT_NE(v.str().find('\0'), std::string::npos) << "plain text without a zero byte was not offered terminated";
      }
      double d = 0;
      const bool num = !v.isNull() && v.kind() == Kind::Numeric;
      ASSERT_EQ(src.number(c, d), num);
      if (num) {
        EXPECT_EQ(d, v.toDouble());
      }
    }
  }
}

TEST(SqlMemoryRows, PackedReadsAgreeWithTheValuesAcrossWrites) {
  RuntimeScope scope;
  std::mt19937 rng(20261229);
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 200; ++i) rows.push_back({Value::number(i, 6, 0), textOf(rng), textOf(rng), numberOf(rng)});
  MemoryRowSource src(kCols, rows, true);
  expectReadsAgree(src);
  for (int round = 0; round < 3000; ++round) {
    const uint32_t r = 1 + uint32_t(rng() % src.count());
    switch (rng() % 4) {
      case 0: src.update(r, {{1, textOf(rng)}}); break;
      case 1: src.update(r, {{2, textOf(rng)}, {3, numberOf(rng)}}); break;
      case 2: src.update(r, {{1, Value::character(std::string(400, 'x'))}}); break;  // piles up dead bytes
      default:
        if (round % 40 == 0) src.insert({{0, Value::number(1000 + round, 6, 0)}, {1, textOf(rng)}});
        break;
    }
    if (round % 500 == 0) expectReadsAgree(src);
  }
  expectReadsAgree(src);
  // An empty source takes its first rows through insert().
  MemoryRowSource empty(kCols, {}, true);
  for (int i = 0; i < 20; ++i) empty.insert({{0, Value::number(i, 6, 0)}, {1, textOf(rng)}, {3, numberOf(rng)}});
  expectReadsAgree(empty);
}

// Statements read what the rows hold after writes through statements.
TEST(SqlMemoryRows, StatementsReadTheWrittenRows) {
  RuntimeScope scope;
  std::mt19937 rng(7);
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 60; ++i) rows.push_back({Value::number(i, 6, 0), textOf(rng), textOf(rng), numberOf(rng)});
  auto src = std::make_shared<MemoryRowSource>(kCols, rows, true);
  Engine& eng = Engine::current();
  eng.addSource("m", src);
  for (int round = 0; round < 40; ++round) {
    const int id = 1 + int(rng() % 60);
    const std::string t = "W" + std::to_string(round) + std::string(size_t(round % 4), ' ');
    eng.execute("UPDATE m SET t = '" + t + "', q = " + std::to_string(round) + ".25 WHERE id = " + std::to_string(id));
    if (round % 8 == 0) eng.execute("INSERT INTO m (id, t) VALUES (" + std::to_string(500 + round) + ", 'new" + std::to_string(round) + "')");
    Result r = eng.execute("SELECT id, t, v, q, LEN(t) AS n FROM m ORDER BY id");
    ASSERT_EQ(r.rows.size(), src->rows().size());
    std::vector<std::vector<Value>> want = src->rows();
    // Ids are distinct here, 1 to 60 from the start and 500, 508 up to 532 from the inserts, so
    // sorting by id leaves no ties and matches ORDER BY id row for row. The sort works on a copy,
    // because rows() must keep its record order.
    std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a[0].toDouble() < b[0].toDouble(); });
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + " row " + std::to_string(i));
      EXPECT_EQ(r.rows[i][0].toDouble(), want[i][0].toDouble());
      for (int c : {1, 2}) {
        const Value& w = want[i][size_t(c)];
        ASSERT_EQ(r.rows[i][size_t(c)].isNull(), w.isNull());
        if (!w.isNull()) {
          EXPECT_EQ(rtrim(r.rows[i][size_t(c)].str()), rtrim(w.str()));
        }
      }
      ASSERT_EQ(r.rows[i][3].isNull(), want[i][3].isNull());
      if (!want[i][3].isNull()) {
        EXPECT_DOUBLE_EQ(r.rows[i][3].toDouble(), want[i][3].toDouble());
      }
      if (!want[i][1].isNull()) {
        EXPECT_EQ(int(r.rows[i][4].toDouble()), len(want[i][1].str()));
      }
    }
  }
}

}  // namespace
}  // namespace xb::sql
