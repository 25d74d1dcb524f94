// Scans whose FOR condition is decided on the stored bytes against the same
// scans through the evaluator: random conditions of the shape the bytes
// decide (field against constant, AND/OR/NOT, parentheses) over a table of
// awkward values (blank and overflowed numbers, blank and impossible dates,
// bytes the code page leaves undefined, trailing blanks, deleted rows), under
// SET EXACT, SET ANSI, SET COLLATE, SET DELETED and filters, exclusive and
// shared. Wrapping a condition as "(c) AND RECNO() > 0" keeps its meaning and
// sends it to the evaluator. XB_SCAN_SEED picks another seed.
#include <fstream>
#include <random>

#include "xbase/data/record_condition.h"
#include "xbase/data/tests/test_support.h"
#include "xbase/value/date.h"

namespace xb::testing {
namespace {

constexpr int kRows = 300;

class ScanDifferential : public DataTest {
 protected:
  void makeAwkwardTable(std::mt19937& rng) {
    dbf::TableDef def;
    def.fields = {dbf::field("NAME", 'C', 8), dbf::field("AMT", 'N', 8, 2), dbf::field("QTY", 'N', 5),
                  dbf::field("RATE", 'F', 10, 3), dbf::field("CNT", 'I'),    dbf::field("DAY", 'D'),
                  dbf::field("OK", 'L')};
    auto t = dbf::Table::create(path("aw.dbf"), def);
    static const char* names[] = {"", "A", "a", "Ab", "ab", "Košice", "košice", "Žilina", "ŽILINA", "Šaľa", "Zvolen",
                                  "Čadca", "ab  x", "   ", "Nitra", "ľ", "zz", "Z", "0", "Ab"};
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    const int32_t base = julianFromYmd(2024, 2, 1);
    for (int i = 0; i < kRows; ++i) {
      dbf::Record r = t->blank();
      if (pick(rng) % 9) r.set(0, Value::character(names[pick(rng) % std::size(names)]));
      if (pick(rng) % 7) r.set(1, Value::number(double(pick(rng) % 2001 - 1000) / 4));
      if (pick(rng) % 5) r.set(2, Value::number(pick(rng) % 7));
      r.set(3, Value::number(double(pick(rng) % 101) / 8 - 3));
      r.set(4, Value::integer(pick(rng) % 11 - 5));
      if (pick(rng) % 6) r.set(5, Value::date(base + pick(rng) % 60));
      if (pick(rng) % 4) r.set(6, Value::logical(pick(rng) % 2));
      t->append(r);
      if (pick(rng) % 8 == 0) t->setDeleted(r.recno(), true);
    }
    const uint16_t hl = t->header().headerLength, rl = t->header().recordLength;
    std::vector<dbf::FieldDef> f = t->fields();
    t->close();
    // Bytes no write of ours makes, put straight into the file.
    std::fstream io(path("aw.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    auto patch = [&](int row, int field, std::string bytes) {
      bytes.resize(size_t(f[size_t(field)].width), ' ');
      io.seekp(hl + std::streamoff(row - 1) * rl + f[size_t(field)].offset);
      io.write(bytes.data(), std::streamsize(bytes.size()));
    };
    for (int row = 3; row <= kRows; row += 37) {
      patch(row, 0, std::string("\x81\x98x") + char(0) + "Z");  // undefined in 1250, a NUL
      patch(row + 1, 1, "********");                           // an overflowed number
      patch(row + 2, 5, "20241399");                           // no such day
      patch(row + 3, 5, "2024 2 1");                           // a damaged date
      patch(row + 4, 6, "?");
      patch(row + 5, 2, "  -0 ");
      patch(row + 6, 0, "\x8a\x9e\xe8");  // Š ž č in 1250
      patch(row + 7, 2, "3");                // left-aligned, as other programs write
      patch(row + 8, 2, "1 2");
      patch(row + 9, 1, "12");
      patch(row + 10, 1, "0000100");
    }
  }

  std::string constantOf(char type, std::mt19937& rng) {
    static const char* texts[] = {"''", "'A'", "'a'", "'Ab'", "'Košice'", "'Žilina'", "'ž'", "'Š'", "'ab  '", "'   '",
                                  "'Z'", "'zz'", "'ABCDEFGHIJKL'", "\"x'y\"", "[br]", "'Ω'", "'é'", "'Ab      '"};
    static const char* numbers[] = {"0", "-1.5", "2.25", "100", "99999", "-0", ".5", "3", "-250", "1000000", "2"};
    static const char* dates[] = {"{}", "{^2024-02-29}", "{^2024-02-01}", "{^2030-01-01}", "{^2024-03-10}",
                                  "{^2024-02-29 12:00}"};
    static const char* logicals[] = {".T.", ".F."};
    auto any = [&](const auto& pool) { return std::string(pool[rng() % std::size(pool)]); };
    if (rng() % 25 == 0) type = "CND"[rng() % 3];  // another kind now and then: the evaluator's error
    switch (type) {
      case 'C': return any(texts);
      case 'D': return any(dates);
      case 'L': return any(logicals);
      default: return any(numbers);
    }
  }

  std::string comparison(std::mt19937& rng) {
    static const char* fields[] = {"NAME", "AMT", "QTY", "RATE", "CNT", "DAY", "OK", "name", "Qty"};
    static const char* ops[] = {"=", "==", "<>", "!=", "#", "<", "<=", ">", ">="};
    std::string f = fields[rng() % std::size(fields)];
    char up = char(std::toupper(static_cast<unsigned char>(f[0])));
    char type = up == 'N' ? 'C' : up == 'D' ? 'D' : up == 'O' ? 'L' : 'N';
    std::string k = constantOf(type, rng), op = ops[rng() % std::size(ops)];
    return rng() % 4 == 0 ? k + " " + op + " " + f : f + " " + op + " " + k;
  }

  std::string condition(std::mt19937& rng, int depth = 0) {
    int form = depth >= 3 ? 0 : int(rng() % 6);
    static const char* ands[] = {" AND ", " .AND. ", " and "};
    static const char* ors[] = {" OR ", " .OR. "};
    static const char* nots[] = {"NOT ", "!", ".NOT. "};
    switch (form) {
      case 1: return condition(rng, depth + 1) + ands[rng() % 3] + condition(rng, depth + 1);
      case 2: return condition(rng, depth + 1) + ors[rng() % 2] + condition(rng, depth + 1);
      case 3: return "(" + condition(rng, depth + 1) + ")";
      case 4: return nots[rng() % 3] + std::string("(") + condition(rng, depth + 1) + ")";
      default: return comparison(rng);
    }
  }

  // Everything the scans give for `cond`, as text, or the error raised.
  std::string outcome(Cursor& c, const std::string& cond) {
    std::string out;
    auto run = [&](const char* what, const std::function<std::string()>& f) {
      try {
        out += std::string(what) + "=" + f() + " ";
      } catch (const Error& e) {
        out += std::string(what) + "!" + std::to_string(e.number()) + " ";
      }
      out += "@" + std::to_string(c.recno()) + (c.eof() ? "E" : "") + (c.bof() ? "B" : "") + " ";
    };
    auto text = [](const std::vector<Value>& vs) {
      std::string s;
      char b[40];
      for (const Value& v : vs) {
        std::snprintf(b, sizeof b, "%.17g", v.isNumeric() ? v.toDouble() : double(v.asInt()));
        s += std::string(1, typeLetter(v)) + (v.isText() ? v.str() : b) + "/" + std::to_string(v.decimals()) + ",";
      }
      return s;
    };
    CommandScope sc;
    sc.forCond = cond;
    run("count", [&] { return std::to_string(countRows(c, sc)); });
    run("sum", [&] { return text(sumRows(c, {"AMT", "QTY", "RATE"}, sc)); });
    run("avg", [&] { return text(averageRows(c, {"AMT"}, sc)); });
    run("calc", [&] {
      return text(calculate(c, {{Aggregate::Cnt, ""}, {Aggregate::Max, "AMT"}, {Aggregate::Min, "NAME"}, {Aggregate::Sum, "CNT"}}, sc));
    });
    run("locate", [&] {
      std::string s;
      for (bool f = c.locate(cond); f && s.size() < 4000; f = c.continueLocate()) s += std::to_string(c.recno()) + ",";
      return s + (c.found() ? "F" : "");
    });
    return out;
  }
};

TEST_F(ScanDifferential, BytesDecideAsTheEvaluatorDoes) {
  uint32_t seed = 102;
  if (const char* s = std::getenv("XB_SCAN_SEED")) seed = uint32_t(std::strtoul(s, nullptr, 10));
  std::mt19937 rng(seed);
  makeAwkwardTable(rng);
  std::vector<std::string> conds;
  for (int i = 0; i < 72; ++i) conds.push_back(condition(rng));
  int decided = 0, compared = 0;
  for (bool exclusive : {true, false}) {
    session().closeTables();
    Cursor& c = session().use({.table = "aw", .exclusive = exclusive});
    for (int setting = 0; setting < 12; ++setting) {
      SetGuard keep;
      rt().set.exact = setting & 1;
      rt().set.ansi = setting & 1 ? false : true;
      rt().set.collate = setting & 2 ? "SLOVAK" : "MACHINE";
      rt().set.deleted = setting & 4;
      const int filter = setting / 8 + (setting % 3 == 0 ? 1 : 0);  // none, one the bytes decide, one they do not
      c.setFilter(filter == 0 ? "" : filter == 1 ? "QTY >= 2 OR NAME = 'A'" : "QTY >= 2 AND RECNO() > 0");
      for (size_t i = setting; i < conds.size(); i += 3) {
        const std::string& cond = conds[i];
        SCOPED_TRACE("seed " + std::to_string(seed) + (exclusive ? " exclusive" : " shared") + " setting " +
                     std::to_string(setting) + ": " + cond);
        if (RecordCondition::compile(cond, *c.table())) ++decided;
        ++compared;
        std::string fast = outcome(c, cond);
        std::string general = outcome(c, "(" + cond + ") AND RECNO() > 0");
        ASSERT_EQ(fast, general);
      }
      c.setFilter("");
    }
  }
  // Most conditions took the byte path, or this test compares nothing.
  EXPECT_GT(decided * 10, compared * 8) << decided << " of " << compared;
}

// A shared scan sees the rows another open appended since, as a walk does,
// and what it reads is the file's, not an earlier read's.
TEST_F(ScanDifferential, ASharedScanSeesAnotherOpensAppendsAndChanges) {
  makeTable("s.dbf", 50);
  Cursor& c = session().use({.table = "s", .exclusive = false});
  CommandScope sc;
  sc.forCond = "AMT > 30";
  EXPECT_EQ(countRows(c, sc), 30u);
  auto other = dbf::Table::open(path("s.dbf"), dbf::OpenMode::Shared);
  for (int i = 0; i < 5; ++i) {
    dbf::Record r = other->blank();
    r.set(2, Value::number(100));
    other->append(r);
  }
  other->put(50, 2, Value::number(1));
  EXPECT_EQ(countRows(c, sc), 34u);
  EXPECT_TRUE(c.locate("AMT = 100"));
  EXPECT_EQ(c.recno(), 51u);
  EXPECT_TRUE(c.continueLocate());
  EXPECT_EQ(c.recno(), 52u);
  EXPECT_EQ(sumRows(c, {"AMT"}, sc)[0].toDouble(), 500 + 1015 * 1.5);
}

}  // namespace
}  // namespace xb::testing
